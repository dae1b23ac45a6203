// Signing and verification behaviour: determinism and hedging, rejection of altered or
// malformed inputs, the pure form's domain separation and the unique hint encoding.

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/mldsa65.hpp"
#include "crypto/mldsa65_internal.hpp"
#include "mldsa65_support.hpp"

namespace zub::crypto::mldsa65 {
namespace {

using testing::fixed_seed;
using testing::zero_rnd;

// The hint area is the tail of the signature, so its offset is counted back from the end.
constexpr std::size_t kHintOffset = kSignatureSize - detail::kHintBytes;
constexpr std::size_t kOmega = detail::kOmega;
constexpr std::size_t kK = detail::kK;

Bytes bytes_of(std::string_view text) {
  const ByteView view = as_bytes(text);
  return Bytes(view.begin(), view.end());
}

// Gives each test a fresh key pair from a fixed seed, and a signature over a short message with an
// empty context and zero randomness. The member initialisers run before SetUp, so the keys and
// message are ready when it signs. A fatal failure in SetUp keeps the test body from running, so
// the tests can rely on sig_ being a signature that verifies.
class Mldsa65Signing : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = sign(keys_.secret_key, message_, {}, zero_rnd());
    ASSERT_TRUE(s.has_value()) << s.error().render();
    sig_ = std::move(*s);
    ASSERT_TRUE(verify(keys_.public_key, message_, sig_, {}));
  }

  KeyPair keys_ = keygen(fixed_seed(42));
  Bytes message_ = bytes_of("transfer 10 to account 7");
  Bytes sig_;
};

TEST_F(Mldsa65Signing, ZeroRndIsDeterministicAndOtherRndHedges) {
  auto again = sign(keys_.secret_key, message_, {}, zero_rnd());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, sig_);

  Bytes rnd(kRandomSize, 0);
  // One changed bit in the last randomness byte must be enough to change the signature.
  // Verification takes no randomness, so both signatures pass under the same key.
  rnd[31] = 1;
  auto hedged = sign(keys_.secret_key, message_, {}, rnd);
  ASSERT_TRUE(hedged.has_value());
  EXPECT_NE(*hedged, sig_);
  EXPECT_TRUE(verify(keys_.public_key, message_, *hedged, {}));
}

TEST_F(Mldsa65Signing, EveryFlippedSignatureBitSampledIsRejected) {
  // One bit in every fifth byte covers the challenge, each z polynomial and the hint area.
  for (std::size_t byte = 0; byte < kSignatureSize; byte += 5) {
    Bytes bad = sig_;
    // The step of 5 shares no factor with 8, so the flipped bit runs through positions 0, 5, 2, 7,
    // 4, 1, 6, 3 and then repeats.
    bad[byte] ^= static_cast<std::uint8_t>(1u << (byte % 8));
    EXPECT_FALSE(verify(keys_.public_key, message_, bad, {})) << "byte " << byte;
  }
}

TEST_F(Mldsa65Signing, FlippedPublicKeyOrMessageBitsAreRejected) {
  // Bytes 31 and 32 stand on either side of the border between the 32-byte rho and the packed t1;
  // the others reach both ends and the middle of t1.
  for (const std::size_t byte : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{1000},
                                 kPublicKeySize - 1}) {
    Bytes bad = keys_.public_key;
    bad[byte] ^= 0x01;
    EXPECT_FALSE(verify(bad, message_, sig_, {})) << "byte " << byte;
  }
  Bytes other = message_;
  other.back() ^= 0x80;
  EXPECT_FALSE(verify(keys_.public_key, other, sig_, {}));
  EXPECT_FALSE(verify(keys_.public_key, {}, sig_, {}));
}

