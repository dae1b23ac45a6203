// ML-KEM-768 proper: the Fujisaki-Okamoto wrapping of K-PKE with H = SHA3-256, G = SHA3-512 and
// J = SHAKE256, and the input checks on keys and ciphertexts.

#include "crypto/mlkem768.hpp"

#include <algorithm>

#include "crypto/keccak.hpp"
#include "crypto/keccak_x4.hpp"
#include "crypto/mlkem768_internal.hpp"
#include "platform/random.hpp"

namespace zub::crypto::mlkem768 {
namespace {

using namespace detail;

// Layout of the decapsulation key: dk_PKE || ek || H(ek) || z.
constexpr std::size_t kDkEkOffset = kPkeDecapsKeySize;
// With the sizes in the header the parts start at 0, 1152 (ek), 2336 (hash) and 2368 (z), and end
// at 2400.
constexpr std::size_t kDkHashOffset = kDkEkOffset + kEncapsKeySize;
constexpr std::size_t kDkZOffset = kDkHashOffset + 32;
static_assert(kEncapsKeySize == kPkeEncapsKeySize && kDkZOffset + 32 == kDecapsKeySize);
static_assert(kCiphertextSize == kU_Bytes + kV_Bytes);

// G(a || b) = SHA3-512, split into the two 32-byte halves (K, r).
void hash_g(ByteView a, ByteView b, std::array<std::uint8_t, 64>& out) {
  // Absorbing a and then b hashes their concatenation without building a joined copy.
  auto g = KeccakSponge::sha3_512();
  g.absorb(a);
  g.absorb(b);
  g.squeeze(out);
}

// All ones when the two equal-length strings differ, zero when they are equal; no early exit.
std::uint32_t differ_mask(ByteView a, ByteView b) {
  // The loop runs over a's length, so b must be at least as long.
  std::uint32_t diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= std::uint32_t{a[i]} ^ b[i];
  diff = value_barrier(diff);
  // diff is at most 255, so 0 - diff has its top bit set exactly when diff is nonzero: 3 gives
  // 0xfffffffd, then 1, then 0xffffffff, while 0 stays 0.
  return 0u - ((0u - diff) >> 31);
}

}  // namespace

KeyPair keygen(ByteView seed) {
  if (seed.size() != kSeedSize) return {};
  KeyPair keys{Bytes(kEncapsKeySize), SecretBytes(kDecapsKeySize)};
  MutableByteView dk = keys.decaps_key.span();
  // This must come first: it fills encaps_key, which the next steps copy and hash into dk. Only d,
  // the first half of the seed, goes in; z is stored untouched at the end.
  kpke_keygen(seed.first(32), keys.encaps_key, dk.first(kPkeDecapsKeySize));
  std::copy(keys.encaps_key.begin(), keys.encaps_key.end(), dk.begin() + kDkEkOffset);
  const auto h = sha3_256(keys.encaps_key);
  std::copy(h.begin(), h.end(), dk.begin() + kDkHashOffset);
  std::copy(seed.begin() + 32, seed.end(), dk.begin() + kDkZOffset);
  return keys;
}

Status check_encaps_key(ByteView encaps_key) {
  if (encaps_key.size() != kEncapsKeySize) {
    return fail("encapsulation key length: expected {}, got {}", kEncapsKeySize, encaps_key.size());
  }
  // Only the three packed polynomials, 3 * 384 = 1152 bytes, are checked. The last 32 bytes are
  // the matrix seed, where every value is valid.
  for (std::size_t i = 0; i < kK; ++i) {
    if (!is_canonical_12(encaps_key.subspan(i * kPolyBytes, kPolyBytes))) {
      return fail("encapsulation key is not reduced modulo {}", kQ);
    }
  }
  return {};
}

Result<Encapsulation> encaps(ByteView encaps_key, ByteView m) {
  ZUB_TRY(check_encaps_key(encaps_key));
  if (m.size() != kMessageSize) return fail("message length: expected {}, got {}", kMessageSize, m.size());
  std::array<std::uint8_t, 64> k_r;
  WipeOnExit wipe_k_r(k_r);
  // Hashing H(ek) in with m ties both the shared secret and the encryption randomness to this key.
  // The first half of k_r becomes the secret, the second half drives kpke_encrypt.
  hash_g(m, sha3_256(encaps_key), k_r);
  Encapsulation out{SecretBytes(ByteView(k_r.data(), 32)), Bytes(kCiphertextSize)};
  kpke_encrypt(encaps_key, m, ByteView(k_r.data() + 32, 32), out.ciphertext);
  return out;
}

Result<Encapsulation> encaps_random(ByteView encaps_key) {
  SecretBytes m(kMessageSize);
  // A failed draw returns here, so encaps never runs on an unfilled message.
  ZUB_TRY_CTX(platform::random_fill(m.span()), "draw encapsulation randomness");
  return encaps(encaps_key, m);
}

Result<SecretBytes> decaps(ByteView decaps_key, ByteView ciphertext) {
  if (ciphertext.size() != kCiphertextSize) {
    return fail("ciphertext length: expected {}, got {}", kCiphertextSize, ciphertext.size());
  }
  if (decaps_key.size() != kDecapsKeySize) {
    return fail("decapsulation key length: expected {}, got {}", kDecapsKeySize, decaps_key.size());
  }
  // The subspans rely on the exact length checked above.
  const ByteView dk_pke = decaps_key.first(kPkeDecapsKeySize);
  const ByteView ek = decaps_key.subspan(kDkEkOffset, kEncapsKeySize);
  const ByteView h = decaps_key.subspan(kDkHashOffset, 32);
  const ByteView z = decaps_key.subspan(kDkZOffset, 32);

  // H(ek) for the key check and the implicit-rejection secret J(z || c) are independent hashes
  // of the same rate and block count: one pass of the four-sponge Keccak computes both.
  std::array<std::uint8_t, 32> ek_hash;
  SecretBytes rejected(kSharedSecretSize);
  {
    SecretBytes z_c(z.size() + ciphertext.size());
    std::copy(z.begin(), z.end(), z_c.data());
    std::copy(ciphertext.begin(), ciphertext.end(), z_c.data() + z.size());
    SecretBytes out(2 * KeccakX4::kShake256Rate);
    std::uint8_t* outs[4] = {out.data(), out.data() + KeccakX4::kShake256Rate, nullptr, nullptr};
    const ByteView in[4] = {ek, z_c.view(), {}, {}};
    const std::uint8_t pads[4] = {0x06, 0x1f, 0, 0};  // SHA3-256, SHAKE256
    auto x4 = KeccakX4::shake256();
    // Both inputs must take equally many 136-byte blocks to share a pass: ek has 1184 = 8 * 136 +
    // 96 bytes and z || c has 1120 = 8 * 136 + 32, so each pads out to 9. Only the first two lanes
    // are in use.
    x4.absorb_mixed(in, pads, 2);
    x4.squeeze_blocks(outs, 1);
    std::copy_n(out.data(), 32, ek_hash.begin());
    std::copy_n(out.data() + KeccakX4::kShake256Rate, kSharedSecretSize, rejected.data());
  }
  // Past this point h is known to equal H(ek), so it can stand in for the hash that encaps
  // computes. The early return depends on the key alone, not on the ciphertext.
  if (differ_mask(ek_hash, h) != 0) return fail("decapsulation key is corrupt: hash check failed");

  SecretBytes m(kMessageSize);
  // A damaged ciphertext is not reported here; it still yields some m, and the re-encryption below
  // exposes it.
  kpke_decrypt(dk_pke, ciphertext, m.span());
  std::array<std::uint8_t, 64> k_r;
  WipeOnExit wipe_k_r(k_r);
  hash_g(m, h, k_r);

  SecretBytes reencrypted(kCiphertextSize);
  // Encryption is deterministic given m and r, so an honest ciphertext is reproduced byte for
  // byte.
  kpke_encrypt(ek, m, ByteView(k_r.data() + 32, 32), reencrypted.span());
  // The cast keeps the low byte of the mask: 0xff on mismatch, 0 on match.
  const auto mask = static_cast<std::uint8_t>(differ_mask(reencrypted, ciphertext));

  SecretBytes shared(kSharedSecretSize);
  for (std::size_t i = 0; i < kSharedSecretSize; ++i) {
    // Selects without a branch, so timing does not tell whether the ciphertext was rejected. Mask
    // 0 leaves k_r[i]; mask 0xff gives rejected[i], for example 0x5a ^ (0x5a ^ 0xc3) = 0xc3.
    shared[i] = static_cast<std::uint8_t>(k_r[i] ^ (mask & (k_r[i] ^ rejected[i])));
  }
  return shared;
}

}  // namespace zub::crypto::mlkem768
