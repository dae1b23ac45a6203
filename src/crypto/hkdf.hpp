#pragma once
// HKDF-SHA-256 (RFC 5869), extract-and-expand in one call.

#include <cstddef>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::crypto {

// The longest output HKDF-SHA-256 can produce (255 blocks of 32 bytes).
inline constexpr std::size_t kHkdfSha256MaxOutput = 255 * 32;

// Derives `length` bytes (1..8160). An empty salt means "no salt" (RFC 5869 then uses 32 zero
// bytes, which gives the same result). `info` of any length, including the 2 KiB that some
// key-derivation labels reach.
Result<SecretBytes> hkdf_sha256(ByteView ikm, ByteView salt, ByteView info, std::size_t length);
Result<SecretBytes> hkdf_sha256_no_salt(ByteView ikm, ByteView info, std::size_t length);
// Fills `out` completely; `out` is wiped on failure.
Status hkdf_sha256_into(ByteView ikm, ByteView salt, ByteView info, MutableByteView out);

}  // namespace zub::crypto
