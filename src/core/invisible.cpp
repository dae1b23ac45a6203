/*
 * Tells whether a code point is an unseen character or a noncharacter. The first test is a binary
 * search in a table whose order is checked at compile time, the second is plain arithmetic.
 */
#include "core/invisible.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

namespace zub {
namespace {

struct Range {
  char32_t lo, hi;
};

// Sorted and apart, so a binary search finds the one range that may hold a character.
constexpr std::array<Range, 25> kInvisible = {{
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},
    {0x202A, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
}};

constexpr bool sorted_and_apart() {
  for (std::size_t i = 0; i < kInvisible.size(); ++i) {
    if (kInvisible[i].lo > kInvisible[i].hi) return false;
    // Ranges that merely touch fail too, so neighbours must be written as one range.
    if (i > 0 && kInvisible[i - 1].hi + 1 >= kInvisible[i].lo) return false;
  }
  return true;
}
static_assert(sorted_and_apart());

}  // namespace

bool is_format_or_ignorable(char32_t c) {
  // The table begins at U+00AD, so ASCII skips the search.
  if (c < 0xAD) return false;
  // For U+0603 this finds the range at U+061C; the one before, U+0600-0605, holds it.
  const auto it = std::upper_bound(kInvisible.begin(), kInvisible.end(), c,
                                   [](char32_t v, const Range& r) { return v < r.lo; });
  return it != kInvisible.begin() && c <= std::prev(it)->hi;
}

}  // namespace zub

namespace zub {

// The mask ignores the plane and the lowest bit: 0x1FFFF & 0xFFFE is 0xFFFE, as for 0x1FFFE.
bool is_noncharacter(char32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || ((c & 0xFFFE) == 0xFFFE && c <= 0x10FFFF); }

}  // namespace zub
