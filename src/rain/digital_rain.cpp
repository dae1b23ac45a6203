/*
 * Plays a terminal animation in which glyphs fly in from the sides, settle into the word ZUB, hold
 * while a bright band sweeps across, and scatter again. rain_layout chooses the scale and
 * position, or declines a screen that is too small. digital_rain_on creates one particle for each
 * screen cell of the word and moves them all through three phases, writing one batch of escape
 * codes per frame. Its random choices come from a single seeded generator, which digital_rain
 * seeds from the platform.
 */
#include "rain/digital_rain.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/random.hpp"

namespace zub::rain {
namespace {

constexpr std::string_view kLetterGlyphs = "ZUB0123456789001101#%+=<>";
constexpr std::string_view kFlightGlyphs = "0123456789#$%&*+=-<>[]{}01ZUB89";
constexpr std::string_view kWord = "ZUB";

constexpr std::string_view kFaint = "\x1b[38;2;36;36;36m";
constexpr std::string_view kDark = "\x1b[38;2;72;72;72m";
constexpr std::string_view kMid = "\x1b[38;2;128;128;128m";
constexpr std::string_view kLight = "\x1b[38;2;195;195;195m";
constexpr std::string_view kBright = "\x1b[38;2;238;238;238m";
constexpr std::string_view kReset = "\x1b[0m";

constexpr int kGlyphRows = 11;
constexpr int kGlyphCols = 9;
using Bitmap = std::array<std::string_view, kGlyphRows>;

constexpr std::array<Bitmap, 3> kFont = {{
    {"#########", "#########", "......###", ".....###.", "....###..", "...###...", "..###....",
     ".###.....", "###......", "#########", "#########"},
    {"###...###", "###...###", "###...###", "###...###", "###...###", "###...###", "###...###",
     "###...###", "###...###", "#########", ".#######."},
    {"########.", "#########", "###...###", "###...###", "########.", "########.", "###...###",
     "###...###", "###...###", "#########", "########."},
}};

enum class Phase { kFlyIn, kHold, kFlyOut };

// x and y are free positions that may lie off screen, while the target is a fixed one-based cell.
// `landed` means the glyph is drawn at its target; `moving` means the current flight is not over.
// Style is 0 for inner cells, 1 for edges and 2 for sparkles; side is -1 for left and 1 for right.
// vx and vy matter only when flying out.
struct Particle {
  char glyph;
  float x, y, vx = 0, vy = 0;
  std::uint16_t target_row, target_col;
  bool landed = false, moving = true, erase_target = false;
  std::uint8_t style;
  std::uint8_t delay;
  int side;
};

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : engine_(seed) {}
  bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }
  // The set must not be empty, since the distribution needs its low bound not above its high one.
  char pick(std::string_view set) { return set[static_cast<std::size_t>(uniform(0, static_cast<int>(set.size()) - 1))]; }

 private:
  std::mt19937_64 engine_;
};

// Cells outside the bitmap count as empty, so the edge test may ask about neighbours without
// bounds checks, and strokes on the border count as edges. `letter` itself is not checked and must
// be 0 to 2.
bool filled(int letter, int r, int c) {
  if (r < 0 || r >= kGlyphRows || c < 0 || c >= kGlyphCols) return false;
  return kFont[static_cast<std::size_t>(letter)][static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] != '.';
}

// Rows and columns are one-based, as the cursor escape expects. Colour is reset after each glyph,
// so the blanks written later carry no leftover colour.
void draw(std::string& frame, int row, int col, std::string_view colour, char glyph) {
  frame += "\x1b[";
  frame += std::to_string(row);
  frame += ';';
  frame += std::to_string(col);
  frame += 'H';
  frame += colour;
  frame += glyph;
  frame += kReset;
}

}  // namespace

// At 80 by 24, sx is 2 and sy is 1, the gap is 6, each letter starts 24 columns after the previous
// one and the width is 66, so left is 7 and top is 7. The width thresholds leave room for each
// scale: 66 columns from 70 up, 99 from 124 up.
std::optional<RainLayout> rain_layout(int cols, int rows) {
  if (cols < 60 || rows < 18) return std::nullopt;
  RainLayout l;
  l.sx = cols >= 124 ? 3 : cols >= 70 ? 2 : 1;
  l.sy = rows > 33 ? 2 : 1;
  l.gap = std::max(3 * l.sx, 4);
  l.advance = 9 * l.sx + l.gap;
  l.width = 27 * l.sx + 2 * l.gap;
  l.left = std::max(cols - l.width, 0) / 2;
  l.top = std::max(rows - kGlyphRows * l.sy, 0) / 2 + 1;
  return l;
}

