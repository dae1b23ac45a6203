// My node, QIP and Wallet sections and the settings screen, against loopback servers.

#include <fstream>
#include <sstream>

#include "app/lang.hpp"
#include "app/prompt.hpp"
#include "app/sections.hpp"
#include "codec/text.hpp"
#include "qip/record.hpp"
#include "qip/screens/qip_screens.hpp"
#include "shell_fixture.hpp"
#include "support/http_server.hpp"
#include "support/ports.hpp"
#include "support/text_lines.hpp"
#include "core/peer_marks.hpp"

namespace zub::app {
namespace {

using testing::ShellTest;
using testing::TestProfile;

class SectionsTest : public ShellTest {
 protected:
  SectionsTest() { std::ofstream(ui_lang_path()) << "en"; }
};

// An unpublished attestation file (its signatures are not looked at by publishing).
std::string unpublished_qip_text(std::vector<std::string> proof = {}) {
  qip::QipFile f;
  f.type = "zub_qip_attestation_v2";
  f.version = 2;
  f.zub_record.proof = std::move(proof);
  return qip::qip_file_serialize_for_file(f);
}

TEST_F(SectionsTest, EnrollmentTokenRules) {
  auto server = test::TestServer::http();
  server->reply("POST", "/node/enroll", 200, R"({"ok":true,"node_id":"n9","role":"full"})");
  struct Case {
    std::string typed;
    std::optional<std::string> fingerprint;  // none: nothing sent
  };
  const Case cases[] = {
      {"zub-node-", ""},
      {"  zub-node-zub-node-AB12 ", "AB12"},
      {"ZUB-NODE-AB12", std::nullopt},
      {"EsC", std::nullopt},
  };
  std::size_t sent = 0;
  for (const auto& c : cases) {
    test::FakeTerminal t(100, 40);
    t.type(c.typed).enter().enter();
    ASSERT_TRUE(node_activate_screen(true, server->base_url() + "/"));
    if (c.fingerprint) {
      ASSERT_EQ(server->requests().size(), ++sent);
      auto body = nlohmann::json::parse(server->requests().back().body);
      EXPECT_EQ(body["fingerprint"], *c.fingerprint);
      EXPECT_EQ(body["token"], std::string(codec::trim(c.typed)));
      EXPECT_EQ(server->requests().back().body.find("fingerprint"), 2u);  // first member
      EXPECT_NE(t.plain().find("Token accepted!\nnode_id : n9\nrole    : full\nchain   : ?\n"),
                std::string::npos)
          << t.plain();
    } else {
      EXPECT_EQ(server->requests().size(), sent);
    }
    if (c.typed == "EsC") {
      EXPECT_EQ(t.plain().find("[Enter]"), std::string::npos);
    }
    if (c.typed == "ZUB-NODE-AB12") {
      EXPECT_NE(t.plain().find("Invalid token format. Expected: zub-node-XXXXXXXX"), std::string::npos);
    }
  }
  platform::set_console_for_tests(&term);
}

TEST_F(SectionsTest, EnrollmentRefusalsShowTheNodesError) {
  auto server = test::TestServer::http();
  server->reply("POST", "/node/enroll", 500, R"({"ok":true})");
  term.type("zub-node-1").enter().enter();
  ASSERT_TRUE(node_activate_screen(false, server->base_url()));
  EXPECT_NE(term.plain().find("ошибка: неизвестная ошибка"), std::string::npos);

  auto expired = test::TestServer::http();
  expired->reply("POST", "/node/enroll", 200, "{\"ok\":false,\"error\":\"exp\\u001b[2Jired\"}");
  test::FakeTerminal t(100, 40);
  t.type("zub-node-1").enter().enter();
  ASSERT_TRUE(node_activate_screen(true, expired->base_url()));
  EXPECT_NE(t.plain().find("error: exp[2Jired"), std::string::npos);  // the escape byte is dropped
  platform::set_console_for_tests(&term);
}

TEST_F(SectionsTest, StatusPageFields) {
  auto server = test::TestServer::http();
  server->reply("GET", "/node/status", 503,
                R"({"node_id":"n1","role":"miner","height":"12","peer_count":3,"uptime_secs":-4})");
  term.enter();
  ASSERT_TRUE(node_status_screen(true, server->base_url()));
  EXPECT_NE(term.plain().find("node_id  : n1\nrole     : miner\nheight   : 0\npeers    : 3\n"
                              "uptime   : 0s\nmining   : disabled\n"),
            std::string::npos)
      << term.plain();

  test::FakeTerminal t(100, 40);
  t.enter();
  const test::ClosedPort closed;
  ASSERT_TRUE(node_status_screen(true, closed.url()));
  EXPECT_NE(t.plain().find("offline: "), std::string::npos);

  // The node's texts cannot set the title, clear the screen or fake a row.
  auto hostile = test::TestServer::http();
  hostile->reply("GET", "/node/status", 200,
                 nlohmann::json({{"node_id", "\x1b]0;TITLE\x07\x1b[2Jn1"},
                                 {"role", "miner\r\nmining   : zub1fake"},
                                 {"mining_address", "\x1b[31mzub1\tx"}})
                     .dump());
  test::FakeTerminal h(100, 40);
  h.enter();
  ASSERT_TRUE(node_status_screen(true, hostile->base_url()));
  EXPECT_NE(h.plain().find("node_id  : ]0;TITLE[2Jn1\nrole     : miner mining : zub1fake\n"),
            std::string::npos)
      << h.plain();
  EXPECT_NE(h.plain().find("mining   : [31mzub1 x\n"), std::string::npos) << h.plain();
  EXPECT_EQ(h.transcript().find("\x1b]"), std::string::npos);
  EXPECT_EQ(h.transcript().find("\x1b[2Jn1"), std::string::npos);
  platform::set_console_for_tests(&term);
}

// A noncharacter in what the node sends is shown one way in every field of its status and its
// answer to an enrollment: escaped, as the node's id shows it, never left out.
TEST_F(SectionsTest, ANoncharacterIsShownEscapedInEveryField) {
  const std::string fdd0 = "\xEF\xB7\x90";
  const std::string fdef = "\xEF\xB7\xAF";
  auto server = test::TestServer::http();
  server->reply("GET", "/node/status", 200,
                nlohmann::json({{"node_id", "n" + fdd0 + "1"}, {"role", "ab" + fdd0 + "cde"}, {"height", 7}}).dump());
  server->reply("POST", "/node/enroll", 200,
                nlohmann::json({{"ok", true},
                                {"node_id", "n" + fdef + "9"},
                                {"role", "fu" + fdd0 + "ll"},
                                {"chain_id", "zub-" + fdef}})
                    .dump());
  {
    test::FakeTerminal t(100, 40);
    t.enter();
    ASSERT_TRUE(node_status_screen(true, server->base_url()));
    EXPECT_NE(t.plain().find("node_id  : n\\u{fdd0}1\nrole     : ab\\u{fdd0}cde\n"), std::string::npos) << t.plain();
  }
  {
    test::FakeTerminal t(100, 40);
    t.type("zub-node-AB12").enter().enter();
    ASSERT_TRUE(node_activate_screen(true, server->base_url()));
    EXPECT_NE(t.plain().find("node_id : n\\u{fdef}9\nrole    : fu\\u{fdd0}ll\nchain   : zub-\\u{fdef}\n"),
              std::string::npos)
        << t.plain();
  }
  platform::set_console_for_tests(&term);
}

TEST_F(SectionsTest, QipPublicationWritesTheRecordBack) {
  auto server = test::TestServer::http();
  qip::screens::install_qip_section(plugins());
  server->reply("POST", "/qip/records", 201,
                R"({"qip_root":"root-top","record":{"record_id":"r7","height":"7"}})");
  test::TempDir dir;
  auto path = dir.write("a.qip", unpublished_qip_text({"p1"}));
  term.line(path.string()).enter().enter();  // path, default API, the pause
  ASSERT_TRUE(qip_publish_screen(true, server->base_url() + "/"));
  auto file = nlohmann::json::parse(std::ifstream(path));
  EXPECT_EQ(file["zub_record"]["published"], true);
  EXPECT_EQ(file["zub_record"]["record_id"], "r7");
  EXPECT_EQ(file["zub_record"]["height"], 0);
  EXPECT_EQ(file["zub_record"]["qip_root"], "root-top");
  EXPECT_EQ(file["zub_record"]["proof"], nlohmann::json::array({"p1"}));
  EXPECT_NE(term.plain().find("Node API [" + server->base_url() + "/]: "), std::string::npos);
}

// The pause after a publication follows the record's id with its label: in a window too low for
// all of the outcome, the Enter that leaves it is taken once the id stood whole in view, and the
// id is what the view shows then.
TEST_F(SectionsTest, QipPublicationsPauseFollowsTheRecordsId) {
  const std::string id = "qiprec-5e1f0a7c9b3d42e8a6c1f07d";
  const std::string root = "9c41e07f2b8d5a36e1f0a7c9b3d42e8a6c1f07d95b2e4a8c0d3f6b9e2a5c8f1b";
  auto server = test::TestServer::http();
  qip::screens::install_qip_section(plugins());
  server->reply("POST", "/qip/records", 201,
                R"({"qip_root":")" + root + R"(","record":{"record_id":")" + id + R"(","height":"7"}})");
  test::TempDir dir;
  const struct {
    std::uint16_t cols, rows;
  } windows[] = {{30, 6}, {30, 7}, {80, 24}};
  for (const auto& w : windows) {
    SCOPED_TRACE(std::to_string(w.cols) + "x" + std::to_string(w.rows));
    auto path = dir.write("a" + std::to_string(w.rows) + ".qip", unpublished_qip_text());
    test::FakeTerminal t(w.cols, w.rows);
    t.line(path.string()).enter();  // path, default API
    t.look().enter();               // the pause, once its outcome was seen
    ASSERT_TRUE(qip_publish_screen(true, server->base_url() + "/"));
    EXPECT_EQ(t.pending_input(), 0u) << t.screen_text();
    std::string joined;
    for (const std::string& row : test::lines_of(t.screen_text())) joined += row;
    EXPECT_NE(joined.find("QIP published: " + id), std::string::npos) << "left with the id never in view\n"
                                                                      << t.screen_text();
  }
  platform::set_console_for_tests(&term);
}

TEST_F(SectionsTest, QipRejectionLeavesTheFileAlone) {
  auto server = test::TestServer::http();
  qip::screens::install_qip_section(plugins());
  server->reply("POST", "/qip/records", 409, "duplicate", "text/plain");
  test::TempDir dir;
  std::string original = unpublished_qip_text();
  auto path = dir.write("a.qip", original);
  term.line(path.string()).line("  " + server->base_url() + "  ");
  auto status = qip_publish_screen(true, "http://127.0.0.1:1");
  ASSERT_FALSE(status);
  EXPECT_EQ(without_marks(status.error().render()), "QIP publish rejected: HTTP 409 Conflict duplicate");
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), original);
}

