#include "secure_fs/output_filename.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zub::secure_fs {
namespace {

struct Case {
  std::string name;
  std::string result;  // the cleaned name, or the error text
};

TEST(CheckOutputFilename, AcceptsAndCleansPlainNames) {
  const Case cases[] = {
      {" 'report.txt'", "report.txt"},
      {"\"report.txt\"", "report.txt"},
      {"'\"mixed.txt\"'", "mixed.txt"},
      {"\xC2\xA0notes.md\xE3\x80\x80", "notes.md"},
      {"COM0", "COM0"},
      {"console.txt", "console.txt"},
      {"LPT10.txt", "LPT10.txt"},
      {"\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.pdf",
       "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.pdf"},
      {".hidden", ".hidden"},
      {"a\xE2\x80\x90z", "a\xE2\x80\x90z"},  // U+2010, a hyphen
      {"a.b.c", "a.b.c"},
      {"it's", "it's"},
  };
  for (const auto& c : cases) {
    auto cleaned = check_output_filename(c.name);
    ASSERT_TRUE(cleaned) << c.name << ": " << cleaned.error().render();
    EXPECT_EQ(*cleaned, c.result) << c.name;
  }
}

TEST(CheckOutputFilename, RefusesWithTheFirstFailingRule) {
  const Case cases[] = {
      {"", "empty output filename"},
      {"   ", "empty output filename"},
      {"''", "empty output filename"},
      {"C:\\x.txt", "absolute output path is not allowed"},
      {"C:/x.txt", "absolute output path is not allowed"},
      {"\\\\server\\share\\x", "absolute output path is not allowed"},
      {"\\\\?\\C:\\x", "absolute output path is not allowed"},
      {"\\\\.\\COM1", "absolute output path is not allowed"},
      {"a/b.txt", "output filename must not contain path separators"},
      {"a\\b.txt", "output filename must not contain path separators"},
      {"/etc/passwd", "output filename must not contain path separators"},
      {"\\x", "output filename must not contain path separators"},
      {"../x", "output filename must not contain path separators"},
      {"./x", "output filename must not contain path separators"},
      {"x:y", "output filename must not contain path separators"},
      {"C:x", "output filename must not contain path separators"},
      {".", "invalid output filename component"},
      {"..", "invalid output filename component"},
      {"C:", "invalid output filename component"},
      {"/", "invalid output filename component"},
      {"b.txt/", "unsafe output filename"},
      {"b.txt\\", "unsafe output filename"},
      {"b.txt/.", "unsafe output filename"},
      {"a..b", "unsafe output filename"},
      {"ab:c", "unsafe output filename"},
      {"1:x", "unsafe output filename"},
      {"a?b", "unsafe output filename character"},
      {"a*b", "unsafe output filename character"},
      {"a<b>", "unsafe output filename character"},
      {"a|b", "unsafe output filename character"},
      {"a\"b", "unsafe output filename character"},
      {"a\tb", "unsafe output filename character"},
      {std::string("a\0b", 3), "unsafe output filename character"},
      {"a\x7f", "unsafe output filename character"},
      {"a\xC2\x85z", "unsafe output filename character"},  // U+0085
      {"a\xFFz", "unsafe output filename character"},      // not UTF-8
      {"txt.\xE2\x80\xAE" "exe", "unsafe output filename character"},  // U+202E shows it as "exe.txt"
      {"a\xE2\x80\xAAz", "unsafe output filename character"},  // U+202A
      {"a\xE2\x80\xADz", "unsafe output filename character"},  // U+202D
      {"a\xE2\x81\xA6z", "unsafe output filename character"},  // U+2066
      {"a\xE2\x81\xA9z", "unsafe output filename character"},  // U+2069
      {"a\xE2\x80\x8Ez", "unsafe output filename character"},  // U+200E
      {"cod.\xE2\x80\x8F" "exe", "unsafe output filename character"},  // U+200F
      {"a\xD8\x9Cz", "unsafe output filename character"},      // U+061C
      // What ends a line for a terminal or reader, and what shows as nothing: "rep<U+2028>FORGED"
      // would print as a row of its own, "a<U+200B>b" reads as another file's name.
      {"rep\xE2\x80\xA8" "FORGED Transfer verified.txt", "unsafe output filename character"},  // U+2028
      {"a\xE2\x80\xA9z", "unsafe output filename character"},  // U+2029
      {"a\xEF\xBB\xBFz", "unsafe output filename character"},  // U+FEFF
      {"a\xE2\x80\x8Bz", "unsafe output filename character"},  // U+200B
      {"con.txt", "reserved output filename"},
      {"Com7.log", "reserved output filename"},
      {"lpt1 .x", "reserved output filename"},
      {"NUL", "reserved output filename"},
      {"aux.tar.gz", "reserved output filename"},
      {"name.", "reserved output filename"},
      {"'name '", "reserved output filename"},
  };
  for (const auto& c : cases) {
    auto cleaned = check_output_filename(c.name);
    ASSERT_FALSE(cleaned) << c.name << " gave " << *cleaned;
    EXPECT_EQ(cleaned.error().render(), c.result) << c.name;
  }
}

}  // namespace
}  // namespace zub::secure_fs
