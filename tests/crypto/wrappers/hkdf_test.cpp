/*
 * Checks HKDF-SHA256 against published vectors, a second implementation and its length limits. The
 * vector test compares fixed outputs; where no fixed output is at hand, reference_hkdf rebuilds
 * the same steps from hmac_sha256 and the two results are compared.
 */
#include <gtest/gtest.h>

#include "crypto/hkdf.hpp"
#include "crypto/hmac.hpp"
#include "crypto/wrappers/hex_helpers.hpp"

namespace zub::crypto {
namespace {

using testing::hex;
using testing::repeat;
using testing::unhex;

// Gives count consecutive byte values starting at first: range(0xf0, 10) is f0 to f9. The cast
// wraps past 0xff to 0.
Bytes range(std::uint8_t first, std::size_t count) {
  Bytes out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

TEST(Hkdf, Rfc5869Sha256Cases) {
  struct Case {
    const char* name;
    Bytes ikm, salt, info;
    std::size_t length;
    std::string okm;
  };
  // The lengths do not divide by the 32-byte hash size: 42 takes two blocks and 82 takes three, so
  // the cut of the last block is tested too.
  const Case cases[] = {
      {"basic", repeat(0x0b, 22), range(0x00, 13), range(0xf0, 10), 42,
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"longer inputs and outputs", range(0x00, 80), range(0x60, 80), range(0xb0, 80), 82,
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e"
       "590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {"no salt, no info", repeat(0x0b, 22), {}, {}, 42,
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    auto okm = hkdf_sha256(c.ikm, c.salt, c.info, c.length);
    ASSERT_TRUE(okm.has_value()) << c.name << ": " << okm.error().render();
    EXPECT_EQ(hex(*okm), c.okm) << c.name;
  }
  // "No salt" is the same as a salt of 32 zero bytes.
  EXPECT_EQ(hex(*hkdf_sha256_no_salt(repeat(0x0b, 22), {}, 42)), cases[2].okm);
  // HMAC pads a short key with zeros, so an empty salt and 32 zero bytes yield the same result.
  // The index ties this to the third table row.
  EXPECT_EQ(hex(*hkdf_sha256(repeat(0x0b, 22), Bytes(32, 0), {}, 42)), cases[2].okm);
}

// Textbook HKDF on top of HMAC, to check the library's handling of long labels and long outputs.
Bytes reference_hkdf(ByteView ikm, ByteView salt, ByteView info, std::size_t length) {
  // Extract step: the salt is the HMAC key and the input key material is the data.
  const auto prk = hmac_sha256(salt, ikm);
  Bytes out, block;
  // Each round hashes the previous block, info and a counter starting at 1; the first round has no
  // previous block. The one-byte counter allows 255 rounds, 255 * 32 = 8160 bytes, so length must
  // not exceed that.
  for (std::uint8_t counter = 1; out.size() < length; ++counter) {
    Bytes input = block;
    input.insert(input.end(), info.begin(), info.end());
    input.push_back(counter);
    const auto t = hmac_sha256(prk, input);
    block.assign(t.begin(), t.end());
    out.insert(out.end(), block.begin(), block.end());
  }
  out.resize(length);
  return out;
}

TEST(Hkdf, TwoKibInfoAndTheLongestOutput) {
  Bytes info(2048);
  // A period of 251 does not line up with the 64-byte hash blocks, so swapped or repeated chunks
  // of info would change the result.
  for (std::size_t i = 0; i < info.size(); ++i) info[i] = static_cast<std::uint8_t>(i % 251);
  const std::string ikm_text = "key material";
  const Bytes ikm(ikm_text.begin(), ikm_text.end());
  auto okm = hkdf_sha256(ikm, as_bytes("salt"), info, kHkdfSha256MaxOutput);
  ASSERT_TRUE(okm.has_value()) << okm.error().render();
  EXPECT_EQ(hex(*okm), hex(reference_hkdf(ikm, as_bytes("salt"), info, kHkdfSha256MaxOutput)));
}

TEST(Hkdf, OutputLengthOutOfRange) {
  EXPECT_EQ(hkdf_sha256(as_bytes("k"), {}, {}, 0).error().render(),
            "HKDF-SHA256 output length 0 is out of range 1..8160");
  EXPECT_EQ(hkdf_sha256(as_bytes("k"), {}, {}, 8161).error().render(),
            "HKDF-SHA256 output length 8161 is out of range 1..8160");
  // This form takes no length argument; the 9000-byte buffer itself asks for more than 8160.
  Bytes out(9000, 0xee);
  EXPECT_FALSE(hkdf_sha256_into(as_bytes("k"), {}, {}, out).has_value());
}

}  // namespace
}  // namespace zub::crypto