TEST_F(Mldsa65Signing, WrongLengthsAreRefused) {
  // Takes its buffer by value, so the fixture's key and signature keep their length. Growing
  // appends zero bytes.
  const auto resized = [](Bytes b, std::size_t n) {
    b.resize(n);
    return b;
  };
  for (const std::size_t n : {std::size_t{0}, kPublicKeySize - 1, kPublicKeySize + 1})
    EXPECT_FALSE(verify(resized(keys_.public_key, n), message_, sig_, {})) << n;
  for (const std::size_t n : {std::size_t{0}, kSignatureSize - 1, kSignatureSize + 1})
    EXPECT_FALSE(verify(keys_.public_key, message_, resized(sig_, n), {})) << n;
  EXPECT_FALSE(verify_internal(keys_.public_key, message_, resized(sig_, kSignatureSize - 1)));

  // The secret key is held in another type, so its bytes are copied out through the view to get a
  // buffer that can be resized.
  Bytes sk(keys_.secret_key.view().begin(), keys_.secret_key.view().end());
  for (const std::size_t n : {std::size_t{0}, kSecretKeySize - 1, kSecretKeySize + 1}) {
    EXPECT_FALSE(sign(resized(sk, n), message_, {}, zero_rnd()).has_value()) << n;
    EXPECT_FALSE(sign_internal(resized(sk, n), message_, zero_rnd()).has_value()) << n;
  }
  for (const std::size_t n : {std::size_t{0}, std::size_t{31}, std::size_t{33}}) {
    const auto r = sign(keys_.secret_key, message_, {}, Bytes(n, 0));
    // This must be an ASSERT because the next line reads the error, which exists only if signing
    // failed.
    ASSERT_FALSE(r.has_value()) << n;
    EXPECT_EQ(r.error().render(), fmt::format("ML-DSA-65 signing randomness must be 32 bytes, got {}", n));
  }
  EXPECT_EQ(sign(resized(sk, 5), message_, {}, zero_rnd()).error().render(),
            "ML-DSA-65 secret key must be 4032 bytes, got 5");

  // keygen has no error result: a seed of the wrong length, here 31 bytes, shows up as two empty
  // keys.
  const KeyPair none = keygen(Bytes(31, 1));
  EXPECT_TRUE(none.public_key.empty());
  EXPECT_TRUE(none.secret_key.empty());
}

// The context length is signed as a single byte, which is why 255 is the largest length. Signing
// reports a longer context as an error, while verification just returns false.
TEST_F(Mldsa65Signing, ContextIsBoundAndLimitedTo255Bytes) {
  const Bytes ctx255(255, 0xab);
  const Bytes ctx256(256, 0xab);
  auto s = sign(keys_.secret_key, message_, ctx255, zero_rnd());
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE(verify(keys_.public_key, message_, *s, ctx255));
  EXPECT_FALSE(verify(keys_.public_key, message_, *s, {}));
  // An empty context and a context of one zero byte must differ. The fixture signed 00 00 M, while
  // this call checks 00 01 00 M, and the length byte tells them apart.
  EXPECT_FALSE(verify(keys_.public_key, message_, sig_, Bytes{0x00}));

  const auto too_long = sign(keys_.secret_key, message_, ctx256, zero_rnd());
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().render(), "ML-DSA-65 context must be at most 255 bytes, got 256");
  EXPECT_FALSE(verify(keys_.public_key, message_, *s, ctx256));
}

// The pure form signs 0x00 || len(ctx) || ctx || M: a signature made over the bare message
// must not pass as a pure signature, and a pure one is an internal signature over M'.
TEST_F(Mldsa65Signing, PureFormIsSeparatedFromInternal) {
  auto raw = sign_internal(keys_.secret_key, message_, zero_rnd());
  ASSERT_TRUE(raw.has_value());
  EXPECT_TRUE(verify_internal(keys_.public_key, message_, *raw));
  EXPECT_FALSE(verify(keys_.public_key, message_, *raw, {}));

  // The two zero bytes are the pure form's leading byte and the length of an empty context, so
  // this is exactly the message that SetUp signed.
  Bytes message_prime{0x00, 0x00};
  message_prime.insert(message_prime.end(), message_.begin(), message_.end());
  EXPECT_TRUE(verify_internal(keys_.public_key, message_prime, sig_));
  EXPECT_FALSE(verify_internal(keys_.public_key, message_, sig_));
  auto internal = sign_internal(keys_.secret_key, message_prime, zero_rnd());
  ASSERT_TRUE(internal.has_value());
  // Equal bytes can be expected only because both calls use the same key and the same zero
  // randomness.
  EXPECT_EQ(*internal, sig_);
}

