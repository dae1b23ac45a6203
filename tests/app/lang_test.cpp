/*
 * Checks how the interface language is read from its file, asked for on a first run and stored,
 * and how text cutting, on/off variables and Enter pauses behave. A test queues keys on a fake
 * terminal, calls the function, then compares the transcript, the drawn rows, the unread keys or
 * the language file. That file links the calls: once it exists, the first-run question is skipped.
 */
#include <fstream>

#include "app/lang.hpp"
#include "shell_fixture.hpp"

namespace zub::app {
namespace {

using testing::ShellTest;

// Binary mode keeps bytes such as "\r\n" exactly as a case gives them; an existing file is
// replaced.
void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, so a missing file fails a comparison with
// "ru" or "en".
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LangTest : public ShellTest {};

TEST_F(LangTest, LanguageFileDecidesTheFlag) {
  EXPECT_TRUE(ui_is_english()) << "no file";
  // Blanks and letter case around "ru" do not matter, but the whole word must match. The "ру" that
  // expects English is in Cyrillic letters.
  const std::pair<std::string, bool> cases[] = {
      {"ru", false},         {"  RU\r\n", false}, {"Ru", false},
      {"en", true},          {"russian", true},   {"ру", true},
      {"", true},            {std::string(65, ' ') , true},
      {std::string(62, ' ') + "ru", false},  // 64 bytes: still read
      {"\xff\xfe", true},
  };
  for (const auto& [content, english] : cases) {
    write_file(ui_lang_path(), content);
    EXPECT_EQ(ui_is_english(), english) << ::testing::PrintToString(content);
  }
}

TEST_F(LangTest, FirstRunQuestionRedrawsInPlaceAndStoresTheAnswer) {
  // "x" is no answer, so Enter after it brings the second drawing that the search from offset 1
  // below looks for.
  term.type("x").enter().type("2").enter();
  auto english = ui_lang_first_run_choice();
  ASSERT_TRUE(english);
  EXPECT_FALSE(*english);
  EXPECT_EQ(read_file(ui_lang_path()), "ru");
  // Drawn on row rows - 3 (40 rows: row 37), the same row both times: three rows above the last,
  // wherever the last is when the screen is drawn (again at a resize).
  const std::string& t = term.transcript();
  EXPECT_EQ(t.find("\x1b[999;1H\x1b[3A\x1b[K"), 0u);
  EXPECT_NE(t.find("\x1b[999;1H\x1b[3A\x1b[K", 1), std::string::npos);
  // row() counts from zero: index 36 is the terminal's row 37.
  EXPECT_EQ(term.row(36), "  1 · EN      2 · RU");
  EXPECT_NE(t.find("  1 · EN      2 · RU"), std::string::npos);
  EXPECT_NE(t.find("  › "), std::string::npos);
}

TEST_F(LangTest, FirstRunEnterMeansEnglishAndAnExistingFileSkipsTheQuestion) {
  term.enter();
  ASSERT_TRUE(ui_lang_first_run_choice());
  EXPECT_EQ(read_file(ui_lang_path()), "en");

  // Even an empty file counts as an answer already given, and it reads as English.
  write_file(ui_lang_path(), "");
  term.clear_transcript();
  auto english = ui_lang_first_run_choice();
  ASSERT_TRUE(english);
  EXPECT_TRUE(*english);
  EXPECT_TRUE(term.transcript().empty());
}

// The answer is read as keys: Ctrl+D ends nothing and a Ctrl+letter types nothing; Esc asks
// again. A read failure (here the scripted input running out) is returned, nothing stored.
TEST_F(LangTest, FirstRunQuestionTakesKeysNotALineOfInput) {
  term.ctrl('d').ctrl('x').type("2").enter();
  auto english = ui_lang_first_run_choice();
  ASSERT_TRUE(english) << english.error().render();
  EXPECT_FALSE(*english);
  EXPECT_EQ(read_file(ui_lang_path()), "ru");
  EXPECT_EQ(term.plain().find("^X"), std::string::npos);

  // The stored answer would otherwise skip the question in the next part.
  std::filesystem::remove(ui_lang_path());
  test::FakeTerminal again(80, 24);
  // Esc discards the typed "2", so the "1" after it decides.
  again.type("2").esc().type("1").enter();
  english = ui_lang_first_run_choice();
  ASSERT_TRUE(english) << english.error().render();
  EXPECT_TRUE(*english);

  std::filesystem::remove(ui_lang_path());
  {
    test::FakeTerminal broken(80, 24);
    EXPECT_FALSE(ui_lang_first_run_choice());
    EXPECT_FALSE(std::filesystem::exists(ui_lang_path()));
  }

  // Input that has really ended (a closed pipe) can bring no answer: English, as for Enter.
  test::FakeTerminal closed(80, 24);
  closed.set_input_closed(true);
  closed.type("x");
  english = ui_lang_first_run_choice();
  ASSERT_TRUE(english) << english.error().render();
  EXPECT_TRUE(*english);
  EXPECT_EQ(read_file(ui_lang_path()), "en");
  // Puts the fixture's terminal back as the console before the local ones are destroyed.
  platform::set_console_for_tests(&term);
}

TEST(TextHelpers, TruncateEllipsisCountsCharacters) {
  // Ten characters against a limit of 8: five are kept and the three dots fill the rest. Counting
  // bytes would cut sooner, as each Cyrillic letter takes two.
  EXPECT_EQ(truncate_ellipsis("Привет мир", 8), "Приве...");
  EXPECT_EQ(truncate_ellipsis("abc", 3), "abc");
  // A limit below three still gives all three dots, so the result can be longer than the limit.
  EXPECT_EQ(truncate_ellipsis("abcd", 2), "...");
  EXPECT_EQ(truncate_ellipsis("abcdef", 5), "ab...");
}

TEST(TextHelpers, EnvFlagValues) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {" Yes ", true}, {"1", true}, {"ON", true}, {"true", true},
      {"2", false},    {"", false}, {"no", false}, {std::nullopt, false},
  };
  for (const auto& [value, on] : cases) {
    test::ScopedEnv env("ZUB_TEST_FLAG", value);
    EXPECT_EQ(env_flag_enabled("ZUB_TEST_FLAG"), on) << value.value_or("<unset>");
  }
}

