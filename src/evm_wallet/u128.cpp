/*
 * Converts 128-bit amounts to and from text; the writers take digits lowest first and reverse them
 * at the end.
 */
#include "evm_wallet/u128.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zub::evm_wallet {

std::string u128_decimal(U128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v != 0) {
    out.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string u128_hex(U128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v != 0) {
    out.push_back("0123456789abcdef"[static_cast<int>(v & 15)]);
    v >>= 4;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::optional<U128> u128_from_decimal(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  U128 v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<U128>(c - '0');
    // v * 10 + d fits exactly when this test passes, so the next line cannot wrap.
    if (v > (kU128Max - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::string coin_text(U128 wei, std::string_view label) {
  std::string fraction = u128_decimal(wei % kWeiPerCoin);
  // The remainder has at most 18 digits. 10^16 wei has 17, so one zero goes in front:
  // 0.010000000000000000.
  fraction.insert(0, 18 - fraction.size(), '0');
  return fmt::format("{}.{} {}", u128_decimal(wei / kWeiPerCoin), fraction, label);
}

}  // namespace zub::evm_wallet
