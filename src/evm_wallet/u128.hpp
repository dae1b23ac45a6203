#pragma once
// Unsigned 128-bit amounts (wei, gas prices, fees, balances) and their decimal texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zub::evm_wallet {

using U128 = unsigned __int128;
inline constexpr U128 kU128Max = ~static_cast<U128>(0);
inline constexpr U128 kWeiPerCoin = 1000000000000000000ull;  // 10^18

std::string u128_decimal(U128 v);
// Lower-case hex without leading zeros, "0" for zero.
std::string u128_hex(U128 v);
// Decimal digits only (no sign), none when empty, not digits, or beyond 128 bits.
std::optional<U128> u128_from_decimal(std::string_view digits);
// "{whole}.{18 digits} {label}", e.g. "0.010000000000000000 ETH".
std::string coin_text(U128 wei, std::string_view label);

}  // namespace zub::evm_wallet