TEST_F(LangTest, ErrorPauseWaitsForALineUnlessSwitchedOff) {
  {
    test::ScopedEnv env("ZUB_CLI_NO_ERROR_PAUSE", " Yes ");
    term.line("ignored");
    error_pause_before_exit();
    EXPECT_TRUE(term.transcript().empty());
    // Seven letters and Enter, all unread; the second pause below consumes them.
    EXPECT_EQ(term.pending_input(), 8u);
  }
  test::ScopedEnv env("ZUB_CLI_NO_ERROR_PAUSE", "2");
  error_pause_before_exit();
  // The first 40 bytes are the line break (1), the colour sequence (16) and the text (23), so the
  // comparison ends at the last dot.
  EXPECT_EQ(term.transcript().substr(0, 40),
            std::string("\n\x1b[38;2;96;96;96mPress Enter to close...\x1b[0m\n").substr(0, 40));
  EXPECT_EQ(term.pending_input(), 0u);
}

TEST_F(LangTest, PausesAndHeaderLine) {
  write_file(ui_lang_path(), "ru");
  term.enter();
  pause_press_enter();
  EXPECT_EQ(term.transcript(), "\x1b[38;2;220;190;120mНажмите Enter...\x1b[0m\n");
  term.clear_transcript();
  // The header takes its language from the argument: it shows EN although the file says "ru".
  ASSERT_TRUE(screen_header_lang(true, "ab"));
  EXPECT_EQ(term.transcript(),
            "\r\x1b[2K\x1b[38;2;96;96;96m  lang: EN\x1b[0m  \x1b[38;2;120;220;140m> "
            "\x1b[38;2;155;155;155mab\x1b[0m");
}

}  // namespace
}  // namespace zub::app
