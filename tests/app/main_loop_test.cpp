// The main menu screen, the section error report, the idle timeout and the main loop, against a
// loopback node.

#include <filesystem>
#include <fstream>

#include "app/idle.hpp"
#include "app/interactive.hpp"
#include "app/lang.hpp"
#include "app/links.hpp"
#include "app/main_menu.hpp"
#include "app/prompt.hpp"
#include "app/status_line.hpp"
#include "codec/text.hpp"
#include "core/columns.hpp"
#include "core/peer_marks.hpp"
#include "shell_fixture.hpp"
#include <nlohmann/json.hpp>

#include "support/http_server.hpp"
#include "support/ports.hpp"

namespace zub::app {
namespace {

using platform::Key;
using testing::ShellTest;
using testing::TestBurner;
using testing::TestProfile;

class MainMenuTest : public ShellTest {};

TEST_F(MainMenuTest, AnswersFromKeysAndTypedText) {
  TestProfile profile("node-abcdef123");
  TestBurner burner;
  struct Case {
    std::function<void(test::FakeTerminal&)> script;
    std::string answer;
  };
  const Case cases[] = {
      {[](auto& t) { t.enter(); }, "1"},
      {[](auto& t) { t.type(" 7 ").enter(); }, "7"},
      {[](auto& t) { t.key(Key::kUp).enter(); }, "Ctrl+C"},
      {[](auto& t) { t.key(Key::kDown).key(Key::kDown).enter(); }, "3"},
      {[](auto& t) { t.ctrl('c'); }, "logout"},
      {[](auto& t) { t.ctrl('d').type("5").ctrl('x').enter(); }, "5"},
      {[](auto& t) { t.key(Key::kDown).ctrl('d').enter(); }, "2"},
      {[](auto& t) { t.backspace().type("9").backspace().type("s").enter(); }, "s"},
      {[](auto& t) { t.esc(); }, "esc"},
  };
  for (const auto& c : cases) {
    test::FakeTerminal t(100, 40);
    c.script(t);
    auto answer = main_menu_screen(profile, &burner, NodeLinkStatus{}, true);
    ASSERT_TRUE(answer) << answer.error().render();
    EXPECT_EQ(*answer, c.answer);
    EXPECT_FALSE(t.raw());
  }
  platform::set_console_for_tests(&term);
}

TEST_F(MainMenuTest, TallConsoleShowsNodeAndBurner) {
  TestProfile short_id("n1");
  TestBurner burner;
  term.esc();
  ASSERT_TRUE(main_menu_screen(short_id, &burner, NodeLinkStatus{std::nullopt, true}, false));
  std::string screen = term.screen_text();
  EXPECT_NE(screen.find("  node: ...n1  · burner: [B] quiet-fox"), std::string::npos) << screen;
  EXPECT_NE(screen.find("● CONNECT"), std::string::npos);
  EXPECT_NE(screen.find("выбери раздел:"), std::string::npos);
  EXPECT_NE(screen.find("lang: RU"), std::string::npos);

  // 27 rows are not tall, whatever room the footer would find in them.
  test::FakeTerminal low(100, 27);
  low.esc();
  TestProfile profile("node-abcdef123");
  ASSERT_TRUE(main_menu_screen(profile, &burner, NodeLinkStatus{}, true));
  EXPECT_EQ(low.screen_text().find("node: ..."), std::string::npos);
  EXPECT_NE(low.screen_text().find("● DISCONNECT"), std::string::npos);
  platform::set_console_for_tests(&term);
}

// At 80x28 and taller every row stays on its line (cut to the width, never wrapped), so the head
// keeps its place at the top and the footer (in a window of more than 27 rows) fits under the
// menu, in both languages.
TEST_F(MainMenuTest, RowsFitTheWindowAndTheFooterStays) {
  TestProfile profile("node-abcdef123");
  TestBurner burner;
  struct Case {
    std::uint16_t cols, rows;
    bool english;
  } cases[] = {{80, 28, true}, {80, 28, false}, {120, 40, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cols << "x" << c.rows << (c.english ? " en" : " ru"));
    test::FakeTerminal t(c.cols, c.rows);
    // No key: the screen is looked at as drawn, before an answer moves on from it.
    (void)main_menu_screen(profile, &burner, NodeLinkStatus{}, c.english);
    EXPECT_NE(t.row(0).find("ZUB  v"), std::string::npos) << t.screen_text();
    const std::string screen = t.screen_text();
    EXPECT_NE(screen.find("node: ...node-abc  · burner: [B] quiet-fox"), std::string::npos) << screen;
    std::size_t logout_row = 0;
    for (std::size_t r = 0; r < c.rows; ++r)
      if (t.row(r).find("Ctrl+C") != std::string::npos) logout_row = r;
    ASSERT_NE(logout_row, 0u) << screen;
    EXPECT_NE(t.row(logout_row).find(c.english ? "Log out profile" : "Выйти из профиля"),
              std::string::npos)
        << screen;
    EXPECT_NE(t.row(logout_row + 1).find("───"), std::string::npos) << screen;
  }
  platform::set_console_for_tests(&term);
}

TEST_F(MainMenuTest, SectionErrorReportAndSilentCancel) {
  section_error_screen(true, "Wallet", Error("open wallet", cancelled_error()));
  EXPECT_TRUE(term.transcript().empty());
  term.enter();
  section_error_screen(false, "Кошелёк", Error("open wallet", Error("disk full")));
  std::string plain = term.plain();
  EXPECT_NE(plain.find("Ошибка раздела: Кошелёк\nopen wallet: disk full\n"
                       "CLI не закрыт. Раздел остановлен, возврат в главное меню.\n"
                       "Нажмите Enter для продолжения...\n"),
            std::string::npos)
      << plain;
  EXPECT_EQ(term.pending_input(), 0u);

  // A node's words inside the error cannot begin a row of their own under the section's title.
  term.clear_transcript();
  term.enter();
  section_error_screen(true, "Storage", Error("node request failed", Error("body: ok\nFORGED\x1b[2J\xe2\x80\xa8X")));
  plain = term.plain();
  EXPECT_NE(plain.find("\nnode request failed: body: ok FORGED"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("\nFORGED"), std::string::npos) << plain;
  EXPECT_EQ(term.transcript().find("\xe2\x80\xa8"), std::string::npos);
}

// An error that quotes a path (codec::quoted) shows the quoted span as a whole value at 30
// columns: broken only where a row ends, each blank where it was, quotes and escapes with it; the
// words around it are broken at their blanks as ever, and an apostrophe inside a word (can't,
// won't) opens no span.
TEST(SectionErrorRows, AQuotedSpanIsWholeAndTheWordsAroundItBreakAtBlanks) {
  const struct {
    std::string error, rows;
  } cases[] = {
      {"cannot read " + codec::quoted("/tmp/x/Квартальный отчёт 2026/contract.pdf") +
           ": No such file or directory",
       "cannot read '/tmp/x/Квартальны\n"
       "й отчёт 2026/contract.pdf': No\n"
       "such file or directory"},
      {"open " + codec::quoted("/tmp/it's here/a  b.txt") + " refused",
       "open '/tmp/it\\'s here/a  b.txt\n' refused"},
      {"read failed (path=" + codec::quoted("/srv/ab c d e f g h/i j k") + "): denied",
       "read failed (path='/srv/ab c d\n e f g h/i j k'): denied"},
      {"we can't read it, as the file 'a.txt' is gone and won't be back",
       "we can't read it, as the file\n'a.txt' is gone and won't be\nback"},
  };
  for (const auto& c : cases) {
    test::FakeTerminal term(30, 40);
    term.enter();
    section_error_screen(true, "Files", Error(c.error));
    const std::string screen = term.screen_text();
    const std::size_t from = screen.find("Section error: Files\n");
    const std::size_t to = screen.find("\nCLI remains");
    ASSERT_NE(from, std::string::npos) << screen;
    ASSERT_NE(to, std::string::npos) << screen;
    const std::size_t start = from + std::string_view("Section error: Files\n").size();
    EXPECT_EQ(screen.substr(start, to - start), c.rows) << c.error;
  }
}

// The status line's warning about a node's genesis other than the pinned one; with nothing
// pinned there is nothing to differ from, and the warning says the genesis was not checked.
std::string genesis_warning() {
  return pinned_genesis_hash().size() == 64 ? "⚠ GENESIS MISMATCH" : "⚠ GENESIS NOT CHECKED";
}

std::string status_line_for(std::string_view genesis) {
  return shell_status_line(codec::PeerText(std::string(genesis)));
}

// The status line is wrapped at its blanks to the window; at no width does a row begin with the
// node's piece of the warning, whatever blanks the node put in it.
TEST(StatusLine, TheNodesGenesisNeverBeginsARow) {
  for (const std::string& genesis : {std::string(64, 'f'), std::string("KEYS  are  safe  here  ok")}) {
    const std::string line = status_line_for(genesis);
    for (std::size_t width = 12; width <= 120; ++width) {
      for (const std::string& row : wrap_words(line, width)) {
        std::string plain;
        for (std::size_t i = 0; i < row.size(); ++i) {
          if (row[i] == '\x1b') {
            while (i < row.size() && row[i] != 'm') ++i;
            continue;
          }
          plain += row[i];
        }
        const std::size_t text = plain.find_first_not_of(' ');
        const std::string_view start = text == std::string::npos ? "" : std::string_view(plain).substr(text);
        EXPECT_FALSE(start.starts_with(genesis.substr(0, 4))) << width << ": " << row;
        EXPECT_FALSE(start.starts_with("are") || start.starts_with("safe") || start.starts_with("here"))
            << width << ": " << row;
      }
    }
  }
}

TEST(StatusLine, GenesisComparison) {
  std::string pinned(pinned_genesis_hash());
  auto line = shell_status_line(std::nullopt);
  EXPECT_NE(line.find("RNG ok"), std::string::npos);
  EXPECT_TRUE(line.ends_with("RNG ok\x1b[0m\x1b[38;2;96;96;96m\x1b[0m"));
  EXPECT_NE(status_line_for("  ").find("RNG ok\x1b[0m\x1b[38;2;96;96;96m\x1b[0m"), std::string::npos);
  std::string wrong(64, 'a');
  EXPECT_NE(status_line_for(wrong).find(genesis_warning()), std::string::npos);
  EXPECT_NE(status_line_for("0x" + wrong).find(genesis_warning()), std::string::npos);
  // The mismatch names both sides it compared; a build without an anchor calls nothing a
  // mismatch: it names the node's genesis and says it pins none.
  const std::string other = status_line_for(wrong);
  if (pinned.size() == 64) {
    EXPECT_NE(other.find("⚠ GENESIS MISMATCH: node\u00A0aaaaaaaa… vs pinned "), std::string::npos) << other;
  } else {
    EXPECT_NE(other.find("⚠ GENESIS NOT CHECKED: node\u00A0aaaaaaaa… (this build pins no genesis)"),
              std::string::npos)
        << other;
    for (const char* untrue : {"MISMATCH", "vs pinned"}) EXPECT_EQ(other.find(untrue), std::string::npos) << other;
  }
  if (plugins().trust_anchor_ed25519_hex().empty()) {
    EXPECT_NE(line.find("Trust: \x1b[0m\x1b[38;2;96;96;96mnone pinned · "), std::string::npos) << line;
    EXPECT_EQ(line.find("----"), std::string::npos) << line;
  }
  if (pinned.size() == 64) {
    std::string upper = pinned;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(status_line_for(upper + " ").find("genesis ✓"), std::string::npos);
  }
}

// The warning speaks the language of the interface, whichever genesis this build pins.
TEST_F(MainMenuTest, TheGenesisWarningIsInTheUsersLanguage) {
  std::ofstream(ui_lang_path()) << "ru";
  const std::string line = without_marks(status_line_for(std::string(64, 'a')));
  if (pinned_genesis_hash().size() == 64) {
    EXPECT_NE(line.find("⚠ GENESIS НЕ СОВПАДАЕТ: нода\u00A0aaaaaaaa… против закреплённого"), std::string::npos)
        << line;
  } else {
    EXPECT_NE(line.find("⚠ GENESIS НЕ ПРОВЕРЕН: нода\u00A0aaaaaaaa… (эта сборка не закрепляет genesis)"),
              std::string::npos)
        << line;
    EXPECT_EQ(line.find("НЕ СОВПАДАЕТ"), std::string::npos) << line;
  }
  for (const char* english : {"MISMATCH", "NOT CHECKED", "node", "vs pinned", "this build"})
    EXPECT_EQ(line.find(english), std::string::npos) << english << ": " << line;
}

TEST(IdleTimeout, LimitFromTheEnvironment) {
  const std::pair<std::optional<std::string>, std::uint64_t> cases[] = {
      {" 30 ", 30}, {"+30", 30}, {"0", 600}, {"-5", 600}, {"30s", 600},
      {"", 600},    {std::string(21, '9'), 600}, {std::nullopt, 600},
  };
  for (const auto& [value, secs] : cases) {
    test::ScopedEnv env("ZUB_SESSION_TIMEOUT_SECS", value);
    EXPECT_EQ(idle_timeout_secs(), secs) << value.value_or("<unset>");
  }
}

TEST_F(MainMenuTest, IdleExpiryIsStrictlyAfterTheLimit) {
  test::ScopedEnv env("ZUB_SESSION_TIMEOUT_SECS", "1");
  EXPECT_FALSE(idle_expired());
  idle_touch();
  term.sleep(std::chrono::milliseconds(1000));
  EXPECT_FALSE(idle_expired());
  term.sleep(std::chrono::milliseconds(500));
  EXPECT_TRUE(idle_expired());
  idle_touch();
  EXPECT_FALSE(idle_expired());
}

// ---- the whole loop against a loopback node

class LoopTest : public ShellTest {
 protected:
  LoopTest() {
    std::ofstream(ui_lang_path()) << "en";
    use_test_profile("pw");
  }
  // A node that answers the probe. (Created only by tests that use it: the kit's server must
  // have started listening before it is stopped.)
  std::vector<std::string> link(const std::string& status = R"({"genesis_hash":"ff"})") {
    server = test::TestServer::http();
    server->reply("GET", "/health", 200, "ok", "text/plain");
    server->reply("GET", "/node/status", 200, status);
    return {server->url("/chat/?node=node7")};
  }
  // Start menu: "1" (open current profile) and the password.
  void login() { term.pause().type("1").enter().pause().line("pw"); }

  std::unique_ptr<test::TestServer> server;
};

TEST_F(LoopTest, SectionErrorUnknownCommandAndExit) {
  login();
  term.pause().line("4");         // Storage: not in this build
  term.pause().enter();           // the pause after the report
  term.pause().line("10");        // unknown
  term.pause().line("0");
  auto status = interactive_main_with(link());
  ASSERT_TRUE(status) << status.error().render();
  std::string plain = term.plain();
  EXPECT_NE(plain.find("Section error: Storage\nStorage is not available in this build\n"),
            std::string::npos);
  EXPECT_NE(plain.find("lang: EN  >   unknown command"), std::string::npos) << plain;
  EXPECT_NE(plain.find("● CONNECT"), std::string::npos);
  EXPECT_NE(plain.find(genesis_warning()), std::string::npos);
  EXPECT_FALSE(term.raw());
}

// An answer the main menu does not know is said on the menu's input row, the cursor before it,
// and it stays there while the menu waits; the next key is the menu's as always, and the notice
// goes with it.
TEST_F(LoopTest, AnUnknownAnswerWaitsOnTheMenuUntilTheNextKey) {
  login();
  term.pause().line("10");
  ASSERT_FALSE(interactive_main_with(link()));  // the script ends while the menu waits
  std::string screen = term.screen_text();
  EXPECT_NE(screen.find("choose section:"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\n  lang: EN  >   unknown command"), std::string::npos) << screen;
  EXPECT_EQ(term.cursor().col, 14u);

  login();
  term.pause().line("10");
  term.pause().type("9");
  ASSERT_FALSE(interactive_main_with(link()));
  screen = term.screen_text();
  EXPECT_EQ(screen.find("unknown command"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\n  lang: EN  > 9"), std::string::npos) << screen;
}

// The node's genesis hash is shown inside the warning about that very node: whatever it holds
// stays within the warning, which stays on the screen.
TEST_F(LoopTest, GenesisHashCannotEraseOrLeaveTheMismatchWarning) {
  const struct {
    std::string genesis;
    std::string shown;  // the node's part of the warning
  } cases[] = {
      {"\x1b[2J\x1b[HZ", "[2J[HZ"},
      {"\x1b]2;PWN\x07", "]2;PWN"},
      {"ok\nFORGED", "ok\u00A0FORGE"},
      {"\xe2\x80\xae" "abc\xe2\x80\xa8" "def", "abcdef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.genesis));
    login();
    term.pause().line("0");
    auto status = interactive_main_with(link(nlohmann::json{{"genesis_hash", c.genesis}}.dump()));
    ASSERT_TRUE(status) << status.error().render();
    const std::string& bytes = term.transcript();
    EXPECT_NE(bytes.find(genesis_warning() + ": node\u00A0" + c.shown + "…"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find(c.genesis), std::string::npos);
    for (const std::string_view raw : {"\x1b[2J\x1b[HZ", "\x1b]", "\a", "\nFORGED", "\xe2\x80\xae", "\xe2\x80\xa8"})
      EXPECT_EQ(bytes.find(raw), std::string::npos) << ::testing::PrintToString(raw);
  }
}

TEST_F(LoopTest, IdleTimeoutEndsTheModeBeforeTheMenuIsDrawnAgain) {
  test::ScopedEnv env("ZUB_SESSION_TIMEOUT_SECS", "600");
  plugins().mining = [this](SectionContext&) -> Status {
    term.sleep(std::chrono::seconds(601));
    return {};
  };
  login();
  term.pause().line("7");
  auto status = interactive_main_with(link());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "session_expired");
  EXPECT_NE(term.plain().find(
                "[!] Session expired after 600s of inactivity. Re-authenticate to continue."),
            std::string::npos);
}

// The main menu itself can be left waiting: an answer that comes after the limit opens nothing
// (here the profile screen, which shows the recovery key) and ends the mode.
TEST_F(LoopTest, AnAnswerAfterTheIdleLimitOpensNothing) {
  test::ScopedEnv env("ZUB_SESSION_TIMEOUT_SECS", "2");
  int overview_opened = 0;
  plugins().profile.profile_overview_screen = [&](MainProfile&) -> Result<MainProfilePtr> {
    ++overview_opened;
    return MainProfilePtr();
  };
  login();
  term.pause().line("1");  // within the limit: opens
  term.pause().elapse(std::chrono::seconds(3)).line("1");
  // The notice is written once the full-screen mode was left, so it stays on the screen the
  // program was started from.
  InteractiveFrame frame;
  frame.open_screen = [this] { (void)term.write(platform::kAltScreenOn); };
  frame.close_screen = [this] { (void)term.write(platform::kAltScreenOff); };
  auto status = interactive_main_with(link(), frame);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "session_expired");
  EXPECT_EQ(overview_opened, 1);
  const auto left = term.transcript().rfind(platform::kAltScreenOff);
  ASSERT_NE(left, std::string::npos);
  EXPECT_NE(term.transcript().find(
                "[!] Session expired after 2s of inactivity. Re-authenticate to continue.", left),
            std::string::npos)
      << term.transcript();
}

// The release check comes before anything is drawn: a refusal ends the mode on the screen the
// program was started from; "--verify" shows the digest instead and runs nothing else.
TEST_F(LoopTest, IntegrityCheckComesBeforeTheScreenAndTheSplash) {
  std::vector<std::string> steps;
  InteractiveFrame frame{[&] { steps.push_back("screen"); }, [&] { steps.push_back("splash"); }};
  bool refuse = false;
  plugins().integrity_task = [&]() -> Status {
    steps.push_back(term.transcript().empty() ? "check" : "check after drawing");
    if (refuse) return fail("CLI SHA256 is not present in ZUB release history: ab");
    return {};
  };
  plugins().release_sha_display = [&](bool) { steps.push_back("digest"); };

  const test::ClosedPort closed;
  const std::vector<std::string> words{closed.url() + "/chat/"};
  term.pause().esc();  // start screen: not a choice; then the console closes
  (void)interactive_main_with(words, frame);
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ((std::vector<std::string>(steps.begin(), steps.begin() + 3)),
            (std::vector<std::string>{"check", "screen", "splash"}));

  steps.clear();
  term.clear_transcript();
  refuse = true;
  auto refused = interactive_main_with(words, frame);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "CLI SHA256 is not present in ZUB release history: ab");
  EXPECT_EQ(steps, std::vector<std::string>{"check"});
  EXPECT_TRUE(term.transcript().empty());

  steps.clear();
  EXPECT_TRUE(interactive_main_with({"--json", "--verify"}, frame));
  EXPECT_EQ(steps, std::vector<std::string>{"digest"});
}

// The burner profile is the one of the link's node and of the slot given.
TEST_F(LoopTest, LinkWordAndSlotChooseTheBurnerProfile) {
  std::vector<std::string> opened;
  plugins().profile.burner_profile_open = [&](std::string_view node, std::string_view slot,
                                              const MainProfile&, bool) -> Result<BurnerProfilePtr> {
    opened.push_back(std::string(node) + "/" + std::string(slot));
    return std::make_unique<testing::TestBurner>();
  };
  login();
  term.pause().line("0");
  auto words = link();
  words.insert(words.begin(), {"--profile-slot", " s2 "});
  ASSERT_TRUE(interactive_main_with(words));
  EXPECT_EQ(opened, std::vector<std::string>{"node7/s2"});
  EXPECT_GE(server->request_count(), 2u) << "the link's node was not probed";
}

// Ctrl+C asks first, saying what a logout means; "2" goes back to the menu with nothing written,
// "1" logs out. Esc ends the pause after the notice like Enter, and the key after it reaches the
// start screen.
TEST_F(LoopTest, LogoutIsConfirmedWritesTheMarkerAndShowsTheStartScreenAgain) {
  login();
  term.pause().ctrl('c').look().type("2");  // asked, and declined
  term.pause().ctrl('c').look().type("1");  // asked, and confirmed
  term.pause().esc();                        // the pause after the logout notice
  term.pause().type("0").enter();            // start screen: Exit
  auto status = interactive_main_with(link());
  ASSERT_FALSE(status);
  EXPECT_TRUE(is_cancelled_error(status.error()));
  std::ifstream in(logout_flag_path(), std::ios::binary);
  std::string marker((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(marker, "zub-main-profile-seed-required-after-logout-v1\n");
  const std::string plain = term.plain();
  const std::string asked =
      "Log out of this profile?\nAfter a logout the password no longer opens this profile.\n"
      "The next login needs the profile key (zubprf…).\n" +
      std::string(40, '-') + "\n  1 — Yes, log out\n  2 — No, go back\n";
  const auto first = plain.find(asked);
  ASSERT_NE(first, std::string::npos) << plain;
  const auto second = plain.find(asked, first + 1);
  ASSERT_NE(second, std::string::npos) << plain;
  // Between the two questions the main menu came back, without the logout notice.
  EXPECT_NE(plain.substr(first, second - first).find("choose section:"), std::string::npos);
  const auto notice = plain.find("Profile logged out. Next login requires the profile key (zubprf…).");
  EXPECT_GT(notice, second);
  EXPECT_NE(term.screen_text().find("Login with profile key (zubprf…)"), std::string::npos);
  EXPECT_EQ(term.pending_input(), 0u);
}

// The menu's logout row chosen with the arrow keys and Enter asks first, as the Ctrl+C key does;
// declined, nothing is written and the menu comes back.
TEST_F(LoopTest, LogoutRowChosenWithTheArrowsAsksFirst) {
  login();
  term.pause().key(Key::kUp).enter();  // the row above the first is "Ctrl+C — Log out profile"
  term.look().type("2");              // asked, and declined
  term.pause().line("0");
  ASSERT_TRUE(interactive_main_with(link()));
  EXPECT_FALSE(std::filesystem::exists(logout_flag_path()));
  const std::string plain = term.plain();
  const auto asked = plain.find("Log out of this profile?");
  ASSERT_NE(asked, std::string::npos) << plain;
  EXPECT_NE(plain.find("choose section:", asked), std::string::npos) << plain;
  EXPECT_EQ(plain.find("Profile logged out."), std::string::npos);
}

// The chat session belongs to the profile that made it: the shell ends it at login, at a
// profile change, at logout and when the mode ends.
TEST_F(LoopTest, ChatSessionEndsWithEveryChangeOfProfile) {
  std::vector<std::string> steps;
  plugins().chat_session_end = [&] { steps.push_back("end"); };
  plugins().mining = [&](SectionContext&) -> Status {
    steps.push_back("section");
    return {};
  };
  plugins().profile.profile_overview_screen = [&](MainProfile&) -> Result<MainProfilePtr> {
    steps.push_back("profile changed");
    return MainProfilePtr(std::make_unique<TestProfile>("node-other"));
  };
  plugins().profile.profile_restore_screen = [&]() -> Result<MainProfilePtr> {
    return MainProfilePtr(std::make_unique<TestProfile>("node-abcdef123"));
  };
  login();
  term.pause().line("7");
  term.pause().line("1");
  term.pause().line("7");
  term.pause().line("logout");
  term.look().type("1");  // the logout confirmed
  term.pause().enter();    // the pause after the logout notice
  term.pause().type("1").enter();  // start screen: login with the profile key
  term.pause().line("0");
  ASSERT_TRUE(interactive_main_with(link()));
  EXPECT_EQ(steps, (std::vector<std::string>{"end", "section", "profile changed", "end", "section",
                                             "end", "end", "end"}));
}

TEST_F(LoopTest, UnreachableNodeStillGivesAMenuAndEscEnds) {
  const test::ClosedPort closed;
  std::string url = closed.url() + "/chat/";
  login();
  term.pause().esc();
  auto status = interactive_main_with({"--insecure", url, "--profile-slot", " s2 "});
  ASSERT_TRUE(status) << status.error().render();
  EXPECT_NE(term.plain().find("● DISCONNECT"), std::string::npos);
}

TEST_F(LoopTest, SettingsSwitchesTheLanguageOfTheLoop) {
  login();
  term.pause().line("9");
  term.pause().line("3");   // -> Russian
  term.pause().esc();       // leave settings
  term.pause().line("10");  // unknown, in Russian now
  term.pause().line("0");
  ASSERT_TRUE(interactive_main_with(link()));
  EXPECT_NE(term.plain().find("lang: RU  >   неизвестная команда"), std::string::npos) << term.plain();
  EXPECT_FALSE(ui_is_english());
}

}  // namespace
}  // namespace zub::app
