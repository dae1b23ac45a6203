#pragma once
// The start-up animation: the word ZUB in a large dot-matrix font assembles from glyphs flying in
// from both sides, shimmers, and flies out, with faint glyphs flickering at the edges.

#include <cstdint>
#include <optional>

#include "platform/terminal.hpp"

namespace zub::rain {

struct RainLayout {
  int sx = 1;        // screen columns per bitmap cell
  int sy = 1;        // screen rows per bitmap cell
  int gap = 4;       // between letters
  int advance = 0;   // from one letter to the next
  int width = 0;     // the whole banner
  int left = 0;      // left margin
  int top = 1;       // first row (1-based)
};

// The layout for a console, or none when it is too small to play (under 60 x 18).
std::optional<RainLayout> rain_layout(int cols, int rows);

// Plays the animation on the console (size unknown: 80 x 24). Write failures are ignored.
void digital_rain();
// The same on a given terminal with a given seed (for tests). Returns the number of frames.
std::uint64_t digital_rain_on(platform::Terminal& terminal, std::uint64_t seed);

}  // namespace zub::rain
