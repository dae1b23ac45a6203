#include <gtest/gtest.h>

#include <fstream>

#include "notes/notes.hpp"
#include "profile/envelope.hpp"
#include "profile/fixture.hpp"
#include "support/env.hpp"
#include "support/fake_terminal.hpp"

namespace zub::notes {
namespace {

using profile::testing::derived;

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
void write_all(const std::filesystem::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

class Notes : public ::testing::Test {
 protected:
  test::SandboxDataDir data;
  profile::MainProfile me = derived(3);
};

TEST_F(Notes, SaveLoadAndLimits) {
  auto empty = notes_load(me);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
  ASSERT_TRUE(notes_save(me, "## t\nhello\n\n"));
  EXPECT_EQ(notes_load(me).value(), "## t\nhello\n\n");
  EXPECT_EQ(read_all(notes_path()).find("hello"), std::string::npos);
  EXPECT_TRUE(notes_save(me, std::string(kNotesMaxText, 'x')));
  auto over = notes_save(me, std::string(kNotesMaxText + 1, 'x'));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().render(), "notes are too large");
  // Another profile cannot read them, and the file stays as it was.
  const std::string sealed = read_all(notes_path());
  auto other = notes_load(derived(4));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().render(), "wrong profile for notes");
  EXPECT_EQ(read_all(notes_path()), sealed);
}

TEST_F(Notes, LegacyFileIsMigratedOnce) {
  write_all(legacy_notes_path(), "## old\nplain text\n\n");
  auto text = notes_load(me);
  ASSERT_TRUE(text) << text.error().render();
  EXPECT_EQ(*text, "## old\nplain text\n\n");
  EXPECT_FALSE(std::filesystem::exists(legacy_notes_path()));
  EXPECT_EQ(notes_load(me).value(), "## old\nplain text\n\n");
  // With both files, only the encrypted one is used.
  write_all(legacy_notes_path(), "## other\n");
  EXPECT_EQ(notes_load(me).value(), "## old\nplain text\n\n");
  EXPECT_TRUE(std::filesystem::exists(legacy_notes_path()));
}

// The plain legacy file's bytes are overwritten with zeros before its name goes: a second name of
// the same file (a hard link, as a backup tool or an older copy might hold) keeps only zeros.
TEST_F(Notes, LegacyFileIsZeroedBeforeItIsRemoved) {
  const std::string plain = "## diary\nthe safe code is 4711\n\n";
  write_all(legacy_notes_path(), plain);
  const auto witness = data.root() / "witness.md";
  std::filesystem::create_hard_link(legacy_notes_path(), witness);
  auto text = notes_load(me);
  ASSERT_TRUE(text) << text.error().render();
  EXPECT_EQ(*text, plain);
  EXPECT_FALSE(std::filesystem::exists(legacy_notes_path()));
  EXPECT_EQ(read_all(witness), std::string(plain.size(), '\0'));
}

TEST_F(Notes, LegacyEdgeCases) {
  write_all(legacy_notes_path(), "");
  EXPECT_EQ(notes_load(me).value(), "");
  EXPECT_TRUE(std::filesystem::exists(notes_path()));
  EXPECT_FALSE(std::filesystem::exists(legacy_notes_path()));
  std::filesystem::remove(notes_path());
  // A link in place of the legacy file is not read.
  const auto target = data.root().write("elsewhere.md", "## secret\n");
  std::filesystem::create_symlink(target, legacy_notes_path());
  auto linked = notes_load(me);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message(), "failed to read legacy notes '" + legacy_notes_path().string() + "'");
  EXPECT_EQ(read_all(target), "## secret\n");
  EXPECT_FALSE(std::filesystem::exists(notes_path()));
  std::filesystem::remove(legacy_notes_path());
  // Invalid UTF-8 leaves everything as it was.
  write_all(legacy_notes_path(), "\xff\xfe");
  EXPECT_FALSE(notes_load(me));
  EXPECT_TRUE(std::filesystem::exists(legacy_notes_path()));
  EXPECT_FALSE(std::filesystem::exists(notes_path()));
}

TEST(NotesText, ParseAndJoin) {
  const std::string text =
      "intro line\n## 2026-01-01 10:00:00 \r\n\nfirst\n\nsecond  \n\n##nohead\n## \nx\n";
  auto entries = notes_parse(text);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].heading, "2026-01-01 10:00:00");
  EXPECT_EQ(entries[0].body, "first\n\nsecond  \n\n##nohead");
  EXPECT_EQ(entries[1].heading, "");
  EXPECT_EQ(entries[1].body, "x");
  EXPECT_EQ(notes_join(entries),
            "## 2026-01-01 10:00:00\nfirst\n\nsecond  \n\n##nohead\n\n## \nx\n\n");
}

