#include "core/columns.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core/utf8.hpp"

namespace zub {
namespace columns_detail {

struct WidthRange {
  char32_t first;
  char32_t last;
  std::int8_t width;
};

constexpr WidthRange kRanges[] = {
#include "core/column_ranges.inc"
};

static_assert(std::is_sorted(std::begin(kRanges), std::end(kRanges),
                             [](const WidthRange& a, const WidthRange& b) { return a.last < b.first; }));

}  // namespace columns_detail

using columns_detail::kRanges;
using columns_detail::WidthRange;

int char_width(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return 1;
  auto it = std::upper_bound(std::begin(kRanges), std::end(kRanges), c,
                             [](char32_t value, const WidthRange& r) { return value < r.first; });
  if (it == std::begin(kRanges)) return 1;
  --it;
  return c <= it->last ? it->width : 1;
}

std::size_t char_columns(char32_t c) {
  const int width = char_width(c);
  return width < 0 ? 1 : static_cast<std::size_t>(width);
}

std::size_t text_columns(std::string_view text) {
  std::size_t n = 0;
  while (!text.empty()) {
    const Utf8Step step = utf8_decode_step(text);
    n += step.scalar ? char_columns(*step.scalar) : 1;
    text.remove_prefix(step.length);
  }
  return n;
}

}  // namespace zub
