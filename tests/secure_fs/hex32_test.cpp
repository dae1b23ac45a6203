/*
 * Checks parse_hex32 from both sides: text that spells 32 bytes in hex gives back those bytes, and
 * text that does not fails with one exact error text.
 */
#include "secure_fs/hex32.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zub::secure_fs {
namespace {

// Byte i has the value i, so a lost or misplaced byte shows at its own index; the letters are
// lower case up to 0f and upper case from 1A.
const std::string k64 = "000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F";

TEST(ParseHex32, AcceptsTrimmedPrefixedHexOfEitherCase) {
  for (const std::string& text :
       {k64, "  0x" + k64 + " ", "0x0x" + k64, "\xE3\x80\x80" + k64 + "\n"}) {
    auto key = parse_hex32(text);
    ASSERT_TRUE(key) << text << ": " << key.error().render();
    ASSERT_EQ(key->size(), 32u);
    for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ((*key)[i], i);
  }
}

TEST(ParseHex32, ErrorTexts) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Positions count from after a stripped prefix: the 'g' is at index 12 of the text but reported
  // at 10. An upper-case 0X is not stripped, so its X is reported at 1.
  const Case cases[] = {
      {k64.substr(0, 62), "bad file_key length"},
      {k64 + "00", "bad file_key length"},
      {"", "bad file_key length"},
      {"   0x  ", "bad file_key length"},
      {"0x", "bad file_key length"},
      {k64.substr(0, 63), "Odd number of digits"},
      {"0X" + k64, "Invalid character 'X' at position 1"},
      {"0x" + k64.substr(0, 10) + "g" + k64.substr(11), "Invalid character 'g' at position 10"},
      {"00 " + k64.substr(3), "Invalid character ' ' at position 2"},
  };
  for (const auto& c : cases) {
    auto key = parse_hex32(c.text);
    ASSERT_FALSE(key) << c.text;
    EXPECT_EQ(key.error().render(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace zub::secure_fs