// Replies nested far deeper than anything a node sends, yet well inside the 2 MiB reply cap:
// each screen treats them as the unusable replies they are, and the shell lives on.
TEST_F(SectionsTest, DeeplyNestedRepliesAreRefusedNotFollowed) {
  const std::size_t levels = 400000;
  const std::string deep = std::string(levels, '[') + std::string(levels, ']');
  auto server = test::TestServer::http();
  server->reply("POST", "/node/enroll", 200, R"({"ok":)" + deep + "}");
  server->reply("GET", "/node/status", 200, R"({"node_id":"n1","role":)" + deep + "}");
  server->reply("GET", "/qip/by-hash/h1", 200, R"({"records":[)" + deep + "]}");
  server->reply("POST", "/qip/records", 201, R"({"qip_root":"r","record":)" + deep + "}");
  qip::screens::install_qip_section(plugins());

  {
    test::FakeTerminal t(100, 40);
    t.type("zub-node-1").enter().enter();
    ASSERT_TRUE(node_activate_screen(true, server->base_url()));
    EXPECT_NE(t.plain().find("error: unknown error\n"), std::string::npos) << t.plain();
  }
  {
    test::FakeTerminal t(100, 40);
    t.enter();
    ASSERT_TRUE(node_status_screen(true, server->base_url()));
    EXPECT_EQ(t.plain().find("node_id"), std::string::npos) << t.plain();  // not JSON: no fields
  }
  {
    test::FakeTerminal t(100, 40);
    t.line("h1").line(server->base_url());
    auto found = qip_find_screen(true, "http://127.0.0.1:1");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().render(),
              "node returned non-json: recursion limit exceeded at line 1 column 138");
  }
  {
    test::FakeTerminal t(100, 40);
    test::TempDir dir;
    const std::string original = unpublished_qip_text();
    auto path = dir.write("a.qip", original);
    t.line(path.string()).line(server->base_url());
    auto published = qip_publish_screen(true, "http://127.0.0.1:1");
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error().render(),
              "node returned non-json QIP publish response: recursion limit exceeded at line 1 "
              "column 152");
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), original);

    // A .qip file itself is read without following the nesting: an unknown member is skipped
    // whole, a deep value in a known member is refused where it starts.
    auto deep_file = dir.write("deep.qip", R"({"version":2,"x":)" + deep + "}");
    auto deep_record = dir.write("deep_record.qip", R"({"zub_record":)" + deep + "}");
    const std::pair<std::filesystem::path, std::string> files[] = {
        {deep_file, "missing field `type` at line 1 column 800018"},
        {deep_record, "invalid type: sequence, expected a boolean at line 1 column 15"},
    };
    const std::size_t sent = server->request_count();
    for (const auto& [file, error] : files) {
      test::FakeTerminal u(100, 40);
      u.line(file.string()).line(server->base_url());
      auto refused = qip_publish_screen(true, "http://127.0.0.1:1");
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().render(), "invalid QIP file '" + file.string() + "': " + error);
    }
    EXPECT_EQ(server->request_count(), sent);  // neither file was sent
  }
  platform::set_console_for_tests(&term);
}

