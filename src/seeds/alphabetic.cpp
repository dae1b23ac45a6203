/*
 * Tells whether a code point is a letter, by direct comparison for ASCII and by binary search in a
 * table of inclusive ranges for the rest.
 */
#include "seeds/alphabetic.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace zub::seeds {

namespace {
struct Range {
  std::uint32_t first;
  std::uint32_t last;
};
constexpr Range kNonAsciiAlphabetic[] = {
#include "seeds/alphabetic_ranges.inc"
};
}  // namespace

bool is_unicode_alphabetic(char32_t c) {
  const auto v = static_cast<std::uint32_t>(c);
  if (v < 0x80) return (v >= 'A' && v <= 'Z') || (v >= 'a' && v <= 'z');
  // Finds the first range starting after v, so only the one before it can hold v; the table must
  // be sorted and without overlaps.
  auto it = std::upper_bound(std::begin(kNonAsciiAlphabetic), std::end(kNonAsciiAlphabetic), v,
                             [](std::uint32_t x, const Range& r) { return x < r.first; });
  if (it == std::begin(kNonAsciiAlphabetic)) return false;
  --it;
  return v <= it->last;
}

}  // namespace zub::seeds
