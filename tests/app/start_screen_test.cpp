#include <fstream>

#include "app/lang.hpp"
#include "app/links.hpp"
#include "app/prompt.hpp"
#include "app/start_screen.hpp"
#include "shell_fixture.hpp"
#include "support/text_lines.hpp"

namespace zub::app {
namespace {

using testing::ShellTest;
using testing::TestProfile;

class StartScreenTest : public ShellTest {
 protected:
  StartScreenTest() { std::ofstream(ui_lang_path()) << "en"; }
  std::vector<std::chrono::milliseconds> sleeps_of(std::chrono::milliseconds d) {
    std::vector<std::chrono::milliseconds> out;
    for (auto s : term.pauses())
      if (s == d) out.push_back(s);
    return out;
  }
};

TEST_F(StartScreenTest, NoProfileMenuAndUnknownChoices) {
  term.pause().line("4").pause().line("back").pause().line("0");
  auto result = start_menu_screen();
  ASSERT_FALSE(result);
  EXPECT_TRUE(is_cancelled_error(result.error()));  // Exit
  std::string plain = term.plain();
  EXPECT_NE(plain.find("Local profile not found"), std::string::npos);
  for (std::string_view row : {"1  Create new", "2  Import", "3  EN/RU", "0  Exit"})
    EXPECT_NE(plain.find(row), std::string::npos) << row;
  // "4" and "back" both give the error line, each followed by 2 s.
  EXPECT_EQ(sleeps_of(std::chrono::milliseconds(2000)).size(), 2u);
  EXPECT_NE(plain.find("error: unknown command"), std::string::npos);
  EXPECT_FALSE(term.raw());
}

// The start screen writes the same rows in any window (its blank rows, its rules and the advice
// included): a low window shows what the layout keeps in view, its title first, and counts the
// rest, which PgDn brings into view (the rule under the menu too).
TEST_F(StartScreenTest, TheSameRowsAreWrittenInAnyWindow) {
  for (const auto& [cols, rows] : {std::pair<std::uint16_t, std::uint16_t>{80, 24}, {30, 10}}) {
    SCOPED_TRACE(cols);
    test::FakeTerminal window(cols, rows);
    // The script ends with the menu waiting: the window as it stands then, paged down to the rows
    // under the menu where the window is too low for them there.
    window.pause().key(platform::Key::kPageDown).pause();
    (void)start_menu_screen();
    const std::string said = test::rows_joined(window.plain());
    EXPECT_NE(said.find("Create a new profile or restore access with the profile key (zubprf…)"), std::string::npos)
        << window.plain();
    std::size_t rules = 0;
    for (std::string row : test::lines_of(window.plain())) {
      std::erase(row, '\r');  // a row of a view is drawn from its row's start
      if (row.starts_with("  ─────")) ++rules;
    }
    EXPECT_GE(rules, 3u) << window.plain();
    if (rows == 10) {
      EXPECT_EQ(window.row(0), "") << window.screen_text();
      EXPECT_TRUE(window.row(1).starts_with("  ZUB  v")) << window.screen_text();
    }
  }
  platform::set_console_for_tests(&term);
}

TEST_F(StartScreenTest, LanguageSwitchRedrawsAtOnce) {
  term.pause().line("3").pause().line("0");
  (void)start_menu_screen();
  EXPECT_FALSE(ui_is_english());
  EXPECT_NE(term.screen_text().find("Локальный профиль не найден"), std::string::npos);
}

TEST_F(StartScreenTest, CreateWithoutProfileModuleShowsTheErrorLine) {
  term.pause().line("1").pause().line("").pause().line("0");
  (void)start_menu_screen();
  EXPECT_NE(term.plain().find("error: profile creation is not available in this build"),
            std::string::npos);
}

// A creation that failed to write the profile shows the whole reason (the file and the system's
// words, not only the outermost step) and keeps it until a key is pressed: no timed wait.
TEST_F(StartScreenTest, AFailedCreationShowsTheWholeReasonUntilAKey) {
  plugins().profile.profile_new_screen = []() -> Result<MainProfilePtr> {
    return fail_with(Error("No space left on device"), "write {}", "/data/main_profile.enc");
  };
  term.pause().line("1").pause().line("x").line("").pause().line("0");
  (void)start_menu_screen();
  const std::string plain = term.plain();
  EXPECT_NE(plain.find("error: write /data/main_profile.enc: No space left on device\nPress Enter to continue..."),
            std::string::npos)
      << plain;
  EXPECT_TRUE(term.sleeps().empty());
}

TEST_F(StartScreenTest, PasswordLoginAndEscBackToTheMenu) {
  use_test_profile("secret");
  term.pause().line("1").pause().esc();  // Esc at the password: back to the menu silently
  term.pause().line("1").pause().line("  secret  ");
  auto profile = start_menu_screen();
  ASSERT_TRUE(profile) << profile.error().render();
  EXPECT_EQ((*profile)->node_id(), "node-abcdef123");
  EXPECT_TRUE(term.sleeps().empty());
  EXPECT_NE(term.plain().find("attempt 1/5 · ESC < Back"), std::string::npos);
}

TEST_F(StartScreenTest, FiveWrongPasswordsLeadToTheResetWhoseEscReturnsToAttemptOne) {
  use_test_profile("secret");
  plugins().profile.profile_key_paste = [](std::string_view) -> Result<SecretBytes> {
    return prompt_secret("Profile key (zubprf…): ");
  };
  term.pause().line("1");
  for (int i = 0; i < 5; ++i) term.pause().line("nope");
  term.pause().esc();  // Esc in the reset
  term.pause().line("secret");
  auto profile = start_menu_screen();
  ASSERT_TRUE(profile) << profile.error().render();
  std::vector<std::chrono::milliseconds> expected = {
      std::chrono::milliseconds(500), std::chrono::milliseconds(1000),
      std::chrono::milliseconds(1500), std::chrono::milliseconds(2000),
      std::chrono::milliseconds(1000), std::chrono::milliseconds(2000)};
  EXPECT_EQ(term.pauses(), expected);
  std::string plain = term.plain();
  EXPECT_NE(plain.find("ZUB — RESET PASSWORD"), std::string::npos);
  EXPECT_NE(plain.find("error: cancelled"), std::string::npos);
  EXPECT_NE(plain.rfind("attempt 1/5"), plain.find("attempt 1/5"));
}

TEST_F(StartScreenTest, LogoutFlagOffersOnlyTheSeedLogin) {
  use_test_profile("secret");
  std::ofstream(logout_flag_path()) << "x";
  bool restored = false;
  plugins().profile.profile_restore_screen = [&]() -> Result<MainProfilePtr> {
    restored = true;
    return std::make_unique<TestProfile>("restored");
  };
  term.pause().line("1");
  auto profile = start_menu_screen();
  ASSERT_TRUE(profile);
  EXPECT_TRUE(restored);
  EXPECT_FALSE(std::filesystem::exists(logout_flag_path()));
  EXPECT_EQ(term.plain().find("Open current profile"), std::string::npos);
}

TEST_F(StartScreenTest, DeviceMismatchNamesTheLabelAndFails) {
  use_test_profile("secret");
  plugins().profile.profile_load = [](std::string_view) -> Result<MainProfilePtr> {
    return std::make_unique<TestProfile>(
        "n", ProfileDeviceBinding{true, "stored-hash", "laptop / home", "2024-01-01"});
  };
  plugins().profile.profile_device_binding = [](const MainProfile&) -> Result<std::string> {
    return std::string("other-hash");
  };
  term.pause().line("1").pause().line("secret").enter();
  auto profile = start_menu_screen();
  ASSERT_FALSE(profile);
  EXPECT_EQ(profile.error().message(), "profile device binding rejected");
  EXPECT_NE(term.plain().find("profile is bound to another device/media: laptop / home"),
            std::string::npos);
}

TEST_F(StartScreenTest, LeaveConfirmationNoGoesBack) {
  use_test_profile("secret");
  term.pause().line("2").look().type("x").type("2");  // "x" ignored, "2" = no
  term.pause().line("0");
  auto result = start_menu_screen();
  ASSERT_FALSE(result);
  EXPECT_TRUE(is_cancelled_error(result.error()));
  EXPECT_NE(term.plain().find("Confirm leaving the current profile?"), std::string::npos);
  EXPECT_TRUE(term.sleeps().empty());
}

// "Yes" removes the file of the profile's name in the data folder (the profile itself when the
// profile folder is the data folder): only after it was copied, and not at all when it cannot be.
TEST_F(StartScreenTest, LeavingCopiesTheProfileFileBeforeItIsRemoved) {
  use_test_profile("secret");
  int created = 0;
  plugins().profile.profile_new_screen = [&]() -> Result<MainProfilePtr> {
    ++created;
    return std::make_unique<TestProfile>("node-new");
  };
  const auto root_file = sandbox.data_dir() / "main_profile.enc";
  auto copies = [&] {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(sandbox.data_dir()))
      if (e.path().filename().string().starts_with("main_profile.enc.bak-")) found.push_back(e.path());
    return found;
  };

