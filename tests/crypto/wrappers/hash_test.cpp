/*
 * Checks SHA-256, SHA-512, HMAC, RIPEMD-160, BLAKE2b and PBKDF2 against fixed expected values.
 * Each known-answer test walks a table of inputs, calls the function and compares the output as
 * hex text, so a mismatch prints two readable digests. BLAKE2b and PBKDF2 return a result that may
 * hold an error, which their table loops check before reading the bytes. Further checks cover
 * piecewise SHA-256 input and the limits on lengths and iteration counts. The tests share no state
 * and can run in any order.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "crypto/blake2b.hpp"
#include "crypto/hmac.hpp"
#include "crypto/pbkdf2.hpp"
#include "crypto/ripemd160.hpp"
#include "crypto/sha2.hpp"
#include "crypto/wrappers/hex_helpers.hpp"

namespace zub::crypto {
namespace {

using testing::hex;
using testing::repeat;
using testing::unhex;

// One message with its expected digests, written as hex() prints them: 64 characters for SHA-256
// and 128 for SHA-512.
struct DigestCase {
  std::string message;
  std::string sha256;
  std::string sha512;
};

TEST(Sha2, KnownAnswers) {
  // The 56-byte message tests padding. SHA-256 adds a marker byte and an 8-byte length, and 56 + 1
  // + 8 = 65 spills into a second 64-byte block. SHA-512 needs 56 + 1 + 16 = 73 bytes, which fit
  // in one 128-byte block.
  const DigestCase cases[] = {
      {"",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
       "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {"abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
       "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c335"
       "96fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(sha256(as_bytes(c.message))), c.sha256) << c.message;
    EXPECT_EQ(hex(sha512(as_bytes(c.message))), c.sha512) << c.message;
  }
}

TEST(Sha2, IncrementalMatchesOneShotAcrossOddPieceSizesAndRestarts) {
  const std::string million(1000000, 'a');
  Sha256 hasher;
  // Pieces that straddle the 64-byte block boundary in every possible way.
  std::size_t at = 0;
  // Piece sizes run 1, 2, ... 131 and then start again at 1, since 131 % 131 + 1 = 1. One round
  // adds up to 8646 bytes, which is 6 more than a multiple of 64, so the next round meets the
  // block boundaries at shifted places.
  for (std::size_t piece = 1; at < million.size(); piece = piece % 131 + 1) {
    // The last piece is cut to what is left, so exactly one million bytes are hashed.
    const std::size_t n = std::min(piece, million.size() - at);
    hasher.update(as_bytes(std::string_view(million).substr(at, n)));
    at += n;
  }
  EXPECT_EQ(hex(hasher.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // finish() starts over: the next digest covers only what comes after it.
  hasher.update(as_bytes("abc"));
  EXPECT_EQ(hasher.finish(), sha256(as_bytes("abc")));
  // The move happens after finish(), so the new object must take over a freshly started state:
  // finishing it with no input has to give the digest of the empty message.
  Sha256 moved = std::move(hasher);
  EXPECT_EQ(moved.finish(), sha256({}));
}

// The key is held as bytes because several keys are runs of one byte value, not text; name labels
// the row when a check fails.
struct HmacCase {
  const char* name;
  Bytes key;
  std::string data;
  std::string sha256;
  std::string sha512;
};

TEST(Hmac, Rfc4231AndEmptyKey) {
  // Key sizes pick the path through HMAC. The 4-byte and 20-byte keys are padded with zeros to the
  // block size. The 131-byte key exceeds both the 64-byte block of SHA-256 and the 128-byte block
  // of SHA-512, so it is hashed first in both variants. The empty key becomes a block of zeros.
  const HmacCase cases[] = {
      {"case 1", repeat(0x0b, 20), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
       "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
      {"case 2", Bytes{'J', 'e', 'f', 'e'}, "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
       "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
      {"case 6 (key longer than a block)", repeat(0xaa, 131),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
       "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
      {"empty key and data", Bytes{}, "",
       "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad",
       "b936cee86c9f87aa5d3c6f2e84cb5a4239a5fe50480a6ec66b70ab5b1f4ac673"
       "0c6c515421b327ec1d69402e53dfb49ad7381eb067b338fd7b0cb22247225d47"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(hmac_sha256(c.key, as_bytes(c.data))), c.sha256) << c.name;
    EXPECT_EQ(hex(hmac_sha512(c.key, as_bytes(c.data))), c.sha512) << c.name;
  }
}

TEST(Ripemd160, KnownAnswers) {
  // The 80-digit message is longer than the 64-byte block, so it covers the step from one block to
  // the next, which the shorter rows cannot reach.
  const std::pair<std::string, std::string> cases[] = {
      {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
      {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
      {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
      {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
  };
  for (const auto& [message, digest] : cases)
    EXPECT_EQ(hex(ripemd160(as_bytes(message))), digest) << message;
}

TEST(Blake2b, KnownAnswersAtSeveralLengthsWithAndWithoutKey) {
  Bytes key(64);
  // Fills the key with 0, 1, 2 ... 63, the key that the last table row's digest was computed with;
  // another pattern would not match it.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  struct Case {
    std::string message;
    Bytes key;
    std::size_t length;
    std::string digest;
  };
  // An empty key means plain hashing. The rows vary the output length as well as the key, since
  // BLAKE2b mixes both into its starting state.
  const Case cases[] = {
      {"abc", {}, 64,
       "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
       "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
      {"", {}, 32, "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
      {"", key, 64,
       "10ebb67700b1868efb4417987acf4690ae9d972fb7a590c2f02871799aaa4786"
       "b5e996e8f0f4eb981fc214b005f42d2ff4233499391653df7aefcbc13fc51568"},
  };
  for (const auto& c : cases) {
    auto digest = blake2b(as_bytes(c.message), c.length, c.key);
    // ASSERT leaves the test on an error, so the next line never reads a digest that is not there.
    ASSERT_TRUE(digest.has_value()) << digest.error().render();
    EXPECT_EQ(hex(*digest), c.digest);
  }
  // The output length is a parameter of the hash, not a truncation.
  EXPECT_NE(hex(*blake2b(as_bytes("abc"), 32)), hex(*blake2b(as_bytes("abc"), 64)).substr(0, 64));
}

TEST(Blake2b, RejectsLengthsOutsideTheLibraryRange) {
  // 15 and 65 lie one step outside each end of the range, and the exact text is compared so that
  // the message keeps naming the length and the limits.
  EXPECT_EQ(blake2b({}, 15).error().render(), "BLAKE2b output length 15 is out of range 16..64");
  EXPECT_EQ(blake2b({}, 65).error().render(), "BLAKE2b output length 65 is out of range 16..64");
  // The key has the same range as the output, but an empty key is accepted as no key: the table
  // above passes one and expects a digest. So 15 bytes fail where 0 bytes do not.
  EXPECT_EQ(blake2b({}, 32, repeat(1, 15)).error().render(),
            "BLAKE2b key length 15 is out of range 16..64");
  EXPECT_TRUE(blake2b({}, 16, repeat(1, 16)).has_value());
}

TEST(Pbkdf2, HmacSha512KnownAnswers) {
  struct Case {
    std::string password, salt;
    std::uint32_t iterations;
    std::size_t length;
    std::string key;
  };
  // Each row asks for 64 bytes, the size of one HMAC-SHA512 output, so a single PBKDF2 block is
  // derived. With 1 iteration the key is the first HMAC output itself; with 2, the second output
  // is XORed into it, which tests the chaining.
  const Case cases[] = {
      {"password", "salt", 1, 64,
       "867f70cf1ade02cff3752599a3a53dc4af34c7a669815ae5d513554e1c8cf252"
       "c02d470a285a0501bad999bfe943c08f050235d7d68b1da55e63f73b60a57fce"},
      {"password", "salt", 2, 64,
       "e1d9c16aa681708a45f5c7c4e215ceb66e011a2e9f0040713f18aefdb866d53c"
       "f76cab2868a39b9f7840edce4fef5a82be67335c77a6068e04112754f27ccf4e"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 64,
       "8c0511f4c6e597c6ac6315d8f0362e225f3c501495ba23b868c005174dc4ee71"
       "115b59f9e60cd9532fa33e0f75aefe30225c583a186cd82bd4daea9724a3d3b8"},
  };
  for (const auto& c : cases) {
    auto key = pbkdf2_hmac_sha512(as_bytes(c.password), as_bytes(c.salt), c.iterations, c.length);
    ASSERT_TRUE(key.has_value()) << key.error().render();
    EXPECT_EQ(hex(*key), c.key) << c.iterations;
  }
  // Zero iterations and a zero output length must come back as errors, not as an empty or
  // underived key.
  EXPECT_FALSE(pbkdf2_hmac_sha512(as_bytes("p"), as_bytes("s"), 0, 64).has_value());
  EXPECT_FALSE(pbkdf2_hmac_sha512(as_bytes("p"), as_bytes("s"), 1, 0).has_value());
}

}  // namespace
}  // namespace zub::crypto
