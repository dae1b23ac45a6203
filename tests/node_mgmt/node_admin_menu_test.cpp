// The Node Admin screen in the fake terminal against a loopback node.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/lang.hpp"
#include "node_mgmt/node_admin_menu.hpp"
#include "node_mgmt/node_enrollment.hpp"
#include "support/env.hpp"
#include "support/fake_terminal.hpp"
#include "support/http_server.hpp"

namespace zub::node_mgmt {
namespace {

using nlohmann::json;
using zub::test::FakeTerminal;
using zub::test::SandboxDataDir;
using zub::test::TestServer;

// Pairs one loopback node with one fake terminal for a single pass through the menu. The tests
// queue the node's reply and the whole input script first and then call run(), which returns once
// the script has led the menu out. A fresh AdminRun per case keeps requests and output from
// mixing.
struct AdminRun {
  SandboxDataDir sandbox;
  std::unique_ptr<TestServer> node = TestServer::http();
  FakeTerminal term{100, 60};

  // The suffix adds trailing slashes to the node's address, so a test can show that the request
  // path still comes out the same. ASSERT_TRUE leaves only this helper on failure, and the calling
  // test goes on to its own checks.
  void run(const std::string& base_suffix = "") {
    auto result = node_admin_menu(node->base_url() + base_suffix);
    ASSERT_TRUE(result) << result.error().render() << term.plain();
  }
  // Gives the body of the first kill switch request, parsed. With no such request the nullptr
  // becomes a JSON null, so the caller's is_object() check fails with the screen text instead of a
  // field lookup going wrong.
  json kill_body() const {
    for (const auto& r : node->requests())
      if (r.path == "/node/kill_switch") return json::parse(r.body);
    return nullptr;
  }
};

TEST(NodeAdminMenu, EmergencyStopBodies) {
  struct Case {
    std::string action_key, nonce_answer, device_answer;
    json action, nonce, device;
  };
  // The typed nonce is read leniently: "42" and "+7" are taken as numbers, while "-3" and an empty
  // answer both become 1. The device is null for actions that don't concern one, and an empty
  // string when revoke_device gets a blank answer.
  const Case cases[] = {
      {"1", "42", "", "freeze", 42, nullptr},
      {"2", "-3", "", "destroy", 1, nullptr},
      {"3", "", "", "revoke_device", 1, ""},
      {"3", "+7", " dev-9 ", "revoke_device", 7, "dev-9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action.dump());
    AdminRun run;
    run.node->reply("POST", "/node/kill_switch", 200, R"({"ok":true,"message":"frozen"})");
    // The blanks around "ADMIN" and "node-7" are deliberate: the confirmation must still be
    // accepted, and the target must arrive as "node-7".
    run.term.pause().line("2").line("  ADMIN ").line(" node-7 ").pause().line(c.action_key);
    run.term.line("zub1owner").line(c.nonce_answer);
    // Only revoke_device asks for a device. Input is consumed in order, so a line queued for the
    // other actions would answer a later prompt.
    if (c.action == "revoke_device") run.term.line(c.device_answer);
    run.term.pause().line("").pause().line("esc");
    // Two trailing slashes on the address must not reach the path, because kill_body() compares it
    // with "/node/kill_switch" exactly.
    run.run("//");
    const json body = run.kill_body();
    ASSERT_TRUE(body.is_object()) << run.term.plain();
    EXPECT_EQ(body["action"], c.action);
    EXPECT_EQ(body["nonce"], c.nonce);
    EXPECT_EQ(body["device_id"], c.device);
    EXPECT_EQ(body["owner"], "zub1owner");
    EXPECT_EQ(body["signature"], "");
    EXPECT_EQ(body["target_id"], "node-7");
    // The time is taken during the run, so only a lower bound can be checked.
    EXPECT_GT(body["timestamp"].get<std::uint64_t>(), 1700000000u);
    // nlohmann::json walks an object's keys in sorted order, so the joined string is stable and a
    // missing or additional field makes it differ.
    std::string keys;
    for (const auto& [key, value] : body.items()) keys += key + ",";
    EXPECT_EQ(keys, "action,device_id,nonce,owner,signature,target_id,timestamp,");
    EXPECT_NE(run.term.plain().find("OK: frozen"), std::string::npos) << run.term.plain();
  }
}

TEST(NodeAdminMenu, RefusalsAndReplies) {
  {  // "admin" in lower case goes back to the menu; nothing is sent.
    AdminRun run;
    run.term.pause().line("2").line("admin").pause().line("q");
    run.run();
    EXPECT_EQ(run.node->request_count(), 0u);
  }
  // The node's "ok" decides the outcome; a status outside 2xx is named beside it, and a refusal
  // without "error" shows the reply's "message".
  const std::tuple<int, std::string, std::string> replies[] = {
      {500, R"({"ok":true})", "OK: done (HTTP 500)\n"},
      {500, R"({"ok":true,"message":"frozen"})", "OK: frozen (HTTP 500)\n"},
      {503, R"({"ok":false,"message":"node busy"})", "error: HTTP 503: node busy\n"},
      {409, R"({"ok":false,"error":"stale nonce","message":"x"})", "error: HTTP 409: stale nonce\n"},
      {500, R"({"ok":false})", "error: HTTP 500: ?\n"},
      {200, R"({"ok":false,"message":"\u001b]0;T\u0007no\r\nOK: fake"})", "error: ]0;Tno OK: fake\n"},
  };
  // The last reply shows the filtering: its JSON escapes decode to ESC, BEL and CR LF; the first
  // two are dropped and the line break becomes one blank, leaving "]0;Tno OK: fake" on the error
  // row. With status 200 no "HTTP" part is added.
  for (const auto& [status, body, line] : replies) {
    SCOPED_TRACE(body);
    AdminRun run;
    run.node->reply("POST", "/node/kill_switch", status, body);
    run.term.pause().line("2").line("ADMIN").line("t").pause().line("1").line("o").line("1");
    run.term.pause().line("").pause().line("esc");
    run.run();
    EXPECT_NE(run.term.plain().find(line), std::string::npos) << run.term.plain();
    // ESC followed by "]" opens a terminal title command, so the raw transcript is searched as
    // well as the plain text.
    EXPECT_EQ(run.term.transcript().find("\x1b]"), std::string::npos);
  }
  {  // "ok" as a string is no success; the error text is "?".
    AdminRun run;
    run.node->reply("POST", "/node/kill_switch", 200, R"({"ok":"true"})");
    run.term.pause().line("2").line("ADMIN").line("t").pause().line("2").line("o").line("1");
    run.term.pause().line("").pause().line("esc");
    run.run();
    EXPECT_NE(run.term.plain().find("error: ?"), std::string::npos) << run.term.plain();
  }
  {  // An unknown action: "cancelled", nothing sent.
    AdminRun run;
    run.term.pause().line("2").line("ADMIN").line("t").pause().line("9").pause().line("esc");
    run.run();
    EXPECT_NE(run.term.plain().find("cancelled"), std::string::npos);
    EXPECT_EQ(run.node->request_count(), 0u);
  }
}

TEST(NodeAdminMenu, Profile) {
  {
    AdminRun run;
    run.node->reply("GET", "/node/identity", 200,
                    json({{"node_id", std::string(40, 'n')}, {"role", "validator"}}).dump());
    run.term.pause().line("1").pause().line("").pause().line("esc");
    run.run("/");
    // The match runs from the label to the line end, so it fixes how many characters of the 40 are
    // kept before the dots.
    EXPECT_NE(run.term.plain().find("node: nnnnnnnnnnnnnnn...\n"), std::string::npos) << run.term.plain();
    EXPECT_NE(run.term.plain().find("role: validator"), std::string::npos);
  }
  {  // The node's texts cannot steer the terminal or fake a row.
    AdminRun run;
    // The role is written as two adjacent literals because a hex escape takes every hex digit
    // after it: "\x07full" would swallow the "f".
    run.node->reply("GET", "/node/identity", 200,
                    json({{"node_id", "\x1b[2Jn1"}, {"role", "\x1b]0;T\x07" "full\r\nnode: fake"}}).dump());
    run.term.pause().line("1").pause().line("").pause().line("esc");
    run.run();
    EXPECT_NE(run.term.plain().find("node: [2Jn1\n"), std::string::npos) << run.term.plain();
    // The line break inside the role turns into a blank, so "node: fake" stays within the role
    // row.
    EXPECT_NE(run.term.plain().find("role: ]0;Tfull node: fake\n"), std::string::npos) << run.term.plain();
    EXPECT_EQ(run.term.transcript().find("\x1b]"), std::string::npos);
  }
  {
    AdminRun run;
    // A reply that is not JSON yields no node row, yet the screen still reaches its way back.
    run.node->reply("GET", "/node/identity", 200, "not json", "text/plain");
    run.term.pause().line("1").pause().line("").pause().line("esc");
    run.run();
    EXPECT_EQ(run.term.plain().find("node:"), std::string::npos) << run.term.plain();
    EXPECT_NE(run.term.plain().find("[Enter] back"), std::string::npos);
  }
}

}  // namespace
}  // namespace zub::node_mgmt

