/*
 * Converts between decimal ZUB text and 128-bit counts of micro-ZUB. Parsing cuts the text at its
 * dots, reads the whole part and the fraction separately, then joins them with the same factor
 * that formatting divides by. Unsigned 128-bit arithmetic wraps silently, so the limits are tested
 * before the multiplications that could pass them.
 */
#include "wallet/amount.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "codec/text.hpp"

namespace zub::wallet {
namespace {

constexpr MicroZub kU128Max = ~MicroZub(0);

Result<MicroZub> parse_u128(std::string_view text) {
  if (text.empty()) return fail("cannot parse integer from empty string");
  std::string_view digits = text;
  // One plus is dropped; a lone "+" then fails as an invalid digit, and so does the second plus of
  // "++5".
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return fail("invalid digit found in string");
  MicroZub value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    const auto d = static_cast<unsigned>(c - '0');
    // This is value * 10 + d <= max solved for value, so the test itself cannot wrap.
    if (value > (kU128Max - d) / 10) return fail("number too large to fit in target type");
    value = value * 10 + d;
  }
  return value;
}

}  // namespace

std::string u128_to_string(MicroZub value) {
  if (value == 0) return "0";
  std::string out;
  while (value > 0) {
    out.push_back(static_cast<char>('0' + static_cast<unsigned>(value % 10)));
    value /= 10;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

Result<MicroZub> wallet_parse_amount(std::string_view text, bool english) {
  const std::string_view trimmed = codec::trim(text);
  if (trimmed.empty()) return fail("{}", kEmptyAmount(english));
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = trimmed.find('.', start);
    // With no dot left, substr takes the rest. ".5" gives an empty first part, which parse_u128
    // refuses.
    parts.push_back(trimmed.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  const MicroZub whole = ZUB_TRY(parse_u128(parts[0]));
  if (parts.size() > 2) return fail("{}", kInvalidDecimal(english));
  // "0.5" becomes "500000" and "7." becomes "000000", so the fraction is already in micro-ZUB.
  std::string fraction(parts.size() > 1 ? parts[1].substr(0, 6) : std::string_view());
  fraction.resize(6, '0');
  MicroZub frac = 0;
  for (char c : fraction) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    frac = frac * 10 + static_cast<unsigned>(c - '0');
  }
  if (whole > (kU128Max - frac) / kMicroPerZub) return fail("{}", kAmountOverflow(english));
  const MicroZub amount = whole * kMicroPerZub + frac;
  if (amount > std::numeric_limits<std::uint64_t>::max())
    return fail("{}", kAmountOverflow(english));
  return amount;
}

std::string format_micro_zub(MicroZub value) {
  // The remainder has at most six digits, so the padding length cannot go negative: 1050000 leaves
  // "50000", gets one zero and prints "1.050000 ZUB".
  const std::string frac = u128_to_string(value % kMicroPerZub);
  return u128_to_string(value / kMicroPerZub) + "." + std::string(6 - frac.size(), '0') + frac +
         " ZUB";
}

}  // namespace zub::wallet