TEST_F(SectionsTest, QipMenuWords) {
  TestProfile profile("n");
  term.pause().line("Quit").pause().enter();  // unknown, then the pause
  term.pause().line("quit");
  ASSERT_TRUE(qip_section("http://127.0.0.1:1/chat/", profile));
  EXPECT_NE(term.plain().find("Unknown command."), std::string::npos);
}

// The Menu guide is laid out at the window's size and paged by the screen's layout: every view
// keeps the title at the top and the back hint in the window, the views PgDn reaches show every
// section of the main menu, QIP included, each heading whole (a narrow window breaks it at a
// blank, never cuts it), and PgDn stops only where no row is counted below.
TEST_F(SectionsTest, MenuGuidePagesFitTheWindowAndNameEverySection) {
  struct Case {
    std::uint16_t cols, rows;
    bool english;
  } cases[] = {{80, 24, true}, {80, 24, false}, {120, 40, true}, {60, 16, false}, {24, 8, false}, {24, 6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cols << "x" << c.rows << (c.english ? " en" : " ru"));
    std::string words;
    bool last_view = false;
    for (int downs = 0; downs < 200 && !last_view; ++downs) {
      test::FakeTerminal t(c.cols, c.rows);
      for (int i = 0; i < downs; ++i) t.key(platform::Key::kPageDown);
      menu_guide_screen(c.english);  // ends at the end of the scripted keys
      EXPECT_EQ(t.row(0), c.english ? "ZUB — Settings & Help" : "ZUB — Настройки и помощь")
          << t.screen_text();
      EXPECT_NE(t.screen_text().find(c.english ? "\nESC < Back" : "\nESC < Назад"), std::string::npos)
          << t.screen_text();
      // The view's rows after the title, the counts and the back hint left out, read as words.
      for (std::uint16_t r = 1; r < c.rows; ++r) {
        const std::string row = t.row(r);
        if (row.find("↑ ") != std::string::npos || row.find("↓ ") != std::string::npos ||
            row.starts_with("ESC < "))
          continue;
        std::istringstream in(row);
        for (std::string word; in >> word;) words += word + " ";
      }
      last_view = t.screen_text().find("↓ ") == std::string::npos;
    }
    EXPECT_TRUE(last_view);
    for (const char* heading : {"1. ", "2. ", "3. ", "4. ", "5. ", "6. ", "7. ", "8. ", "9. ", "z. ", "x. QIP"})
      EXPECT_NE(words.find(heading), std::string::npos) << heading << words;
    const std::vector<std::string> whole =
        c.english ? std::vector<std::string>{"5. Files: sign & encrypt", "x.2 Verify an attestation"}
                  : std::vector<std::string>{"5. Файлы: подпись и шифрование", "x.2 Проверить аттестацию"};
    for (const std::string& text : whole) EXPECT_NE(words.find(text), std::string::npos) << text << "\n" << words;
  }
}

