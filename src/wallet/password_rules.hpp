#pragma once
// The wallet password rule: after Unicode white space is removed at both ends, at least 8 bytes
// of UTF-8 (8 ASCII characters, or 4 Cyrillic letters). Every prompt trims what was typed, so the
// effective password never starts or ends with white space.

#include <cstddef>
#include <string_view>

#include "core/bytes.hpp"

namespace zub::wallet {

inline constexpr std::size_t kMinWalletPasswordBytes = 8;

// The typed text without its surrounding white space (a view into `typed`).
std::string_view wallet_password_trimmed(std::string_view typed);
inline ByteView wallet_password_bytes(const SecretBytes& typed) {
  return as_bytes(wallet_password_trimmed(typed.text()));
}
bool wallet_password_long_enough(std::string_view typed);
// Both entries equal after trimming.
bool wallet_passwords_match(std::string_view first, std::string_view second);

}  // namespace zub::wallet
