#include "secure_http/reply_head.hpp"

#include <limits>

#include "codec/text.hpp"

namespace zub::secure_http {
namespace {

constexpr std::size_t kMaxDigits = 19;
// How much of a refused value the error shows.
constexpr std::size_t kShownChars = 40;

bool plain_decimal(std::string_view value) {
  if (value.empty() || value.size() > kMaxDigits) return false;
  std::uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');  // 19 digits never overflow
  }
  return number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

}  // namespace

Status ContentLengthCheck::take(std::string_view value) {
  if (!plain_decimal(value))
    return fail("its Content-Length header is not one decimal number: '{}'",
                codec::peer_line(value, kShownChars));
  if (seen_ && *seen_ != value)
    return fail("its Content-Length headers disagree: '{}' and '{}'", *seen_, value);
  seen_ = std::string(value);
  return {};
}

}  // namespace zub::secure_http
