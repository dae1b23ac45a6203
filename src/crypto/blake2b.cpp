/*
 * Computes BLAKE2b through libsodium, refusing output and key lengths outside the supported ranges
 * with an error of its own. The overload that returns a buffer allocates it and leaves the hashing
 * to the one that fills a view.
 */
#include "crypto/blake2b.hpp"

#include <sodium.h>

#include "crypto/library_support.hpp"

namespace zub::crypto {

// The header spells the limits out without including sodium.h; a mismatch with the library stops
// the build here.
static_assert(kBlake2bMinOutput == crypto_generichash_BYTES_MIN);
static_assert(kBlake2bMaxOutput == crypto_generichash_BYTES_MAX);
static_assert(kBlake2bMinKey == crypto_generichash_KEYBYTES_MIN);
static_assert(kBlake2bMaxKey == crypto_generichash_KEYBYTES_MAX);

Status blake2b(ByteView data, ByteView key, MutableByteView out) {
  if (out.size() < kBlake2bMinOutput || out.size() > kBlake2bMaxOutput)
    return fail("BLAKE2b output length {} is out of range {}..{}", out.size(), kBlake2bMinOutput,
                kBlake2bMaxOutput);
  // An empty key means unkeyed hashing, so only lengths such as 1 to 15 or above 64 are refused.
  if (!key.empty() && (key.size() < kBlake2bMinKey || key.size() > kBlake2bMaxKey))
    return fail("BLAKE2b key length {} is out of range {}..{}", key.size(), kBlake2bMinKey,
                kBlake2bMaxKey);
  detail::ensure_sodium();
  if (crypto_generichash(out.data(), out.size(), data.data(), data.size(),
                         key.empty() ? nullptr : key.data(), key.size()) != 0)
    return fail("BLAKE2b failed");
  return {};
}

Result<Bytes> blake2b(ByteView data, std::size_t length, ByteView key) {
  // Checked before the allocation too, so an absurd length gives an error instead of a huge
  // buffer.
  if (length < kBlake2bMinOutput || length > kBlake2bMaxOutput)
    return fail("BLAKE2b output length {} is out of range {}..{}", length, kBlake2bMinOutput,
                kBlake2bMaxOutput);
  Bytes out(length);
  ZUB_TRY(blake2b(data, key, out));
  return out;
}

}  // namespace zub::crypto
