#include "app/console.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "app/palette.hpp"
#include "app/screen_layout.hpp"
#include "codec/peer_cell.hpp"
#include "codec/text.hpp"
#include "core/bytes.hpp"
#include "core/columns.hpp"
#include "core/escapes.hpp"
#include "core/peer_marks.hpp"
#include "core/utf8.hpp"

namespace zub::app {
namespace {

// The screen's text since the last clear. It may hold what a screen showed of a secret, so it
// never grows (no copy is left behind by a reallocation) and it is wiped at every clear.
struct ScreenText {
  std::mutex mutex;
  std::array<char, 65536> bytes{};
  std::size_t length = 0;
  // The rows the console's writer broke into two, as (where in the text, how many): a screen
  // that counts its rows by line feeds adds them.
  std::vector<std::pair<std::size_t, std::size_t>> breaks;

  void clear() {
    secure_wipe(bytes.data(), length);
    length = 0;
    breaks.clear();
  }
  // The terminal the text was written to: another one shows none of it.
  std::size_t generation = 0;

  // Forgets the text of a terminal that is no longer the console.
  void follow_console() {
    if (const std::size_t now = platform::console_generation(); now != generation) {
      clear();
      generation = now;
    }
  }

  void keep(std::string_view text) {
    follow_console();
    // The last full clear in the text starts a new screen.
    if (auto at = text.rfind("\x1b[2J"); at != std::string_view::npos) {
      clear();
      text.remove_prefix(at);
    }
    std::size_t n = std::min(text.size(), bytes.size() - length);
    std::copy_n(text.data(), n, bytes.data() + length);
    length += n;
  }
};

ScreenText& screen_text() {
  static ScreenText text;
  return text;
}

// The screen's text, locked, as the console now shows it.
struct HeldScreen {
  std::lock_guard<std::mutex> lock;
  ScreenText& screen;
  explicit HeldScreen(ScreenText& s) : lock(s.mutex), screen(s) { screen.follow_console(); }
};

// Keeps the text and writes it; returns the failure of the write.
Status keep_and_write(std::string_view text) {
  HeldScreen held(screen_text());
  ScreenText& screen = held.screen;
  screen.keep(text);
  const std::size_t at = screen.length;
  const std::size_t before = platform::console_rows_broken();
  Status written = term().write(text);
  const std::size_t made = platform::console_rows_broken() - before;
  if (made > 0 && screen.breaks.size() < 4096) screen.breaks.emplace_back(at, made);
  return written;
}

}  // namespace

void out(std::string_view text) { (void)keep_and_write(text); }

void out_unkept(std::string_view text) { (void)term().write(text); }

namespace {
std::atomic<bool> g_keep_head_top{false};
}  // namespace

void screen_keep_head_top() { g_keep_head_top.store(true); }
bool screen_take_keep_head_top() { return g_keep_head_top.exchange(false); }

SecretBytes screen_copy(std::size_t mark) {
  HeldScreen held(screen_text());
  ScreenText& screen = held.screen;
  const std::size_t n = std::min(mark, screen.length);
  return SecretBytes(ByteView(reinterpret_cast<const std::uint8_t*>(screen.bytes.data()), n));
}

void screen_settle(std::size_t mark, std::string_view text) {
  HeldScreen held(screen_text());
  ScreenText& screen = held.screen;
  if (mark > screen.length) return;
  secure_wipe(screen.bytes.data() + mark, screen.length - mark);
  screen.length = mark;
  std::erase_if(screen.breaks, [&](const auto& b) { return b.first > mark; });
  const std::size_t n = std::min(text.size(), screen.bytes.size() - screen.length);
  std::copy_n(text.data(), n, screen.bytes.data() + screen.length);
  screen.length += n;
}

Status out_flush(std::string_view text) {
  ZUB_TRY(keep_and_write(text));
  return term().flush();
}

std::size_t screen_mark() {
  HeldScreen held(screen_text());
  ScreenText& screen = held.screen;
  return screen.length;
}

std::size_t screen_lines_since(std::size_t mark) {
  HeldScreen held(screen_text());
  ScreenText& screen = held.screen;
  if (mark >= screen.length) return 0;
  std::size_t lines = static_cast<std::size_t>(
      std::count(screen.bytes.begin() + static_cast<std::ptrdiff_t>(mark),
                 screen.bytes.begin() + static_cast<std::ptrdiff_t>(screen.length), '\n'));
  for (const auto& [at, made] : screen.breaks)
    if (at > mark) lines += made;
  return lines;
}

void screen_forget() {
  HeldScreen held(screen_text());
  ScreenText& screen = held.screen;
  screen.clear();
}

void screen_replay(std::size_t mark) {
  SecretBytes again = screen_copy(mark);
  std::string_view text = again.text();
  // The kept text starts with the clear that began the screen; without one, clear here, keeping
  // nothing of the clear itself: the text kept again is the same text, so that the marks taken in
  // it (a prompt's, a menu's) still stand where they stood.
  if (!text.starts_with("\x1b[2J")) {
    out_unkept(platform::kClearScreen);
    HeldScreen held(screen_text());
    held.screen.clear();
  }
  out(text);
  flush_quietly();
}

void flush_quietly() { (void)term().flush(); }

std::string rule_of(std::string_view piece, std::size_t most) {
  std::string rule(kRuleOpen);
  for (std::size_t i = 0; i < most; ++i) rule += piece;
  rule += kRuleClose;
  return rule;
}

std::string heavy_rule() { return rule_of("━", 40); }

std::string paint(std::string_view color, std::string_view text) {
  std::string s;
  s.reserve(color.size() + text.size() + color::kReset.size());
  s += color;
  s += text;
  s += color::kReset;
  return s;
}

void clear_screen() {
  out(platform::kClearScreen);
  flush_quietly();
}

void clear_screen_and_scrollback() {
  out(platform::kClearScreen);
  out(platform::kClearScrollback);
  flush_quietly();
}

void terminal_restore_mode() { (void)term().leave_raw(); }

void sleep_ms(long milliseconds) { term().sleep(std::chrono::milliseconds(milliseconds)); }

std::size_t window_columns(std::size_t fallback) {
  auto size = term().size();
  return size && size->cols > 0 ? size->cols : fallback;
}

std::string value_rows(std::string_view value) {
  std::string rows;
  rows.reserve(kWholeOpen.size() + value.size() + kWholeClose.size());
  rows += kWholeOpen;
  rows += value;
  rows += kWholeClose;
  return rows;
}

void out_whole(std::string_view value) {
  out(kWholeOpen);
  out(value);
  out(kWholeClose);
}

KeptTogether::KeptTogether() { out(kBlockOpen); }
KeptTogether::~KeptTogether() { out(kBlockClose); }

std::size_t rows_taken(std::string_view text) {
  // Laid out by the writer itself: its breaks, its shortened rules, its whole values.
  const KeptRows laid = lay_out_text(text, window_columns());
  const bool open_row = !without_escape_sequences(laid.open.text).empty();
  return laid.rows.size() + (open_row ? 1 : 0);
}

std::size_t screen_rows_written() {
  const KeptRows laid = lay_out_kept(screen_mark(), window_columns());
  const bool open_row = !without_escape_sequences(laid.open.text).empty();
  return laid.rows.size() + (open_row ? 1 : 0);
}

std::string wrapped(std::string_view text) {
  std::string rows;
  for (const auto& row : wrap_words(text, window_columns())) {
    rows += row;
    rows += '\n';
  }
  return rows;
}

void out_wrapped_in_place(std::string_view text) {
  const std::size_t width = window_columns();
  std::size_t row_start = 0;
  std::size_t used = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t word_end = std::min(text.find(' ', at), text.size());
    const std::size_t w = text_columns(text.substr(at, word_end - at));
    if (used > 0 && used + 1 + w > width) {
      out(text.substr(row_start, at - 1 - row_start));
      out("\n");
      row_start = at;
      used = 0;
    }
    if (used == 0 && w > width) {
      // A word wider than the window (a key without blanks) is broken where each row ends.
      std::size_t cols = 0;
      for (std::size_t i = at; i < word_end;) {
        const std::size_t len = std::max<std::size_t>(utf8_decode_step(text.substr(i)).length, 1);
        const std::size_t c = text_columns(text.substr(i, len));
        if (cols + c > width) {
          out(text.substr(row_start, i - row_start));
          out("\n");
          row_start = i;
          cols = 0;
        }
        cols += c;
        i += len;
      }
      used = cols;
      at = word_end + 1;
      continue;
    }
    used += (used > 0 ? 1 : 0) + w;
    at = word_end + 1;
  }
  if (row_start < text.size()) out(text.substr(row_start));
  out("\n");
}

std::string row_value(std::string_view printed, std::string_view peer) {
  return codec::row_value(printed, peer, window_columns());
}

std::string row_value(std::string_view printed, const codec::PeerText& peer) {
  return row_value(printed, peer.received_bytes());
}

std::size_t cells_per_row(std::size_t cell_columns, std::size_t most, std::size_t last_columns) {
  const std::size_t room = window_columns() - 1;
  const std::size_t fit = cell_columns == 0 ? most : room < last_columns ? 1 : (room - last_columns) / cell_columns + 1;
  return std::clamp<std::size_t>(fit, 1, std::max<std::size_t>(most, 1));
}

std::string row_cell(std::string_view printed, std::string_view peer, std::size_t keep,
                     std::size_t cap) {
  const std::size_t room = codec::row_room(printed, window_columns());
  return codec::peer_cell(peer, std::min(cap, room > keep ? room - keep : 0));
}

}  // namespace zub::app
