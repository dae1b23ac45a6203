// ML-DSA-65 key generation, signing and verification (FIPS 204 Algorithms 2, 3, 6, 7 and 8).
// The message M' is passed as a list of pieces so the pure form can hash its prefix, context
// and message without copying the message.

#include "crypto/mldsa65.hpp"

#include <algorithm>
#include <initializer_list>
#include <memory>

#include "crypto/keccak.hpp"
#include "crypto/mldsa65_internal.hpp"

namespace zub::crypto::mldsa65 {
namespace {

using namespace detail;

// Turns a seed into a key pair, and signs and checks messages by rejection sampling over vectors
// of polynomials. The public entry points only check lengths and frame the message; the two
// piece-based functions do the work for both the pure and the internal form. Signer and verifier
// must hash identical bytes: each derives mu from the public key hash and the message, then the
// challenge from mu and the packed high bits of w. Polynomials move into the transform domain for
// products and back for rounding and norm checks, so the order of those steps matters. Large
// intermediates live in wiped heap scratch.
constexpr std::size_t kRhoOffset = 0;
constexpr std::size_t kKeyOffset = 32;
constexpr std::size_t kTrOffset = 64;
constexpr std::size_t kS1Offset = 128;
constexpr std::size_t kS2Offset = kS1Offset + kL * kEtaPackedBytes;
// Each field starts where the one before it ends: with l = 5, k = 6 and 128 bytes per packed eta
// polynomial, s2 starts at 128 + 640 = 768 and t0 at 768 + 768 = 1536.
constexpr std::size_t kT0Offset = kS2Offset + kK * kEtaPackedBytes;
static_assert(kT0Offset + kK * kT0PackedBytes == kSecretKeySize);
static_assert(32 + kK * kT1PackedBytes == kPublicKeySize);
constexpr std::size_t kZOffset = kChallengeBytes;
constexpr std::size_t kHintOffset = kZOffset + kL * kZPackedBytes;
static_assert(kHintOffset + kHintBytes == kSignatureSize);

// A signature attempt is rejected about 4 times in 5; this many rejections in a row does not
// happen, but the mask counter must never wrap.
constexpr int kMaxSignAttempts = 1000;

using Pieces = std::initializer_list<ByteView>;

// Heap scratch space for the large intermediates, wiped when it goes out of scope.
template <class T>
class Scratch {
 public:
  Scratch() : p_(std::make_unique<T>()) {}
  // The destructor body runs before p_ releases the memory, so the wipe covers every return path,
  // early failures included.
  ~Scratch() { secure_wipe(p_.get(), sizeof(T)); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  T* operator->() { return p_.get(); }

 private:
  std::unique_ptr<T> p_;
};

// Absorbing the pieces in turn equals hashing their concatenation. Piece boundaries leave no trace
// in the digest, so callers must encode any length that matters.
template <std::size_t N>
void shake256_pieces(std::array<std::uint8_t, N>& out, Pieces pieces) {
  auto h = KeccakSponge::shake256();
  for (const ByteView piece : pieces) h.absorb(piece);
  h.squeeze(out);
}

// out[i] = sum_j a[i][j] * v[j] in the transform domain (scaled by 2^-32).
void matrix_times(PolyVecK& out, const Matrix& a, const PolyVecL& v) {
  for (int i = 0; i < kK; ++i) dot_montgomery(out[i], a[i], v);
}

// The small product c * s (s in the transform domain), as exact centered coefficients.
void challenge_times(Poly& out, const Poly& c_hat, const Poly& s_hat) {
  // The inverse transform cancels the 2^-32 factor left by the pointwise product. Centering then
  // gives the true integer, because the product is far below q / 2: at most 49 * 4 = 196 for s1
  // and s2, and 49 * 4096 = 200704 for t0.
  pointwise_montgomery(out, c_hat, s_hat);
  inv_ntt_mont(out);
  poly_centered(out);
}

struct KeygenState {
  std::array<std::uint8_t, 128> expanded;  // rho || rho' || K
  Matrix a;
  PolyVecL s1, s1_hat;
  PolyVecK s2, t, t0;
  Poly tmp;
};

// The key-derived members are filled once per call; everything from y onwards in the signing loop
// is overwritten by each attempt.
struct SignState {
  std::array<std::uint8_t, 32> key;
  std::array<std::uint8_t, 64> tr, mu, rho_pp;
  std::array<std::uint8_t, kK * kW1PackedBytes> w1_packed;
  std::array<std::uint8_t, kChallengeBytes> c_tilde;
  Matrix a;
  PolyVecL s1_hat, y, y_hat, z;
  PolyVecK s2_hat, t0_hat, w, w1, r, ct0, h;
  Poly c, c_hat, tmp;
  MaskStream masks;
};

struct VerifyState {
  std::array<std::uint8_t, 64> tr, mu;
  std::array<std::uint8_t, kK * kW1PackedBytes> w1_packed;
  std::array<std::uint8_t, kChallengeBytes> c_tilde;
  Matrix a;
  PolyVecL z;
  PolyVecK t1, h, w;
  Poly c, c_hat, tmp;
};

Result<Bytes> sign_pieces(ByteView sk, Pieces message, ByteView rnd) {
  if (sk.size() != kSecretKeySize)
    return fail("ML-DSA-65 secret key must be {} bytes, got {}", kSecretKeySize, sk.size());
  if (rnd.size() != kRandomSize)
    return fail("ML-DSA-65 signing randomness must be {} bytes, got {}", kRandomSize, rnd.size());

  Scratch<SignState> st;
  const ByteView rho = sk.subspan(kRhoOffset, 32);
  std::copy_n(sk.begin() + kKeyOffset, 32, st->key.begin());
  std::copy_n(sk.begin() + kTrOffset, 64, st->tr.begin());
  bool in_range = true;
  for (int j = 0; j < kL; ++j) {
    // The call stands left of && so that it runs even after an earlier failure; swapped, the
    // remaining polynomials would stay unpacked.
    in_range = unpack_eta(st->s1_hat[j], sk.data() + kS1Offset + j * kEtaPackedBytes) && in_range;
    ntt(st->s1_hat[j]);
  }
  for (int i = 0; i < kK; ++i) {
    in_range = unpack_eta(st->s2_hat[i], sk.data() + kS2Offset + i * kEtaPackedBytes) && in_range;
    ntt(st->s2_hat[i]);
    unpack_t0(st->t0_hat[i], sk.data() + kT0Offset + i * kT0PackedBytes);
    ntt(st->t0_hat[i]);
  }
  // The coefficients of s1 and s2 must lie in [-eta, eta]; signing with anything else would
  // produce signatures from a key no key generation makes.
  if (!in_range)
    return fail("ML-DSA-65 secret key is malformed: a coefficient of s1 or s2 lies outside [-{}, {}]",
                kEta, kEta);
  expand_a(st->a, rho);

  {
    auto h = KeccakSponge::shake256();
    h.absorb(st->tr);
    for (const ByteView piece : message) h.absorb(piece);
    h.squeeze(st->mu);
  }
  // The mask seed depends on the key, rnd and mu, so equal inputs give the same signature, while a
  // different message gives different masks even when rnd repeats.
  shake256_pieces(st->rho_pp, {st->key, rnd, st->mu});

  st->masks.start(st->rho_pp);
  for (int attempt = 0; attempt < kMaxSignAttempts; ++attempt) {
    st->masks.next(st->y);  // kappa = attempt * l
    // y itself stays untransformed because z = y + c*s1 is formed from plain coefficients below.
    st->y_hat = st->y;
    for (auto& p : st->y_hat) ntt(p);
    matrix_times(st->w, st->a, st->y_hat);
    for (int i = 0; i < kK; ++i) {
      inv_ntt_mont(st->w[i]);
      // This also writes w back reduced to [0, q), which the low-bits check relies on when it
      // subtracts c*s2.
      poly_high_bits(st->w1[i], st->w[i]);
      pack_w1(st->w1_packed.data() + i * kW1PackedBytes, st->w1[i]);
    }
    shake256_pieces(st->c_tilde, {st->mu, st->w1_packed});
    sample_in_ball(st->c, st->c_tilde);
    st->c_hat = st->c;
    ntt(st->c_hat);

    // Failures are gathered with OR and tested only after both loops, so the running time does not
    // show which coefficient failed.
    std::int32_t reject = 0;
    for (int j = 0; j < kL; ++j) {
      challenge_times(st->tmp, st->c_hat, st->s1_hat[j]);
      poly_add(st->z[j], st->y[j], st->tmp);
      // A coefficient is refused once its magnitude reaches 524288 - 196 = 524092; beyond that, z
      // would depend on s1.
      reject |= exceeds_norm(st->z[j], kGamma1 - kBeta);
    }
    for (int i = 0; i < kK; ++i) {
      // r = w - c*s2; its low bits must stay clear of the rounding boundary.
      challenge_times(st->tmp, st->c_hat, st->s2_hat[i]);
      reject |= poly_low_bits_exceed(st->r[i], st->w[i], st->tmp, kGamma2 - kBeta);
    }
    if (reject) continue;

    int hint_count = 0;
    for (int i = 0; i < kK; ++i) {
      challenge_times(st->ct0[i], st->c_hat, st->t0_hat[i]);
      reject |= exceeds_norm(st->ct0[i], kGamma2);
      // The hint tells the verifier whether adding c*t0 to r moved its high bits.
      hint_count += poly_make_hints(st->h[i], st->r[i], st->ct0[i]);
    }
    // The hint encoding has room for only kOmega positions, so a larger count needs a new attempt
    // with a fresh mask.
    if (reject || hint_count > kOmega) continue;

    Bytes sig(kSignatureSize);
    std::copy(st->c_tilde.begin(), st->c_tilde.end(), sig.begin());
    for (int j = 0; j < kL; ++j) pack_z(sig.data() + kZOffset + j * kZPackedBytes, st->z[j]);
    pack_hint(sig.data() + kHintOffset, st->h);
    return sig;
  }
  return fail("ML-DSA-65 signing did not finish after {} attempts", kMaxSignAttempts);
}

bool verify_pieces(ByteView pk, Pieces message, ByteView sig) {
  if (pk.size() != kPublicKeySize || sig.size() != kSignatureSize) return false;

  Scratch<VerifyState> st;
  std::copy_n(sig.begin(), kChallengeBytes, st->c_tilde.begin());
  // Malformed hints are refused before the costly matrix expansion. Everything handled here is
  // public, so returning early reveals nothing secret.
  if (!unpack_hint(st->h, sig.data() + kHintOffset)) return false;
  for (int j = 0; j < kL; ++j) {
    unpack_z(st->z[j], sig.data() + kZOffset + j * kZPackedBytes);
    if (exceeds_norm(st->z[j], kGamma1 - kBeta)) return false;
  }
  for (int i = 0; i < kK; ++i) unpack_t1(st->t1[i], pk.data() + 32 + i * kT1PackedBytes);

  expand_a(st->a, pk.subspan(0, 32));
  // Key generation stores this same hash of the whole public key in the secret key, which is what
  // makes both sides reach the same mu.
  shake256_pieces(st->tr, {pk});
  {
    auto h = KeccakSponge::shake256();
    h.absorb(st->tr);
    for (const ByteView piece : message) h.absorb(piece);
    h.squeeze(st->mu);
  }
  sample_in_ball(st->c, st->c_tilde);
  st->c_hat = st->c;
  ntt(st->c_hat);

  for (auto& p : st->z) ntt(p);
  matrix_times(st->w, st->a, st->z);
  for (int i = 0; i < kK; ++i) {
    // w' = A*z - c*t1*2^d, whose high bits the hints correct to the signer's w1.
    for (auto& x : st->t1[i].c) x <<= kD;
    // With d = 13 the largest t1 coefficient, 1023, has become 1023 * 8192 = 8380416 = q - 1, so
    // the shift cannot leave [0, q).
    ntt(st->t1[i]);
    pointwise_montgomery(st->tmp, st->c_hat, st->t1[i]);
    // Both terms carry the same 2^-32 factor, so they can be subtracted in the transform domain
    // and share one inverse transform.
    for (int n = 0; n < kN; ++n) st->w[i].c[n] -= st->tmp.c[n];
    inv_ntt_mont(st->w[i]);
    // Replaces w' with its corrected high bits, each 0 to 15, ready for packing.
    poly_use_hints(st->w[i], st->h[i]);
    pack_w1(st->w1_packed.data() + i * kW1PackedBytes, st->w[i]);
  }
  std::array<std::uint8_t, kChallengeBytes> expected;
  shake256_pieces(expected, {st->mu, st->w1_packed});
  return equal_constant_time(expected, st->c_tilde);
}

}  // namespace

KeyPair keygen(ByteView seed) {
  if (seed.size() != kSeedSize) return {};
  Scratch<KeygenState> st;
  // The dimensions are hashed after the seed, so the same seed under another parameter set yields
  // unrelated keys.
  const std::uint8_t dims[2] = {kK, kL};
  shake256_pieces(st->expanded, {seed, dims});
  const ByteView rho(st->expanded.data(), 32);
  const ByteView rho_prime(st->expanded.data() + 32, 64);
  const ByteView key(st->expanded.data() + 96, 32);

  expand_a(st->a, rho);
  expand_s(st->s1, st->s2, rho_prime);
  // The plain s1 is kept because the secret key stores it untransformed.
  st->s1_hat = st->s1;
  for (auto& p : st->s1_hat) ntt(p);
  matrix_times(st->t, st->a, st->s1_hat);

  KeyPair kp{Bytes(kPublicKeySize), SecretBytes(kSecretKeySize)};
  std::copy(rho.begin(), rho.end(), kp.public_key.begin());
  for (int i = 0; i < kK; ++i) {
    inv_ntt_mont(st->t[i]);
    for (int n = 0; n < kN; ++n) {
      // Rounding needs t in [0, q), hence reduce32 and freeze first. It splits t into high * 2^13
      // + low with a centered low part: 5000 gives high 1 and low -3192. The high part is
      // published and the low part goes into the secret key.
      const Split s = power2round(freeze(reduce32(st->t[i].c[n] + st->s2[i].c[n])));
      st->tmp.c[n] = s.high;
      st->t0[i].c[n] = s.low;
    }
    pack_t1(kp.public_key.data() + 32 + i * kT1PackedBytes, st->tmp);
  }

  std::uint8_t* sk = kp.secret_key.data();
  std::copy(rho.begin(), rho.end(), sk + kRhoOffset);
  std::copy(key.begin(), key.end(), sk + kKeyOffset);
  std::array<std::uint8_t, 64> tr;
  shake256_pieces(tr, {kp.public_key});
  std::copy(tr.begin(), tr.end(), sk + kTrOffset);
  for (int j = 0; j < kL; ++j) pack_eta(sk + kS1Offset + j * kEtaPackedBytes, st->s1[j]);
  for (int i = 0; i < kK; ++i) {
    pack_eta(sk + kS2Offset + i * kEtaPackedBytes, st->s2[i]);
    pack_t0(sk + kT0Offset + i * kT0PackedBytes, st->t0[i]);
  }
  return kp;
}

Result<Bytes> sign(ByteView secret_key, ByteView message, ByteView context, ByteView rnd) {
  // Checked here as well as in sign_pieces, so that a wrong key length is reported ahead of an
  // oversized context.
  if (secret_key.size() != kSecretKeySize)
    return fail("ML-DSA-65 secret key must be {} bytes, got {}", kSecretKeySize, secret_key.size());
  if (context.size() > 255)
    return fail("ML-DSA-65 context must be at most 255 bytes, got {}", context.size());
  // The context length must fit this single byte; 256 would wrap to 0. A 3-byte context gives the
  // prefix 0, 3, which keeps the split between context and message unambiguous.
  const std::uint8_t prefix[2] = {0, static_cast<std::uint8_t>(context.size())};
  return sign_pieces(secret_key, {prefix, context, message}, rnd);
}

bool verify(ByteView public_key, ByteView message, ByteView signature, ByteView context) {
  if (context.size() > 255) return false;
  const std::uint8_t prefix[2] = {0, static_cast<std::uint8_t>(context.size())};
  return verify_pieces(public_key, {prefix, context, message}, signature);
}

// No prefix is added, so passing 0, the context length, the context and the message as one buffer
// gives the same signature as sign with the same rnd.
Result<Bytes> sign_internal(ByteView secret_key, ByteView message_prime, ByteView rnd) {
  return sign_pieces(secret_key, {message_prime}, rnd);
}

bool verify_internal(ByteView public_key, ByteView message_prime, ByteView signature) {
  return verify_pieces(public_key, {message_prime}, signature);
}

}  // namespace zub::crypto::mldsa65