// Hint area: positions [0, omega) listing the set coefficients of each polynomial in rising
// order, then k running counts. Only one encoding is valid for each hint vector.
TEST_F(Mldsa65Signing, MalformedHintEncodingsAreRejected) {
  // Points into the fixture's signature, which stays unchanged because the edits below work on
  // copies. The positions and counts read through it therefore hold for every edit.
  const std::uint8_t* hint = sig_.data() + kHintOffset;
  detail::PolyVecK h;
  ASSERT_TRUE(detail::unpack_hint(h, hint));
  std::array<std::uint8_t, detail::kHintBytes> repacked;
  detail::pack_hint(repacked.data(), h);
  EXPECT_TRUE(std::equal(repacked.begin(), repacked.end(), hint));

  // The last running count is the total number of hints. It must be below omega so that b[used]
  // and b[kOmega - 1] fall in the unused positions; with used equal to omega, b[used] would hit
  // the first count instead.
  const std::size_t used = hint[kOmega + kK - 1];
  ASSERT_GT(used, 0u);
  ASSERT_LT(used, kOmega);
  std::size_t pair = kOmega;  // first index i with i and i + 1 in the same polynomial
  // kOmega serves as the "not found" value. The step copies the count of the polynomial just
  // examined into start before moving on, so start is where the next one's positions begin. With
  // counts 1, 1, 4 the first two polynomials hold fewer than two positions, and the third has
  // start 1 and 4 >= 3, so pair becomes 1.
  for (std::size_t poly = 0, start = 0; poly < kK && pair == kOmega; start = hint[kOmega + poly], ++poly) {
    if (hint[kOmega + poly] >= start + 2) pair = start;
  }
  ASSERT_LT(pair, kOmega) << "the fixture signature needs two hints in one polynomial";

  using Edit = std::function<void(std::uint8_t*)>;
  // Each edit breaks one rule of the encoding. Swapping two positions still names the same hint
  // set, so only the order check can refuse it. The falling count is set to used + 1, which is at
  // most omega: with 40 hints the first count becomes 41 and the last stays 40, so the fall itself
  // must be caught, not the upper limit.
  const std::vector<std::pair<std::string, Edit>> edits = {
      {"positions out of order (same set)", [&](std::uint8_t* b) { std::swap(b[pair], b[pair + 1]); }},
      {"repeated position", [&](std::uint8_t* b) { b[pair + 1] = b[pair]; }},
      {"non-zero byte after the last position", [&](std::uint8_t* b) { b[kOmega - 1] = 1; }},
      {"non-zero byte right after the last position", [&](std::uint8_t* b) { b[used] = 0xff; }},
      {"count above omega", [&](std::uint8_t* b) { b[kOmega + kK - 1] = kOmega + 1; }},
      {"count falls", [&](std::uint8_t* b) { b[kOmega] = static_cast<std::uint8_t>(used + 1); }},
  };
  for (const auto& [name, edit] : edits) {
    Bytes bad = sig_;
    edit(bad.data() + kHintOffset);
    // The decoder is checked by itself as well as through verify, since verify could also return
    // false for a reason other than the encoding.
    EXPECT_FALSE(detail::unpack_hint(h, bad.data() + kHintOffset)) << name;
    EXPECT_FALSE(verify(keys_.public_key, message_, bad, {})) << name;
  }
}

