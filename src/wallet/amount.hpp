#pragma once
// ZUB amounts: whole integers of micro-ZUB (1 ZUB = 1,000,000 micro-ZUB), never floating point.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "wallet/texts.hpp"

namespace zub::wallet {

using MicroZub = unsigned __int128;

inline constexpr MicroZub kMicroPerZub = 1000000;
inline constexpr Text kInvalidAmount{"invalid amount", "неверная сумма"};
inline constexpr Text kEmptyAmount{"empty amount", "сумма не указана"};
inline constexpr Text kInvalidDecimal{"invalid decimal", "неверный десятичный формат"};
inline constexpr Text kAmountOverflow{"amount overflow", "сумма слишком большая"};
// Said under an amount that could not be read: what one looks like.
inline constexpr Text kAmountForm{
    "an amount is a number of ZUB: digits, and at most one \".\" with up to six digits after it "
    "(for example 12 or 0.5)",
    "сумма — число ZUB: цифры и не больше одной точки «.», после неё до шести цифр "
    "(например 12 или 0.5)"};

// Decimal digits of a 128-bit value.
std::string u128_to_string(MicroZub value);

// A decimal ZUB text as micro-ZUB: an optional "+", whole digits, an optional "." and fraction
// digits (only the first six count; no rounding). Errors: "empty amount", "cannot parse integer
// from empty string", "invalid digit found in string", "number too large to fit in target type",
// "invalid decimal" (a second "."), "amount overflow". A transfer carries its amount as a 64-bit
// JSON integer, so amounts of 2^64 micro-ZUB or more are refused here too ("amount overflow").
Result<MicroZub> wallet_parse_amount(std::string_view text, bool english);

// "1.500000 ZUB": whole ZUB, ".", exactly six digits, " ZUB".
std::string format_micro_zub(MicroZub value);

}  // namespace zub::wallet
