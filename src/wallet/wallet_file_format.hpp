#pragma once
// The encrypted form of both wallet files: three lower-case hex fields "salt:nonce:ciphertext",
// the key from the password with Argon2id (64 MiB, 3 passes, 4 lanes), the record sealed with
// XChaCha20-Poly1305 without associated data. A fresh salt and nonce are drawn at every save.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "crypto/argon2.hpp"

namespace zub::wallet {

inline constexpr crypto::Argon2idParams kWalletKdf{65536, 3, 4, 32};
inline constexpr std::size_t kWalletSaltSize = 16;
inline constexpr std::size_t kWalletNonceSize = 24;
// Both wallet files are read whole, never more than this.
inline constexpr std::uint64_t kWalletFileCap = 1048576;

// The file text. Errors: "system CSPRNG unavailable: {}", "kdf: {}", "encrypt: {}".
Result<std::string> wallet_file_seal(ByteView plaintext, ByteView password);

// The plaintext. Errors: "bad format" (fewer than three fields), the hex decoder's error for a
// field that is not hex (a trailing line break or a fourth field included), "kdf: {}",
// "bad nonce length: expected 24, got {}", "wrong password" (any authentication failure).
Result<SecretBytes> wallet_file_open(std::string_view text, ByteView password);


}  // namespace zub::wallet
