/*
 * Checks base58 encoding and decoding in two parallel forms, plain and secret, which must agree on
 * the same inputs. Fixed text pairs pin the alphabet and the leading-zero rule, while generated
 * round trips show only that encoder and decoder undo each other. Both decoders take a bound
 * counted in bytes of output, and their result is tested before it is read, because a refusal
 * carries an error to render instead of bytes.
 */
#include <gtest/gtest.h>

#include "codec/base58.hpp"
#include "codec/hex.hpp"

namespace zub::codec {
namespace {

// The result is unwrapped without a check, so pass only literals known to be good hex.
Bytes from_hex(std::string_view h) { return hex_decode(h).value(); }

TEST(Base58, KnownVectors) {
  struct Case {
    std::string_view hex, text;
  };
  // Worked row: 0x61 is 97 = 1 * 58 + 39, and digits 1 and 39 are written "2" and "g". A leading
  // zero byte becomes one "1", so ten zero bytes give ten of them. The hex is also compared with
  // hex_encode output, so new rows need lower-case digits.
  const Case cases[] = {
      {"", ""},
      {"61", "2g"},
      {"626262", "a3gV"},
      {"636363", "aPEr"},
      {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
      {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
      {"516b6fcd0f", "ABnLTmg"},
      {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
      {"572e4794", "3EFU7m"},
      {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
      {"10c8511e", "Rt5zm"},
      {"00000000000000000000", "1111111111"},
      {"000111d38e5fc9071ffcd20b4a763cc9ae4f252bb4e48fd66a835e252ada93ff480d6dd43dc62a641155a5",
       "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"},
  };
  for (const Case& c : cases) {
    const Bytes bytes = from_hex(c.hex);
    EXPECT_EQ(base58_encode(bytes), c.text);
    EXPECT_EQ(base58_encode_secret(bytes).text(), c.text);
    auto d = base58_decode(c.text, 256);
    // ASSERT leaves the test at once, so the dereference below never meets a failed result. The
    // streamed message is evaluated only on failure, when there is an error to render.
    ASSERT_TRUE(d) << c.text << ": " << d.error().render();
    EXPECT_EQ(hex_encode(*d), c.hex);
    auto s = base58_decode_secret(c.text, 256);
    ASSERT_TRUE(s);
    EXPECT_EQ(hex_encode(s->view()), c.hex);
  }
}

// Comparing with a fixed text catches an encoder and decoder that are wrong in the same way, which
// a round trip would miss. The bound of 256 equals the decoded size, so this also shows that the
// bound is inclusive.
TEST(Base58, EveryByteValue) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  const std::string text =
      "1cWB5HCBdLjAuqGGReWE3R3CguuwSjw6RHn39s2yuDRTS5NsBgNiFpWgAnEx6VQi8csexkgYw3mdYrMHr8x9i7aEwP8kZ7vc"
      "cXWqKDvGv3u1GxFKPuAkn8JCPPGDMf3vMMnbzm6Nh9zh1gcNsMvH3ZNLmP5fSG6DGbbi2tuwMWPthr4boWwCxf7ewSgNQe"
      "acyozhKDDQQ1qL5fQFUW52QKUZDZ5fw3KXNQJMcNTcaB723LchjeKun7MuGW5qyCBZYzA1KjofN1gYBV3NqyhQJ3Ns746G"
      "Nuf9N2pQPmHz4xpnSrrfCvy6TVVz5d4PdrjeshsWQwpZsZGzvbdAdN8MKV5QsBDY";
  EXPECT_EQ(base58_encode(all), text);
  auto d = base58_decode(text, 256);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, all);
}

TEST(Base58, ErrorTexts) {
  struct Case {
    std::string_view text, error;
  };
  const Case cases[] = {
      {"0", "provided string contained invalid character '0' at byte 0"},
      {"abO", "provided string contained invalid character 'O' at byte 2"},
      {"1I", "provided string contained invalid character 'I' at byte 1"},
      {"l", "provided string contained invalid character 'l' at byte 0"},
      {"ab c", "provided string contained invalid character ' ' at byte 2"},
      {"ab\n", "provided string contained invalid character '\\n' at byte 2"},
      {"a\xc3\xa9", "provided string contained non-ascii character starting at byte 1"},
  };
  for (const Case& c : cases) {
    auto r = base58_decode(c.text, 256);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().render(), c.error);
    EXPECT_FALSE(base58_decode_secret(c.text, 256));
  }
}

TEST(Base58, RoundTripsWithLeadingZeros) {
  for (std::size_t zeros = 0; zeros < 4; ++zeros) {
    for (std::size_t n = 0; n < 70; ++n) {
      Bytes data(zeros, 0);
      // For i = 0 the byte is n itself, which is 1 to 69 here and so never zero; the data
      // therefore starts with exactly the chosen number of zero bytes.
      for (std::size_t i = 0; i < n; ++i) data.push_back(static_cast<std::uint8_t>(i * 97 + n));
      const std::string text = base58_encode(data);
      auto d = base58_decode(text, 256);
      ASSERT_TRUE(d);
      EXPECT_EQ(*d, data) << text;
    }
  }
}

// The bound is what a field can hold: its longest encodings still decode, a longer text is refused,
// and two megabytes of text are turned away by their length.
TEST(Base58, RefusesTextLongerThanTheBound) {
  const std::string ones_32(32, '1');                            // 32 zero bytes
  const std::string max_32 = base58_encode(Bytes(32, 0xff));      // the largest 32-byte value
  const std::string over_32 = base58_encode(Bytes(33, 0xff));
  const std::string huge(2 << 20, 'z');
  struct Case {
    std::string_view text;
    std::size_t bound;
    std::string_view error;  // empty: decodes
  };
  // A 32-byte field can need 32 characters (all zeros) or 44 (all 0xff), so the bound cannot be
  // compared with the text length directly. 33 bytes of 0xff take 46 characters, which is past
  // what 32 bytes can produce.
  const Case cases[] = {
      {ones_32, 32, ""},
      {max_32, 32, ""},
      {"", 0, ""},
      {"zz", 0, "provided string is too long: 2 characters, at most 0 bytes expected"},
      {over_32, 32, "provided string is too long: 46 characters, at most 32 bytes expected"},
      {huge, 64, "provided string is too long: 2097152 characters, at most 64 bytes expected"},
      {huge, 1 << 20, "provided string is too long: 2097152 characters, at most 1048576 bytes expected"},
  };
  for (const Case& c : cases) {
    auto plain = base58_decode(c.text, c.bound);
    auto secret = base58_decode_secret(c.text, c.bound);
    if (c.error.empty()) {
      ASSERT_TRUE(plain) << c.text << ": " << plain.error().render();
      EXPECT_TRUE(secret);
    } else {
      // The text is cut so that a failure on the two-megabyte row does not flood the log.
      ASSERT_FALSE(plain) << c.text.substr(0, 50);
      EXPECT_EQ(plain.error().render(), c.error);
      ASSERT_FALSE(secret);
      EXPECT_EQ(secret.error().render(), c.error);
    }
  }
}

// Bytes of 0xff form the largest value of a given length and so its longest text; zero bytes give
// one character each. Only an upper limit is checked, so base58_max_chars may be larger than
// needed but not smaller.
TEST(Base58, BoundCoversEveryEncodingOfThatManyBytes) {
  for (std::size_t n = 0; n < 200; ++n) {
    EXPECT_LE(base58_encode(Bytes(n, 0xff)).size(), base58_max_chars(n)) << n;
    EXPECT_LE(base58_encode(Bytes(n, 0)).size(), base58_max_chars(n)) << n;
  }
}

}  // namespace
}  // namespace zub::codec
