/*
 * Checks hex encoding in both cases, decoding into plain bytes, a secret holder and a fixed array,
 * and the helpers is_hex and hex_fits. Each decoder returns a result that must be tested for
 * success before its value or error is read. Failures are compared by their exact rendered text,
 * so rewording a codec message breaks a test here.
 */
#include <gtest/gtest.h>

#include <array>

#include "codec/hex.hpp"

namespace zub::codec {
namespace {

TEST(Hex, EncodesLowerCase) {
  const Bytes bytes{0x00, 0x01, 0xab, 0xcd, 0xef, 0xff};
  EXPECT_EQ(hex_encode(bytes), "0001abcdefff");
  EXPECT_EQ(hex_encode_upper(bytes), "0001ABCDEFFF");
  EXPECT_EQ(hex_encode({}), "");
}

TEST(Hex, DecodesEitherCase) {
  auto r = hex_decode("00aBcDeF");
  ASSERT_TRUE(r) << r.error().render();
  EXPECT_EQ(*r, (Bytes{0x00, 0xab, 0xcd, 0xef}));
  auto empty = hex_decode("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// Length is judged first, then the first bad character is reported at its zero-based byte
// position: "ab cd " has six characters, so it passes the length check and fails at the blank in
// position 2.
TEST(Hex, ErrorTexts) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {"abc", "Odd number of digits"},
      // Odd length wins over a bad character.
      {"zzz", "Odd number of digits"},
      {"0Xaa", "Invalid character 'X' at position 1"},
      {"abcg", "Invalid character 'g' at position 3"},
      {"ab cd ", "Invalid character ' ' at position 2"},
      {"00\r\n", "Invalid character '\\r' at position 2"},
      {"0\t", "Invalid character '\\t' at position 1"},
      {std::string_view("\0a", 2), "Invalid character '\\0' at position 0"},
      {"'a", "Invalid character '\\'' at position 0"},
      {"\\a", "Invalid character '\\\\' at position 0"},
      {"\"a", "Invalid character '\"' at position 0"},
      {"\x1b" "a", "Invalid character '\\u{1b}' at position 0"},
      {"\x7f" "a", "Invalid character '\\u{7f}' at position 0"},
      // Bytes count, not characters: the lead byte of "é" shows as the Latin-1 character.
      {"aa\xc3\xa9", "Invalid character '\xc3\x83' at position 2"},
      {"\xc2\xa0", "Invalid character '\xc3\x82' at position 0"},
      // A lone no-break space byte is a non-printable Latin-1 character.
      {"\xa0" "a", "Invalid character '\\u{a0}' at position 0"},
  };
  for (const Case& c : cases) {
    auto r = hex_decode(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().render(), c.error) << c.text;
    // The secret decoder must give the same words as the plain one, so one table serves both.
    auto s = hex_decode_secret(c.text);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().render(), c.error);
  }
}

TEST(Hex, SecretAndFixedSize) {
  auto s = hex_decode_secret("deadBEEF");
  ASSERT_TRUE(s);
  EXPECT_EQ(hex_encode(s->view()), "deadbeef");

  // The first call leaves 1, 2, 3, 4 here, so the zeros after the failed call prove a wipe and not
  // an untouched array.
  std::array<std::uint8_t, 4> out{};
  ASSERT_TRUE(hex_decode_into("01020304", out));
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  // The error counts decoded bytes, not digits: "0102" is length 2.
  auto wrong = hex_decode_into("0102", out);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().render(), "invalid length 2, expected 4 bytes");
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{}));  // wiped on failure
  EXPECT_TRUE(is_hex("aF09"));
  EXPECT_FALSE(is_hex("aF0"));
  EXPECT_FALSE(is_hex("0x00"));
}

TEST(Hex, RoundTripsEveryByte) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  auto r = hex_decode(hex_encode(all));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, all);
}

// Half the digits, rounded down, must not exceed the field's bytes: 65 / 2 = 32 fits 32, but 66 /
// 2 = 33 does not.
TEST(Hex, FitsTheDigitsOfTheField) {
  struct Case {
    std::size_t digits, bytes;
    bool fits;
  };
  const Case cases[] = {{0, 0, true}, {1, 0, true}, {2, 0, false}, {64, 32, true}, {65, 32, true},
                        {66, 32, false}, {200000, 32, false}};
  for (const Case& c : cases)
    EXPECT_EQ(hex_fits(std::string(c.digits, 'a'), c.bytes), c.fits) << c.digits << " " << c.bytes;
}

}  // namespace
}  // namespace zub::codec
