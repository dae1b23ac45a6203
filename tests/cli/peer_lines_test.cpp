// The real binary against servers whose texts carry line feeds and carriage returns: whatever a
// node, guard or relay sends is shown within the program's own line, never as a row of its own.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/text_lines.hpp"

namespace zub::test {
namespace {

// What a case's server sends: `{X}` in `body` stands for the line break under test.
struct Reply {
  std::string method, path;
  int status;
  std::string body;
  std::string content_type = "application/json";
};

struct Case {
  std::string name;
  std::vector<std::string> args;  // `{SERVER}` is the server's base URL
  std::vector<Reply> replies;
  bool on_stderr;                 // where the peer's text is shown
  std::string env_name = {};      // set to the server's base URL when not empty
};

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A JSON document whose strings hold `{X}`: the placeholder becomes the break, escaped as JSON.
std::string json_with(const nlohmann::json& doc, std::string_view brk) {
  return replaced(doc.dump(), "{X}", nlohmann::json(std::string(brk)).dump().substr(1, brk.size() * 2));
}

TEST(PeerLines, PeerTextNeverStartsALineOfItsOwn) {
  const nlohmann::json receipt = {{"receipt_id", "r-1"}, {"request_hash", "h"}, {"chain_id", "zub"},
                                  {"verdict", "allow"},  {"risk_score", 3},     {"reasons", nlohmann::json::array()},
                                  {"node_id", "n"},      {"issued_at", 1},      {"expires_at", 2},
                                  {"signature", "sig"}};
  const std::string refusal = "bad request{X}FAKE{X}OVERWRITE";
  const std::vector<Case> cases = {
      {"nft list item name",
       {"nft", "list", "--api", "{SERVER}"},
       {{"GET", "/nft/list", 200,
         R"j({"ok":true,"items":[{"asset_id":"a1","name":"My cat{X}FAKE a9 | Mona Lisa (original)","owner_qip":"q1"}]})j"}},
       false},
      {"nft show name",
       {"nft", "show", "a1", "--api", "{SERVER}"},
       {{"GET", "/nft/a1", 200, R"j({"asset_id":"a1","name":"cat{X}FAKE","owner_qip":"q1{X}FAKE"})j"}},
       false},
      {"nft code list",
       {"nft", "code", "list", "--api", "{SERVER}"},
       {{"GET", "/nft/code/list", 200,
         R"j({"ok":true,"items":[{"nft_id":"c1{X}FAKE","name":"n","source_kind":"svg"}]})j"}},
       false},
      {"qip find record id",
       {"qip", "find", "--hash", "h1", "--api", "{SERVER}"},
       {{"GET", "/qip/by-hash/h1", 200,
         R"j({"records":[{"record_id":"r1{X}FAKE - r2 | confirmed | height 99 | contract.pdf","status":"confirmed","height":1,"artifact_name":"a{X}FAKE"}]})j"}},
       false},
      {"transfer send session token",
       {"transfer", "send", "--file", "{FILE}", "--node", "{SERVER}"},
       {{"POST", "/wuz/guard", 200, nlohmann::json{{"risk", 3}, {"allowed", true}, {"receipt", receipt}}.dump()},
        {"POST", "/wuz/p2p/session", 200,
         R"j({"session_token":"ZUB-P2P-\u001b[2J\u001b[H\u001b]0;pwned\u0007{X}FAKE Transfer sent.","ws_url":"/no-relay"})j"}},
       false},
      {"nft error line", {"nft", "show", "a2", "--api", "{SERVER}"}, {{"GET", "/nft/a2", 400, refusal, "text/plain"}}, true},
      {"node error line", {"node", "peers"}, {{"GET", "/peers", 400, refusal, "text/plain"}}, true},
      {"subnet error line", {"subnet", "list"}, {{"GET", "/subnet/list", 400, refusal, "text/plain"}}, true},
      {"guard error line",
       {"guard", "status"},
       {{"GET", "/guard/status", 400, refusal, "text/plain"}},
       true,
       "ZUB_GUARD_URL"},
      {"mining error line",
       {"mining", "status"},
       {{"GET", "/node/status", 400, refusal, "text/plain"}},
       true,
       "ZUB_NODE_URL"},
      {"storage error line",
       {"storage", "uploads"},
       {{"GET", "/storage/uploads", 400, refusal, "text/plain"}},
       true,
       "ZUB_NODE_URL"},
      {"qip error line",
       {"qip", "find", "--hash", "h2", "--api", "{SERVER}"},
       {{"GET", "/qip/by-hash/h2", 400, refusal, "text/plain"}},
       true},
  };
  for (const std::string_view brk : {"\n", "\r", "\r\n"}) {
    // A server of its own for each break: a path answers as it was first told.
    const std::unique_ptr<TestServer> server = TestServer::http();
    CliSandbox box;
    auto added = box.run(zub_cli_binary(), {"server", "add", "local", server->base_url()});
    ASSERT_EQ(added.exit_code, 0) << added.err;
    const std::string file = (box.root() / "payload.bin").string();
    write_file(file, std::string(2048, 'x'));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (brk == "\n" ? " / LF" : brk == "\r" ? " / CR" : " / CRLF"));
      for (const Reply& r : c.replies) {
        const bool json = r.content_type == "application/json";
        server->reply(r.method, r.path, r.status,
                      json ? json_with(nlohmann::json::parse(r.body), brk) : replaced(r.body, "{X}", brk),
                      r.content_type);
      }
      std::vector<std::string> args;
      for (const std::string& a : c.args) args.push_back(replaced(replaced(a, "{SERVER}", server->base_url()), "{FILE}", file));
      if (!c.env_name.empty()) box.env()[c.env_name] = server->base_url();
      const ProcessResult run = box.run(zub_cli_binary(), args);
      if (!c.env_name.empty()) box.env().erase(c.env_name);
      const std::string& shown = c.on_stderr ? run.err : run.out;
      // The peer's text is there, on the line the program started for it.
      ASSERT_NE(shown.find("FAKE"), std::string::npos) << run.out << run.err;
      EXPECT_EQ(shown.find('\r'), std::string::npos) << shown;
      EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
      EXPECT_EQ(shown.find('\a'), std::string::npos) << shown;
      for (const std::string& line : lines_of(shown)) {
        EXPECT_FALSE(line.starts_with("FAKE") || line.starts_with("OVERWRITE") ||
                     line.starts_with("Transfer sent."))
            << shown;
      }
      if (c.on_stderr) {
        // The whole refusal stays on the error line.
        for (const std::string& line : lines_of(shown)) {
          if (line.find("FAKE") != std::string::npos) {
            EXPECT_TRUE(line.starts_with("zub_cli ")) << shown;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace zub::test
