/*
 * Length and equality are judged on the trimmed text, so blanks at either end neither help reach
 * the minimum nor cause a mismatch.
 */
#include "wallet/password_rules.hpp"

#include "codec/text.hpp"

namespace zub::wallet {

std::string_view wallet_password_trimmed(std::string_view typed) { return codec::trim(typed); }

bool wallet_password_long_enough(std::string_view typed) {
  return wallet_password_trimmed(typed).size() >= kMinWalletPasswordBytes;
}

bool wallet_passwords_match(std::string_view first, std::string_view second) {
  const std::string_view a = wallet_password_trimmed(first);
  const std::string_view b = wallet_password_trimmed(second);
  // The size test comes first, so the constant-time comparison gets inputs of equal length.
  return a.size() == b.size() && equal_constant_time(as_bytes(a), as_bytes(b));
}

}  // namespace zub::wallet