// Enter past the last page leaves the guide; Esc leaves it at once.
TEST_F(SectionsTest, MenuGuideEndsOnEnterAfterTheLastPageOrOnEsc) {
  term.esc();
  menu_guide_screen(true);
  EXPECT_EQ(term.pending_input(), 0u);
  test::FakeTerminal tall(200, 100);
  tall.enter().line("next");
  menu_guide_screen(true);
  EXPECT_EQ(tall.pending_input(), 5u);  // "next" and its Enter are left for what follows
  // In a window too low for it, Enter and Space read on while rows are counted below, and Enter
  // leaves from the last view.
  for (const bool space : {false, true}) {
    test::FakeTerminal low(30, 10);
    if (space)
      low.type(" ");
    else
      low.enter();
    low.esc();
    menu_guide_screen(true);
    EXPECT_EQ(low.pending_input(), 0u);
    EXPECT_NE(low.screen_text().find("↑ "), std::string::npos) << low.screen_text();
  }
  test::FakeTerminal to_the_end(30, 10);
  for (int i = 0; i < 200; ++i) to_the_end.key(platform::Key::kPageDown);
  to_the_end.enter().line("next");
  menu_guide_screen(true);
  EXPECT_EQ(to_the_end.pending_input(), 5u);
}

TEST_F(SectionsTest, SettingsLanguageSwitchTwice) {
  bool english = true;
  term.pause().line("3").pause().line("3").pause().line("Q").pause().line("q");
  ASSERT_TRUE(settings_help_screen(english));
  EXPECT_TRUE(english);
  std::ifstream in(ui_lang_path());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "en");
  EXPECT_NE(term.plain().find("Язык: RU"), std::string::npos);
}

