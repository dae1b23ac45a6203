#pragma once
// Server texts are shown only after this cut: bounded length, printable ASCII and line breaks only,
// so a hostile reply can neither flood the console nor steer the terminal with control sequences.

#include <cstddef>
#include <string>
#include <string_view>

namespace zub {

// Examines at most `n` characters (Unicode scalar values) of `text` and keeps those that are
// printable ASCII (32..126), tab, line feed or carriage return. Dropped characters still count
// towards `n`; an ill-formed UTF-8 byte counts as one dropped character. No marker is appended.
std::string truncate_chars(std::string_view text, std::size_t n);

}  // namespace zub
