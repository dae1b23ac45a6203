// The console building blocks of the secure-file screens, through the fake terminal.

#include <gtest/gtest.h>

#include <fstream>

#include "app/lang.hpp"
#include "secure_files/screens/prompts.hpp"
#include "support/env.hpp"
#include "support/fake_terminal.hpp"

namespace zub::secure_files::screens {
namespace {

namespace fs = std::filesystem;

// Gives each test its own data directory and folder and sets the interface language to English,
// since the expected prompts are English. Members are constructed before the constructor's body
// runs, so the sandbox is in place when the language file is written; the temporary stream closes
// at once, which flushes it.
class SecureFilePromptsTest : public ::testing::Test {
 protected:
  SecureFilePromptsTest() { std::ofstream(app::ui_lang_path()) << "en"; }
  test::SandboxDataDir sandbox_;
  test::TempDir dir_;
};

// The candidates come in a fixed order: the name itself, then ".decrypted" before the last
// extension, then "-2" to "-999" after it, and last the prefix "decrypted_". A name that is not a
// plain file name becomes "file", which goes through the same steps when it is taken.
TEST_F(SecureFilePromptsTest, FreeOutputPathSkipsTakenNames) {
  struct Case {
    std::string name;
    std::vector<std::string> taken;
    std::string expect;
  };
  std::vector<std::string> all_taken = {"report.pdf", "report.decrypted.pdf"};
  // Takes all 998 numbered names, so that only the prefixed form is left.
  for (int k = 2; k <= 999; ++k) all_taken.push_back("report.decrypted-" + std::to_string(k) + ".pdf");
  const Case cases[] = {
      {"report.pdf", {}, "report.pdf"},
      {"report.pdf", {"report.pdf"}, "report.decrypted.pdf"},
      {"report.pdf", {"report.pdf", "report.decrypted.pdf"}, "report.decrypted-2.pdf"},
      {"report.pdf", all_taken, "decrypted_report.pdf"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar.decrypted.gz"},
      {"notes", {"notes"}, "notes.decrypted"},
      {"../up.txt", {}, "file"},
      {"a/b.txt", {"file"}, "file.decrypted"},
      // The name a sealed file carries is offered as it came or not at all, never cleaned into
      // another name.
      {" report.pdf", {}, "file"},
      {"report.pdf\n", {}, "file"},
      {"\"report.pdf\"", {}, "file"},
      {"re\xC2\xAD" "port.pdf", {}, "file"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, because names taken by an earlier case would shift the result.
    test::TempDir folder;
    for (const auto& t : c.taken) folder.write(t, "");
    EXPECT_EQ(secure_file_free_output_path(folder.path(), c.name), folder.path() / c.expect) << c.name;
  }
  // A bundle path without a folder restores into the current one, written as "./".
  EXPECT_EQ(secure_file_default_restore_path("report.zubf", "r.txt"), "./r.txt");
}

// A blank answer takes the default. An existing folder, a trailing slash or a name without an
// extension means a folder, which gets "a.pdf.zubf" inside; any other extension is replaced, so
// x.bin becomes x.zubf, while .ZUBF stays as typed. Quotes around a path are dropped.
TEST_F(SecureFilePromptsTest, SavePathChooser) {
  const std::string src = (dir_ / "a.pdf").string();
  fs::create_directories(dir_ / "out");
  struct Case {
    std::string typed;
    std::string expect;
    // Whether "Will save:" must appear: only when the answer led away from the default.
    bool notice;
  };
  const Case cases[] = {
      {"", src + ".zubf", false},
      {"   ", src + ".zubf", false},
      {(dir_ / "out").string(), (dir_ / "out" / "a.pdf.zubf").string(), true},
      {(dir_ / "new").string() + "/", (dir_ / "new" / "a.pdf.zubf").string(), true},
      {"\"" + (dir_ / "x.bin").string() + "\"", (dir_ / "x.zubf").string(), true},
      {"'" + (dir_ / "x.ZUBF").string() + "'", (dir_ / "x.ZUBF").string(), true},
      {(dir_ / "newname").string(), (dir_ / "newname" / "a.pdf.zubf").string(), true},
  };
  for (const auto& c : cases) {
    test::FakeTerminal t(200, 40);
    t.line(c.typed);
    auto chosen = prompt_bundle_save_path(src);
    ASSERT_TRUE(chosen) << chosen.error().render();
    EXPECT_EQ(*chosen, c.expect) << c.typed;
    EXPECT_NE(t.plain().find("Default: " + src + ".zubf\n"), std::string::npos) << t.plain();
    // Compares presence with expectation, so a notice shown after a plain Enter fails as well.
    EXPECT_EQ(t.plain().find("Will save: " + c.expect + "\n") != std::string::npos, c.notice) << t.plain();
  }
  test::FakeTerminal t(200, 40);
  // Esc must come back as an error, not as the default path.
  t.esc();
  auto cancelled = prompt_bundle_save_path(src);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().render(), "cancelled");
}

TEST_F(SecureFilePromptsTest, RestoreChooser) {
  // Makes the sealed file's own name taken, so the case that types a bundle path has to yield
  // report.decrypted.pdf beside it.
  dir_.write("report.pdf", "taken");
  fs::create_directories(dir_ / "out");
  struct Case {
    std::string typed;
    std::string expect;
  };
  // The typed .zubf does not exist here; its extension alone keeps the restored file from being
  // written under the bundle's name. "folder" does not exist either and counts as a folder for
  // want of an extension.
  const Case cases[] = {
      {"", "DEFAULT"},
      {(dir_ / "report.pdf.zubf").string(), (dir_ / "report.decrypted.pdf").string()},
      {(dir_ / "out").string(), (dir_ / "out" / "report.pdf").string()},
      {(dir_ / "out").string() + "/", (dir_ / "out" / "report.pdf").string()},
      {(dir_ / "copy.txt").string(), (dir_ / "copy.txt").string()},
      {(dir_ / "folder").string(), (dir_ / "folder" / "report.pdf").string()},
  };
  for (const auto& c : cases) {
    test::FakeTerminal t(200, 40);
    t.line(c.typed);
    auto chosen = secure_file_restore("DEFAULT", "report.pdf");
    ASSERT_TRUE(chosen) << chosen.error().render();
    EXPECT_EQ(*chosen, c.expect) << c.typed;
    EXPECT_NE(t.plain().find("Restore file path (Enter = path below, Esc = back)\nDefault: DEFAULT\n"),
              std::string::npos)
        << t.plain();
  }
}

TEST_F(SecureFilePromptsTest, YesNoWordsAndRetry) {
  struct Case {
    std::vector<std::string> typed;
    bool default_yes;
    bool expect;
    bool retried;
  };
  // Where a word is typed, the default is the opposite of the expected answer, so falling back to
  // the default cannot pass. Russian words count although the interface is English, in either case
  // and with blanks around them. "ok" is neither yes nor no: the hint appears and the next line,
  // "n", decides.
  const Case cases[] = {
      {{""}, true, true, false},        {{""}, false, false, false},   {{"Да"}, false, true, false},
      {{"НЕТ"}, true, false, false},    {{"Yes"}, false, true, false}, {{"1"}, false, true, false},
      {{"0"}, true, false, false},      {{" д "}, false, true, false}, {{"ok", "n"}, true, false, true},
  };
  for (const auto& c : cases) {
    test::FakeTerminal t(100, 40);
    for (const auto& line : c.typed) t.line(line);
    auto answer = prompt_yes_no("Sign bundle", c.default_yes);
    ASSERT_TRUE(answer) << answer.error().render();
    EXPECT_EQ(*answer, c.expect) << c.typed.front();
    EXPECT_NE(t.plain().find(c.default_yes ? "Sign bundle (Y/n): " : "Sign bundle (y/N): "), std::string::npos);
    EXPECT_EQ(t.plain().find("Enter y for yes or n for no.\n") != std::string::npos, c.retried) << t.plain();
  }
}

TEST_F(SecureFilePromptsTest, RowsAndDefaults) {
  test::FakeTerminal t(200, 40);
  // Label and dots fill 30 columns together: 10 + 20, 27 + 3 and 4 + 26. The Russian label is 8
  // bytes but 4 characters, so a count of bytes would give 22 dots.
  print_labelled_row("0123456789", "v", "");
  print_labelled_row(std::string(27, 'x'), "w", "");
  print_labelled_row("Файл", "z", "");
  EXPECT_NE(t.plain().find("  0123456789 " + std::string(20, '.') + " v\n"), std::string::npos) << t.plain();
  EXPECT_NE(t.plain().find("  " + std::string(27, 'x') + " ... w\n"), std::string::npos) << t.plain();
  EXPECT_NE(t.plain().find("  Файл " + std::string(26, '.') + " z\n"), std::string::npos) << t.plain();

  // The answers are used up in this order by the three prompts below: blanks give the default, "
  // x  " is trimmed to "x", and the empty line is an error for the prompt that has no default.
  t.line("   ").line("  x  ").line("");
  EXPECT_EQ(prompt_with_default("Node URL", "http://d").value_or("?"), "http://d");
  EXPECT_EQ(prompt_with_default("Node URL", "http://d").value_or("?"), "x");
  auto empty = prompt_nonempty("File path: ");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().render(), "empty input");
  t.esc();
  secure_files_press_enter();  // Esc at the pause is no failure
}

}  // namespace
}  // namespace zub::secure_files::screens