TEST_F(SectionsTest, WalletMenusFollowTheWalletFile) {
  bool exists = false;
  plugins().wallet.zub_wallet_exists = [&] { return exists; };
  plugins().wallet.zub_create_and_menu = [&](std::string_view origin) -> Status {
    EXPECT_EQ(origin, "http://127.0.0.1:9");
    exists = true;
    return {};
  };
  term.pause().line("1");               // ZUB Wallet menu: three rows, not created
  term.pause().line("4");               // no row 4: redraw
  term.pause().line("2");               // create -> exists
  term.pause().esc();                   // back to the wallet menu
  term.pause().esc();                   // back to the main menu
  ASSERT_TRUE(wallet_section("http://127.0.0.1:9/chat/?node=node1"));
  std::string plain = term.plain();
  EXPECT_NE(plain.find("Status: ✗ Not created"), std::string::npos);
  EXPECT_NE(plain.find("Status: ✓ Found"), std::string::npos);
  EXPECT_NE(plain.find("4  Device binding"), std::string::npos);
  EXPECT_NE(plain.find("ESC < Back"), std::string::npos);
}

TEST_F(SectionsTest, WalletCancelEndsTheWholeSection) {
  plugins().wallet.zub_wallet_exists = [] { return true; };
  plugins().wallet.zub_open_and_menu = [](std::string_view) -> Status {
    return fail_with(cancelled_error(), "open wallet");
  };
  term.pause().line("1").pause().line("1");
  auto status = wallet_section("http://127.0.0.1:9/chat/");
  ASSERT_FALSE(status);
  EXPECT_TRUE(is_cancelled_error(status.error()));
  EXPECT_FALSE(wallet_section("no host"));
}

}  // namespace
}  // namespace zub::app