  // Too large to copy (over 1 MiB): the error line, the file stays, no new profile.
  const std::string big(1048577, 'a');
  std::ofstream(root_file, std::ios::binary) << big;
  term.pause().line("2").look().type("1");
  term.pause().line("").pause().line("0");
  auto refused = start_menu_screen();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_cancelled_error(refused.error()));
  EXPECT_EQ(created, 0);
  EXPECT_EQ(std::filesystem::file_size(root_file), big.size());
  EXPECT_TRUE(copies().empty());
  EXPECT_NE(term.plain().find("error: back up '" + root_file.string() + "': "), std::string::npos)
      << term.plain();

  // A file it can copy: copied owner-only, then removed, then the new profile.
  std::ofstream(root_file, std::ios::binary | std::ios::trunc) << "salt:nonce:sealed";
  term.pause().line("2").look().type("1");
  auto made = start_menu_screen();
  ASSERT_TRUE(made) << made.error().render();
  EXPECT_EQ(created, 1);
  EXPECT_FALSE(std::filesystem::exists(root_file));
  auto found = copies();
  ASSERT_EQ(found.size(), 1u);
  std::ifstream in(found[0], std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "salt:nonce:sealed");
  EXPECT_EQ(std::filesystem::status(found[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(StartScreenTest, PasswordPromptAtEndOfInputEndsInsteadOfSpinning) {
  use_test_profile("secret");
  term.pause().line("1");
  auto result = start_menu_screen();
  ASSERT_FALSE(result);
  EXPECT_FALSE(is_cancelled_error(result.error()));
}

}  // namespace
}  // namespace zub::app