// Signs with a non-empty context under one key and checks that the same message, signature and
// context fail under the other, so the key is the only difference.
TEST(Mldsa65Keys, DifferentSeedsGiveDifferentKeysAndSignaturesDoNotCross) {
  const KeyPair a = keygen(fixed_seed(1));
  const KeyPair b = keygen(fixed_seed(2));
  EXPECT_NE(a.public_key, b.public_key);
  const Bytes message(1000, 0x5a);
  auto sig = sign(a.secret_key, message, as_bytes("zub"), zero_rnd());
  ASSERT_TRUE(sig.has_value());
  EXPECT_TRUE(verify(a.public_key, message, *sig, as_bytes("zub")));
  EXPECT_FALSE(verify(b.public_key, message, *sig, as_bytes("zub")));
}

}  // namespace
}  // namespace zub::crypto::mldsa65

namespace zub::crypto::mldsa65 {
namespace {

// s1 and s2 sit after rho, K and tr, four bits per coefficient holding eta - c: a nibble of 0..8
// is a coefficient in [-4, 4], a nibble of 9..15 one in [-11, -5] that no key generation makes.
TEST(Mldsa65SecretKeyDecoding, CoefficientsOutsideEtaAreRefusedBeforeSigning) {
  // rho, K and tr take 32 + 32 + 64 = 128 bytes. kT0 is the first byte after s2, so kT0 - 1 holds
  // the last two coefficients of s2.
  constexpr std::size_t kS1 = 128, kS2 = kS1 + detail::kL * detail::kEtaPackedBytes,
                        kT0 = kS2 + detail::kK * detail::kEtaPackedBytes;
  struct Case {
    const char* name;
    std::size_t byte;
    bool high_nibble;
    std::uint8_t nibble;
    bool signs;
  };
  // The low nibble holds the earlier coefficient of a byte, so "first" cases edit the low half and
  // "last" cases the high half. Nibble 8 decodes to 4 - 8 = -4 and is accepted; nibble 9 gives -5
  // and is the first value refused. Both ends of the s1 and s2 area are covered, so a check that
  // stops short of the last coefficient fails here.
  const Case cases[] = {
      {"s1 first coefficient at -eta", kS1, false, 8, true},
      {"s1 first coefficient at +eta", kS1, false, 0, true},
      {"s1 first coefficient -5", kS1, false, 9, false},
      {"s1 middle coefficient -11", kS1 + 300, true, 15, false},
      {"s2 first coefficient -5", kS2, false, 9, false},
      {"s2 last coefficient -11", kT0 - 1, true, 15, false},
      {"s2 last coefficient at -eta", kT0 - 1, true, 8, true},
  };
  const KeyPair keys = keygen(testing::fixed_seed(7));
  const Bytes message(64, 0x33);
  for (const Case& c : cases) {
    // Each case edits its own clone, so a bad coefficient does not carry over into the next case.
    SecretBytes sk = keys.secret_key.clone();
    std::uint8_t& b = sk[c.byte];
    // Replaces one half of the byte and keeps the neighbouring coefficient: 0x37 becomes 0x39 for
    // a low nibble of 9 and 0xf7 for a high nibble of 15.
    b = c.high_nibble ? static_cast<std::uint8_t>((b & 0x0f) | (c.nibble << 4))
                      : static_cast<std::uint8_t>((b & 0xf0) | c.nibble);
    const auto pure = sign(sk, message, {}, testing::zero_rnd());
    const auto internal = sign_internal(sk, message, testing::zero_rnd());
    // Only acceptance is compared. An edited coefficient may no longer match the public key, so
    // the signature is not verified.
    EXPECT_EQ(pure.has_value(), c.signs) << c.name;
    EXPECT_EQ(internal.has_value(), c.signs) << c.name;
    // EXPECT does not stop the test, so has_value is tested again before the error is read.
    if (!c.signs && !pure.has_value()) {
      EXPECT_EQ(pure.error().render(),
                "ML-DSA-65 secret key is malformed: a coefficient of s1 or s2 lies outside [-4, 4]")
          << c.name;
    }
  }
}

}  // namespace
}  // namespace zub::crypto::mldsa65
