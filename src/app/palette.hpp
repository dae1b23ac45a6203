#pragma once
// The console palette every screen uses (24-bit foreground colours; each coloured part ends with
// kReset).

#include <string_view>

namespace zub::app::color {

inline constexpr std::string_view kGreen = "\x1b[38;2;120;220;140m";   // keys, prompts, success
inline constexpr std::string_view kGrey = "\x1b[38;2;155;155;155m";    // titles, labels, rules
inline constexpr std::string_view kDim = "\x1b[38;2;96;96;96m";        // header, leaders, counters
inline constexpr std::string_view kGold = "\x1b[38;2;220;190;120m";    // hints, short pause
inline constexpr std::string_view kRed = "\x1b[38;5;196m";             // warnings and errors
inline constexpr std::string_view kWhite = "\x1b[97m";
inline constexpr std::string_view kHighlight = "\x1b[48;2;18;42;30m";  // selected menu row
inline constexpr std::string_view kReset = "\x1b[0m";

}  // namespace zub::app::color