std::uint64_t digital_rain_on(platform::Terminal& term, std::uint64_t seed) {
  // Used when the terminal does not report its size.
  int cols = 80, rows = 24;
  if (auto size = term.size()) {
    cols = size->cols;
    rows = size->rows;
  }
  auto layout = rain_layout(cols, rows);
  if (!layout) return 0;
  Rng rng(seed);
  const RainLayout& L = *layout;

  std::vector<Particle> particles;
  for (int letter = 0; letter < 3; ++letter)
    for (int r = 0; r < kGlyphRows; ++r)
      for (int c = 0; c < kGlyphCols; ++c) {
        if (!filled(letter, r, c)) continue;
        bool edge = !filled(letter, r - 1, c) || !filled(letter, r + 1, c) ||
                    !filled(letter, r, c - 1) || !filled(letter, r, c + 1);
        // Each bitmap cell becomes sx by sy particles, so a larger scale gives more glyphs, not
        // bigger ones.
        for (int dy = 0; dy < L.sy; ++dy)
          for (int dx = 0; dx < L.sx; ++dx) {
            int trow = L.top + r * L.sy + dy;
            int tcol = L.left + 2 + letter * L.advance + c * L.sx + dx;
            if (trow < 2 || trow > rows || tcol > cols) continue;
            Particle p{};
            p.style = rng.chance(0.07) ? 2 : edge ? 1 : 0;
            p.glyph = rng.chance(0.18) ? kWord[static_cast<std::size_t>(letter)] : rng.pick(kLetterGlyphs);
            p.target_row = static_cast<std::uint16_t>(trow);
            p.target_col = static_cast<std::uint16_t>(tcol);
            p.moving = true;
            p.delay = static_cast<std::uint8_t>(rng.uniform(0, 7));
            // Cells in the left half start beyond the left border and the others beyond the right;
            // about 18 in 100 are swapped so the streams cross.
            p.side = tcol < cols / 2 ? -1 : 1;
            if (rng.chance(0.18)) p.side = -p.side;
            p.x = p.side < 0 ? static_cast<float>(-rng.uniform(3, 20))
                             : static_cast<float>(cols + rng.uniform(3, 20));
            p.y = static_cast<float>(trow + rng.uniform(-7, 7));
            particles.push_back(p);
          }
      }

  // Keys typed while it plays are not echoed over it (the console's quiet mode), and answer no
  // question (the question passes them over at its first look). The interrupt key stays the
  // interrupt.
  (void)term.write("\x1b[?25l\x1b[2J\x1b[H");
  (void)term.flush();

  // Loose rain stays in a band around the middle row. With 24 rows, h is 17 and b is 8, giving
  // rows 4 to 20. Making the height odd keeps the band even on both sides.
  const int h = std::min(rows - 7, 24);
  const int b = h / 2;
  const int h_odd = h | 1;
  const int n = std::max(cols / 12, 8);

  std::string frame;
  frame.reserve(16 * 1024);
  std::vector<std::pair<int, int>> erase_list;
  Phase phase = Phase::kFlyIn;
  int hold = 0;
  std::uint64_t counter = 0;
  // Particles can be up to 20 columns outside the screen. Rounding and clamping draws them on the
  // border instead: x of -12.4 becomes column 1.
  auto clamp_pos = [&](float y, float x) {
    int r = std::clamp(static_cast<int>(std::lround(y)), 1, rows);
    int c = std::clamp(static_cast<int>(std::lround(x)), 1, cols);
    return std::pair<int, int>(r, c);
  };

  // The order within a frame matters: last frame's loose glyphs are blanked, rain and flying
  // glyphs are drawn, launched cells are blanked, and landed letters come last. A loose glyph
  // crossing the word is thus covered at once, and a hole left by the blanking is filled again.
  for (bool done = false; !done;) {
    frame.clear();
    for (auto [r, c] : erase_list) {
      frame += "\x1b[" + std::to_string(r) + ";" + std::to_string(c) + "H ";
    }
    erase_list.clear();

    for (int k = 0; k < n; ++k) {
      int row = std::clamp(rows / 2 + rng.uniform(0, h_odd - 1) - b, 2, rows);
      int bound = std::min(cols - 1, 8 + rng.uniform(0, std::max(cols / 2 - 8, 0)));
      int col = rng.uniform(2, std::max(bound, 2));
      // Alternate glyphs are mirrored to the other half; adding the counter swaps which ones do so
      // from frame to frame.
      if ((counter + static_cast<std::uint64_t>(k)) % 2 == 1) col = std::max(cols - col, 0);
      draw(frame, row, col, kFaint, rng.pick(kFlightGlyphs));
      erase_list.emplace_back(row, col);
    }

    const float fc = static_cast<float>(counter);
    if (phase == Phase::kFlyIn) {
      bool busy = false;
      for (auto& p : particles) {
        if (!p.moving) continue;
        busy = true;
        if (p.delay > 0) {
          --p.delay;
          continue;
        }
        // Covers 30 percent of the remaining distance per frame, so the flight slows as it nears:
        // from -10 towards 40 the steps reach 5, then 15.5.
        p.x += (p.target_col - p.x) * 0.30f;
        p.y += (p.target_row + 0.35f * std::sin((fc + p.target_col) / 5.0f) - p.y) * 0.34f;
        // The vertical wobble is at most 0.35, below the 0.65 tolerance, so it cannot keep a
        // particle from landing.
        if (std::fabs(p.x - p.target_col) < 0.55f && std::fabs(p.y - p.target_row) < 0.65f) {
          p.landed = true;
          p.moving = false;
          continue;
        }
        auto [r, c] = clamp_pos(p.y, p.x);
        draw(frame, r, c, rng.chance(0.18) ? kLight : kMid, rng.pick(kFlightGlyphs));
        erase_list.emplace_back(r, c);
      }
      if (!busy) {
        phase = Phase::kHold;
        // Counts down to 1 over 74 frames, and the 75th launches the particles; at 28 ms a frame
        // that is about 2.1 seconds.
        hold = 75;
      }
    } else if (phase == Phase::kHold) {
      if (hold > 1) {
        --hold;
      } else {
        for (auto& p : particles) {
          // Clearing `landed` stops the letter being drawn, and erase_target blanks its cell later
          // in this same frame, so a delayed particle is invisible until it moves.
          p.landed = false;
          p.moving = true;
          p.erase_target = true;
          p.delay = static_cast<std::uint8_t>(rng.uniform(0, 5));
          p.x = p.target_col;
          p.y = p.target_row;
          p.side = p.target_col < cols / 2 ? -1 : 1;
          if (rng.chance(0.12)) p.side = -p.side;
          p.vx = static_cast<float>(p.side * rng.uniform(10, 20));
          p.vy = static_cast<float>(rng.uniform(-12, 12)) / 10.0f;
        }
        phase = Phase::kFlyOut;
      }
    } else {
      bool busy = false;
      for (auto& p : particles) {
        if (!p.moving) continue;
        busy = true;
        if (p.delay > 0) {
          --p.delay;
          continue;
        }
        p.x += p.vx;
        p.y += p.vy + 0.22f * std::sin((p.target_col + fc) / 6.0f);
        // vx is at least 10 columns a frame, so at 80 columns a particle is past the five-column
        // margin within nine moves and the phase must end.
        if (p.x > -5 && p.x < cols + 5 && p.y > 1 && p.y < rows) {
          auto [r, c] = clamp_pos(p.y, p.x);
          draw(frame, r, c, kDark, rng.pick(kFlightGlyphs));
          erase_list.emplace_back(r, c);
        } else {
          p.moving = false;
        }
      }
      if (!busy) done = true;
    }

    for (auto& p : particles) {
      if (!p.erase_target) continue;
      frame += "\x1b[" + std::to_string(p.target_row) + ";" + std::to_string(p.target_col) + "H ";
      p.erase_target = false;
    }

    // The band moves two columns a frame and wraps, crossing 80 columns in 40 frames. The layout's
    // minimum of 60 columns keeps the divisor above zero.
    const int sweep = static_cast<int>((2 * counter) % static_cast<std::uint64_t>(cols));
    for (const auto& p : particles) {
      if (!p.landed) continue;
      // In a given frame one diagonal in eight shows a random glyph. Row 7, column 9 flickers at
      // counter 0, since 16 divides by 8, and again at 8.
      char glyph = (p.target_row + p.target_col + counter) % 8 == 0 ? rng.pick(kLetterGlyphs) : p.glyph;
      std::string_view colour;
      if (std::abs(sweep - p.target_col) <= 2) {
        colour = kBright;
      } else if (p.style == 1) {
        colour = (counter + p.target_row + p.target_col) % 13 == 0 ? kLight : kMid;
      } else if (p.style == 2) {
        colour = (counter + p.target_col) % 6 < 2 ? kBright : kLight;
      } else {
        colour = (counter + p.target_col) % 17 == 0 ? kMid : kDark;
      }
      draw(frame, p.target_row, p.target_col, colour, glyph);
    }

    (void)term.write(frame);
    (void)term.flush();
    ++counter;
    term.sleep(std::chrono::milliseconds(28));
  }
  // The last frame's glyphs go with it: the screen is left as it was found, empty.
  (void)term.write("\x1b[0m\x1b[2J\x1b[H\x1b[?25h");
  (void)term.flush();
  // The number of frames played; a screen too small for the layout gives 0 with nothing drawn.
  return counter;
}

void digital_rain() {
  std::uint64_t seed = 0;
  std::array<std::uint8_t, 8> bytes{};
  // If no random bytes are available the seed stays 0, and the animation still plays with a fixed
  // sequence.
  if (platform::random_fill(bytes)) {
    for (auto b : bytes) seed = (seed << 8) | b;
  }
  digital_rain_on(platform::console(), seed);
}

}  // namespace zub::rain
