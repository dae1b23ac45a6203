// The SHA-256 based functions of SLH-DSA-SHA2-128s, on OpenSSL's EVP interface.

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "crypto/slhdsa_internal.hpp"

namespace zub::crypto::slhdsa_detail {
namespace {

// SHA-256 cannot fail short of memory exhaustion or a broken library; a wrong digest would be
// worse than stopping.
[[noreturn]] void sha256_failure() {
  std::fputs("SLH-DSA: SHA-256 failed in the crypto library\n", stderr);
  std::abort();
}

void check(int ok) {
  if (ok != 1) sha256_failure();
}

// The caller owns the returned context, which is ready for updates, and must free it.
EVP_MD_CTX* new_sha256_context() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) sha256_failure();
  check(EVP_DigestInit_ex2(ctx, EVP_sha256(), nullptr));
  return ctx;
}

Node truncate(const std::uint8_t (&digest)[32]) {
  Node out;
  std::copy_n(digest, kN, out.begin());
  return out;
}

}  // namespace

// Packs the 32-byte address into the 22 bytes that the SHA-2 parameter sets hash: byte 3, bytes 8
// to 15, byte 19 and bytes 20 to 31, so 1 + 8 + 1 + 12 = 22. The skipped bytes are the high-order
// ends of their fields. Two addresses that differ only there would hash alike, so the values must
// fit in the bytes that are kept.
std::array<std::uint8_t, 22> Address::compressed() const {
  std::array<std::uint8_t, 22> out;
  out[0] = bytes_[3];
  std::copy_n(bytes_.begin() + 8, 8, out.begin() + 1);
  out[9] = bytes_[19];
  std::copy_n(bytes_.begin() + 20, 12, out.begin() + 10);
  return out;
}

// Hashes the seed, padded with zeros to one full 64-byte SHA-256 block, so that this block is
// compressed once and each later hash starts from the saved state. The seed must fit in that
// block.
TweakableHash::TweakableHash(ByteView pk_seed) : seeded_(new_sha256_context()), work_(EVP_MD_CTX_new()) {
  if (work_ == nullptr) sha256_failure();
  std::uint8_t block[64] = {};
  std::copy(pk_seed.begin(), pk_seed.end(), block);
  check(EVP_DigestUpdate(seeded_, block, sizeof block));
}

TweakableHash::~TweakableHash() {
  EVP_MD_CTX_free(work_);
  EVP_MD_CTX_free(seeded_);
}

Node TweakableHash::operator()(const Address& address, ByteView input) {
  const auto adrs = address.compressed();
  std::uint8_t digest[32];
  // Copying overwrites whatever the previous call left in work_ and leaves seeded_ untouched for
  // the next one. Since work_ is shared by all calls on this object, two threads must not use the
  // same object at once.
  check(EVP_MD_CTX_copy_ex(work_, seeded_));
  check(EVP_DigestUpdate(work_, adrs.data(), adrs.size()));
  check(EVP_DigestUpdate(work_, input.data(), input.size()));
  check(EVP_DigestFinal_ex(work_, digest, nullptr));
  Node out = truncate(digest);
  secure_wipe(digest, sizeof digest);  // PRF outputs are secret
  return out;
}

// Hashes two nodes as one input of 2 * kN bytes. The order matters: swapping left and right gives
// a different parent.
Node TweakableHash::operator()(const Address& address, const Node& left, const Node& right) {
  std::uint8_t both[2 * kN];
  std::copy(left.begin(), left.end(), both);
  std::copy(right.begin(), right.end(), both + kN);
  return (*this)(address, ByteView(both, sizeof both));
}

// HMAC-SHA-256 keyed with `sk_prf` over opt_rand, prefix and message in that order, cut to the
// first kN bytes. Feeding the parts one after another gives the same result as joining them,
// without copying the message.
Node prf_msg(ByteView sk_prf, ByteView opt_rand, ByteView prefix, ByteView message) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (mac == nullptr) sha256_failure();
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  if (ctx == nullptr) sha256_failure();
  // The parameter constructor wants a writable char pointer, hence the local array, which must
  // outlive the init call. The size 0 makes OpenSSL measure the string itself.
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0), OSSL_PARAM_construct_end()};
  std::uint8_t digest[32];
  std::size_t length = 0;
  const bool ok = EVP_MAC_init(ctx, sk_prf.data(), sk_prf.size(), params) == 1 &&
                  EVP_MAC_update(ctx, opt_rand.data(), opt_rand.size()) == 1 &&
                  EVP_MAC_update(ctx, prefix.data(), prefix.size()) == 1 &&
                  EVP_MAC_update(ctx, message.data(), message.size()) == 1 &&
                  EVP_MAC_final(ctx, digest, &length, sizeof digest) == 1 && length == sizeof digest;
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  if (!ok) sha256_failure();
  Node out = truncate(digest);
  secure_wipe(digest, sizeof digest);
  return out;
}

// Hashes in two stages: everything including the message goes into `inner`, then r, pk_seed,
// `inner` and a counter are hashed again and the first kM bytes are the result. The message is
// therefore read only once.
std::array<std::uint8_t, kM> h_msg(ByteView r, ByteView pk_seed, ByteView pk_root, ByteView prefix,
                                   ByteView message) {
  std::uint8_t inner[32];
  EVP_MD_CTX* ctx = new_sha256_context();
  check(EVP_DigestUpdate(ctx, r.data(), r.size()));
  check(EVP_DigestUpdate(ctx, pk_seed.data(), pk_seed.size()));
  check(EVP_DigestUpdate(ctx, pk_root.data(), pk_root.size()));
  check(EVP_DigestUpdate(ctx, prefix.data(), prefix.size()));
  check(EVP_DigestUpdate(ctx, message.data(), message.size()));
  check(EVP_DigestFinal_ex(ctx, inner, nullptr));

  // MGF1 with SHA-256: the 30 bytes needed come from the first counter block.
  static_assert(kM <= 32);
  // The counter is four bytes long and starts at zero. One block yields 32 bytes, so a counter of
  // 1 would be needed only for a kM above 32, which the assertion rules out.
  const std::uint8_t counter[4] = {0, 0, 0, 0};
  std::uint8_t block[32];
  check(EVP_DigestInit_ex2(ctx, EVP_sha256(), nullptr));
  check(EVP_DigestUpdate(ctx, r.data(), r.size()));
  check(EVP_DigestUpdate(ctx, pk_seed.data(), pk_seed.size()));
  check(EVP_DigestUpdate(ctx, inner, sizeof inner));
  check(EVP_DigestUpdate(ctx, counter, sizeof counter));
  check(EVP_DigestFinal_ex(ctx, block, nullptr));
  EVP_MD_CTX_free(ctx);

  std::array<std::uint8_t, kM> out;
  std::copy_n(block, kM, out.begin());
  return out;
}

}  // namespace zub::crypto::slhdsa_detail
