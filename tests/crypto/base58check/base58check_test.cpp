/*
 * Checks Base58Check encoding and decoding against fixed pairs of hex payload and text, through
 * both the plain functions and the ones for secrets, which must agree. Further tests cover round
 * trips of generated payloads and the errors for damaged, short or foreign text.
 */
#include <gtest/gtest.h>

#include "codec/hex.hpp"
#include "crypto/base58check.hpp"

namespace zub::crypto {
namespace {

using codec::hex_encode;

Bytes from_hex(std::string_view hex) { return codec::hex_decode(hex).value(); }

TEST(Base58Check, KnownVectorsAndChecksum) {
  struct Case {
    std::string_view hex, text;
  };
  // The empty payload still gives text, because the four checksum bytes are encoded even when
  // nothing stands before them.
  const Case cases[] = {
      {"", "3QJmnh"},
      {"80", "FXjQL6s"},
      {"00eb15231dfceb60925886b67d065299925915aeb1", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJED9L"},
      // The private key example of the wallet import format.
      {"800c28fca386c7a227600b2fe50b7cae11ec86d3bf1fbe471be89827e19d72aa1d",
       "5HueCGU8rMjxEXxiPuD5BDku4MkFqeZyd4dZ1jvhTVqvbTLvyTJ"},
  };
  for (const Case& c : cases) {
    const Bytes payload = from_hex(c.hex);
    EXPECT_EQ(base58check_encode(payload), c.text);
    EXPECT_EQ(base58check_encode_secret(payload).text(), c.text);
    auto d = base58check_decode(c.text, 64);
    ASSERT_TRUE(d) << d.error().render();
    EXPECT_EQ(hex_encode(*d), c.hex);
    auto s = base58check_decode_secret(c.text, 64);
    ASSERT_TRUE(s);
    EXPECT_EQ(hex_encode(s->view()), c.hex);
  }
  // Two characters swapped: still base58, but the checksum no longer matches.
  auto swapped = base58check_decode("1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L", 64);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().render(), "invalid base58check checksum");
  // "2g" is valid base58 for the single byte 0x61, fewer than the four bytes a checksum takes, so
  // the length error comes before any checksum comparison.
  auto short_text = base58check_decode("2g", 64);
  ASSERT_FALSE(short_text);
  EXPECT_EQ(short_text.error().render(), "base58check text too short");
  EXPECT_FALSE(base58check_decode("", 64));
}

TEST(Base58Check, RoundTripsWithLeadingZeros) {
  for (std::size_t zeros = 0; zeros < 4; ++zeros) {
    for (std::size_t n = 0; n < 40; ++n) {
      Bytes data(zeros, 0);
      // The first byte added is n itself, which is not zero, so the payload begins with exactly
      // `zeros` zero bytes. Base58 writes each of those as a leading '1', since they add nothing
      // to the number's value.
      for (std::size_t i = 0; i < n; ++i) data.push_back(static_cast<std::uint8_t>(i * 97 + n));
      auto c = base58check_decode(base58check_encode(data), 64);
      ASSERT_TRUE(c);
      EXPECT_EQ(*c, data);
    }
  }
}

TEST(Base58Check, RefusesWhatBase58Refuses) {
  // The base58 alphabet leaves out the capital O, and it has no characters outside ASCII.
  EXPECT_FALSE(base58check_decode("abO", 64));
  EXPECT_FALSE(base58check_decode("a\xc3\xa9", 64));
}

}  // namespace
}  // namespace zub::crypto
