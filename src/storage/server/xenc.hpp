#pragma once
// XENC files: one byte string sealed under the 32-byte storage key of the main profile.
//
//   "XENC" | 0x01 | wrap nonce (12) | wrapped file key (48) | data nonce (12) | data ciphertext
//
// A fresh 32-byte file key encrypts the data (ChaCha20-Poly1305, tag appended, no associated
// data); the file key itself is encrypted the same way under the storage key. A sealed file is
// the plaintext length plus 93 bytes. Opening tells nothing about why it failed.

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "secure_mem/locked_secret.hpp"

namespace zub::storage {

inline constexpr std::string_view kXencMagic = "XENC";
inline constexpr std::uint8_t kXencVersion = 1;
inline constexpr std::size_t kXencHeaderSize = 77;
inline constexpr std::size_t kXencOverhead = 93;

// Errors: "key wrap encryption failed", "data encryption failed"; the random source's failure.
Result<Bytes> xenc_seal(secure_mem::Key32View key, ByteView plaintext);
// The plaintext, or none for anything that is not a file sealed under this key.
std::optional<SecretBytes> xenc_open(secure_mem::Key32View key, ByteView sealed);
// The bytes begin with "XENC".
bool xenc_looks_sealed(ByteView bytes);

}  // namespace zub::storage