TEST(NotesText, NumberAnswers) {
  EXPECT_EQ(notes_number_index("+2", 3), 1u);
  EXPECT_EQ(notes_number_index("3", 3), 2u);
  for (const char* bad : {"0", "-1", "2.0", "4", "18446744073709551616", "+", "", "1 2"})
    EXPECT_FALSE(notes_number_index(bad, 3)) << bad;
}

// The screen through the fake terminal: add a note, see it, edit it, delete it.
TEST_F(Notes, ScreenAddShowEditDelete) {
  test::FakeTerminal term(100, 40);
  term.pause().line("2").line("first line").pause().line("").line("second line").line(" . ").pause().line("");
  term.pause().line("1").pause().line("");
  term.pause().line("3").line("1").line("changed").line(".").pause().line("");
  term.pause().line("2").line("another").line(".").pause().line("");
  term.pause().line("4").line("+1").look().type("2");  // asked first: no, keep it
  term.pause().line("4").line("+1").look().esc();      // Esc keeps it too
  term.pause().line("4").line("+1").look().type("1").pause().line("");
  term.pause().esc();
  auto ran = notes_menu(me);
  ASSERT_TRUE(ran) << ran.error().render() << "\n" << term.plain();
  const std::string plain = term.plain();
  EXPECT_NE(plain.find("note added"), std::string::npos);
  EXPECT_NE(plain.find("first line\n\nsecond line"), std::string::npos);
  EXPECT_NE(plain.find("note edited"), std::string::npos);
  const std::size_t asked = plain.find("Delete changed?\n");
  ASSERT_NE(asked, std::string::npos) << plain;
  EXPECT_NE(plain.find("Delete changed?\n", asked + 1), std::string::npos) << plain;
  EXPECT_NE(plain.find("1 — Yes, delete\n  2 — No, keep it"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("note deleted"), plain.rfind("note deleted")) << "deleted once";
  EXPECT_NE(plain.find("note deleted"), std::string::npos);
  auto entries = notes_parse(notes_load(me).value());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].body, "another");
}

// A save that fails is reported, and the typed note is kept for another try.
TEST_F(Notes, FailedSaveIsReportedAndRetried) {
  std::filesystem::create_directory(notes_path());  // the file cannot be written
  test::FakeTerminal term(100, 40);
  // The first try fails; Enter tries again with the same text, which fails again; Esc gives up.
  term.pause().line("2").line("keep me").line(".").pause().enter().esc();
  term.pause().esc();
  ASSERT_TRUE(notes_menu(me));
  const std::string plain = term.plain();
  const std::size_t first = plain.find("the note was not saved");
  ASSERT_NE(first, std::string::npos) << plain;
  EXPECT_NE(plain.find("the note was not saved", first + 1), std::string::npos);
  EXPECT_EQ(plain.find("note added"), std::string::npos);
}

TEST_F(Notes, ScreenEmptyStatesAndRefusals) {
  ASSERT_TRUE(notes_save(me, note_block("h", "body one")));
  test::FakeTerminal term(100, 40);
  term.pause().line("1").pause().line("");                       // show
  term.pause().line("3").pause().line("");                       // edit: the list, no answer
  term.pause().line("2").line("  ").line(".").pause().line("");  // add: empty note
  term.pause().line("4").line("0").pause().line("");             // delete: invalid number, nothing deleted
  term.pause().line("3").line("1").line(".").pause().line("");   // edit: empty text cancels
  term.pause().esc();
  ASSERT_TRUE(notes_menu(me));
  const std::string plain = term.plain();
  std::size_t empties = 0;
  for (std::size_t at = plain.find("notes are empty"); at != std::string::npos;
       at = plain.find("notes are empty", at + 1))
    ++empties;
  EXPECT_EQ(empties, 0u);
  EXPECT_NE(plain.find("error: empty note"), std::string::npos);
  EXPECT_NE(plain.find("invalid number"), std::string::npos);
  EXPECT_NE(plain.find("cancelled (empty text)"), std::string::npos);
  EXPECT_NE(plain.find("  1  h  body one"), std::string::npos) << plain;
  EXPECT_EQ(notes_load(me).value(), note_block("h", "body one"));
}

TEST_F(Notes, ScreenOnEmptyNotes) {
  test::FakeTerminal term(100, 40);
  term.pause().line("1").pause().line("");
  term.pause().line("3").pause().line("");
  term.pause().esc();
  ASSERT_TRUE(notes_menu(me));
  const std::string plain = term.plain();
  const std::size_t first = plain.find("notes are empty");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(plain.find("notes are empty", first + 1), std::string::npos);
}

}  // namespace
}  // namespace zub::notes
