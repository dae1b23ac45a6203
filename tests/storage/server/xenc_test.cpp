/*
 * Checks xenc_seal and xenc_open against the byte layout from both sides: a sealed file is taken
 * apart with the bare AEAD calls, and a file put together with those calls is given to xenc_open.
 * The storage key wraps a 32-byte file key and the file key seals the data, both under a nonce
 * stored in front of the ciphertext. Further tests hold that nonces are fresh and that altered,
 * shortened or wrongly keyed bytes are refused.
 */
#include <gtest/gtest.h>

#include <array>

#include "crypto/aead.hpp"
#include "storage/server/xenc.hpp"

namespace zub::storage {
namespace {

std::array<std::uint8_t, 32> key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> k{};
  k.fill(fill);
  return k;
}

Bytes xenc_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(Xenc, SealedLayoutOpensForEverySize) {
  const auto key = key_of(7);
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{100000}}) {
    SCOPED_TRACE(n);
    Bytes plain(n);
    // The cast keeps the low byte, so i = 9 gives 279 - 256 = 23; 31 is odd, so the pattern
    // repeats only after 256 bytes.
    for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<std::uint8_t>(i * 31);
    auto sealed = xenc_seal(key, plain);
    ASSERT_TRUE(sealed) << sealed.error().render();
    // 93 = 4 magic + 1 version + 12 nonce + 48 wrapped key (32 + 16 tag) + 12 nonce + 16 data tag.
    // The subspans below rely on this size, hence ASSERT.
    ASSERT_EQ(sealed->size(), n + 93);
    EXPECT_EQ(as_text(ByteView(*sealed).first(4)), "XENC");
    EXPECT_EQ((*sealed)[4], 1);
    // The file key at 17..64 is a 32-byte message under the storage key and the nonce at 5..16.
    auto file_key = crypto::chacha20poly1305_open(key, ByteView(*sealed).subspan(5, 12), {},
                                                  ByteView(*sealed).subspan(17, 48));
    ASSERT_TRUE(file_key);
    ASSERT_EQ(file_key->size(), 32u);
    // ... and the data from 77 on opens under that key and the nonce at 65..76.
    auto data = crypto::chacha20poly1305_open(file_key->view(), ByteView(*sealed).subspan(65, 12),
                                              {}, ByteView(*sealed).subspan(77));
    ASSERT_TRUE(data);
    EXPECT_TRUE(std::ranges::equal(data->view(), plain));
    auto opened = xenc_open(key, *sealed);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(std::ranges::equal(opened->view(), plain));
  }
}

TEST(Xenc, AFileBuiltByHandOpens) {
  // Built from the layout alone, with fixed keys and nonces.
  const auto key = key_of(1);
  const auto file_key = key_of(2);
  const std::array<std::uint8_t, 12> n1{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // The reverse of n1, so a reader that mixed up the two nonces could not open the file.
  const std::array<std::uint8_t, 12> n2{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  Bytes file = xenc_bytes("XENC");
  file.push_back(1);
  file.insert(file.end(), n1.begin(), n1.end());
  auto wrapped = crypto::chacha20poly1305_seal(key, n1, {}, file_key).value();
  file.insert(file.end(), wrapped.begin(), wrapped.end());
  file.insert(file.end(), n2.begin(), n2.end());
  auto data = crypto::chacha20poly1305_seal(file_key, n2, {}, xenc_bytes("hello xenc")).value();
  file.insert(file.end(), data.begin(), data.end());
  auto opened = xenc_open(key, file);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->text(), "hello xenc");
}

TEST(Xenc, TwoSealsOfTheSameBytesDiffer) {
  const auto key = key_of(3);
  auto a = xenc_seal(key, xenc_bytes("same")).value();
  auto b = xenc_seal(key, xenc_bytes("same")).value();
  EXPECT_NE(a, b);
  // a != b would hold with one fresh nonce alone, so the two are compared separately.
  EXPECT_FALSE(std::equal(a.begin() + 5, a.begin() + 17, b.begin() + 5));   // wrap nonce
  EXPECT_FALSE(std::equal(a.begin() + 65, a.begin() + 77, b.begin() + 65));  // data nonce
}

TEST(Xenc, NothingOpensThatWasNotSealedUnderThisKey) {
  const auto key = key_of(4);
  const Bytes good = xenc_seal(key, xenc_bytes("abc")).value();
  ASSERT_TRUE(xenc_open(key, good));
  // Every single bit changed anywhere in the file.
  for (std::size_t bit = 0; bit < good.size() * 8; ++bit) {
    Bytes bad = good;
    // Bit 13, for example, is bit 5 of byte 1.
    bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(xenc_open(key, bad)) << "bit " << bit;
  }
  // The AEAD calls above pass no associated data, so no tag covers the version byte; it has to be
  // checked by itself.
  Bytes version2 = good;
  version2[4] = 2;
  Bytes short92(good.begin(), good.begin() + 92);
  // At 95 bytes this is still above the 93-byte minimum, so the length alone does not rule it out.
  Bytes truncated(good.begin(), good.end() - 1);
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint8_t key_fill;
  } cases[] = {
      {"92 bytes", short92, 4},
      {"one byte short", truncated, 4},
      {"version 2", version2, 4},
      {"another key", good, 5},
      {"empty", Bytes{}, 4},
  };
  for (const auto& c : cases) EXPECT_FALSE(xenc_open(key_of(c.key_fill), c.bytes)) << c.what;
  // The smallest valid file: an empty plaintext.
  const Bytes empty = xenc_seal(key, {}).value();
  ASSERT_EQ(empty.size(), 93u);
  auto opened = xenc_open(key, empty);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
}

}  // namespace
}  // namespace zub::storage
