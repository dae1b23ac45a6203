#pragma once
// PBKDF2-HMAC-SHA512 (RFC 8018), e.g. mnemonic-to-seed derivation.

#include <cstddef>
#include <cstdint>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::crypto {

// Derives `length` bytes (at least 1) with `iterations` rounds (at least 1).
Result<SecretBytes> pbkdf2_hmac_sha512(ByteView password, ByteView salt, std::uint32_t iterations,
                                       std::size_t length);

}  // namespace zub::crypto