namespace zub::node_mgmt {
namespace {

TEST(NodeEnrollmentScreen, PageInBothLanguagesAndAnyKeyReturns) {
  for (const bool english : {true, false}) {
    SandboxDataDir sandbox;
    // The screen takes no language argument; it picks up the stored choice, which therefore has to
    // be written before the call.
    app::ui_lang_store(english);
    FakeTerminal term(100, 40);
    term.esc();
    node_enrollment_screen();
    const std::string shown = term.plain();
    EXPECT_NE(shown.find("   YOUR TOKEN: zub-node-XXXXXXXXXXXXXXXX\n"), std::string::npos) << shown;
    // The client's own installer, not a script fetched by hand.
    EXPECT_NE(shown.find("\n  zub_cli node install --reward-address zub1...\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\n   zub_cli node install --no-run\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("curl"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("install.sh"), std::string::npos) << shown;
    EXPECT_NE(shown.find(english ? "2. The node will print:" : "2. Нода напечатает:"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find(english ? "ESC < Back" : "ESC < Назад"), std::string::npos) << shown;
    // The single queued key must have been read, and nothing more asked for.
    EXPECT_EQ(term.pending_input(), 0u);
  }
  SandboxDataDir sandbox;
  FakeTerminal term(100, 40);  // no input at all: the failed read is not reported
  // There is no expectation here: the call only has to return when its read fails.
  node_enrollment_screen();
}

}  // namespace
}  // namespace zub::node_mgmt
