#include "app/console.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/palette.hpp"
#include "app/screen_layout.hpp"
#include "app/shell.hpp"
#include "app/text.hpp"
#include "codec/peer_cell.hpp"
#include "codec/text.hpp"
#include "core/bytes.hpp"
#include "core/columns.hpp"
#include "core/escapes.hpp"
#include "core/peer_marks.hpp"
#include "core/quoted_spans.hpp"
#include "core/utf8.hpp"

namespace zub::app {
namespace {

constexpr Text kRowsNotKept{"  … {} rows not kept", "  … строк не сохранено: {}"};

// The screen's text since the last clear. It may hold what a screen showed of a secret, so it
// never grows (no copy is left behind by a reallocation) and it is wiped at every clear.
//
// A screen that writes more than the buffer holds keeps its first rows and its latest text (its
// prompt, its menu), with one row between them that says how many rows were not kept. The
// offsets a screen takes (screen_mark) count every byte written since the clear, kept or not, so
// that a mark taken before rows were left out still stands where it stood.
struct ScreenText {
  static constexpr std::size_t kCapacity = 65536;
  // The screen's first rows kept when rows must be left out, at most.
  static constexpr std::size_t kHeadBytes = 16384;
  // Room kept for the notice row.
  static constexpr std::size_t kNoticeRoom = 128;

  std::mutex mutex;
  std::array<char, kCapacity> bytes{};
  std::size_t length = 0;
  // Where the notice row stands in `bytes` (npos: nothing left out), its bytes, and what it counts:
  // the bytes and rows written after `cut` that are not kept.
  std::size_t cut = std::string::npos;
  std::size_t notice = 0;
  std::size_t dropped = 0;
  std::size_t dropped_rows = 0;
  // The rows the console's writer broke into two, as (where in `bytes`, how many): a screen
  // that counts its rows by line feeds adds them.
  std::vector<std::pair<std::size_t, std::size_t>> breaks;
  // The parts of the text drawn anew for the window each time it is laid out (screen_keep_drawn),
  // between offsets as screen_mark() counts them, in order; a few only (older ones stay as they
  // were first drawn).
  struct Drawn {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::function<std::string()> draw;
  };
  static constexpr std::size_t kDrawnMost = 64;
  std::vector<Drawn> drawn;
  // Where the last answer given on this screen ends (a written() mark), 0 when none was.
  std::size_t answered = 0;

  void clear() {
    secure_wipe(bytes.data(), length);
    length = 0;
    cut = std::string::npos;
    notice = dropped = dropped_rows = 0;
    breaks.clear();
    drawn.clear();
    answered = 0;
  }
  // Whether the offsets [begin, end) are all kept (none in the rows left out).
  bool kept_whole(std::size_t begin, std::size_t end) const {
    return cut == std::string::npos || end <= cut || begin >= cut + dropped;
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

  // The offset of everything written since the clear.
  std::size_t written() const { return cut == std::string::npos ? length : length - notice + dropped; }
  // Where the text written up to `mark` ends in `bytes` (a mark in what was left out: after the
  // notice row).
  std::size_t kept_end(std::size_t mark) const {
    if (cut == std::string::npos || mark <= cut) return std::min(mark, length);
    if (mark < cut + dropped) return cut + notice;
    return std::min(mark - dropped + notice, length);
  }

  // Moves bytes [from, length) to `to`, wiping what they leave, and the breaks with them.
  void shift_tail(std::size_t from, std::size_t to) {
    if (from == to) return;
    const std::size_t n = length - from;
    std::memmove(bytes.data() + to, bytes.data() + from, n);
    if (to < from) secure_wipe(bytes.data() + to + n, from - to);
    length = to + n;
    for (auto& b : breaks)
      if (b.first >= from) b.first = b.first - from + to;
  }

  void write_notice() {
    const std::string text =
        paint(color::kDim, fmt::format(fmt::runtime(kRowsNotKept(ui_is_english())), dropped_rows)) + "\n";
    shift_tail(cut + notice, cut + text.size());
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    notice = text.size();
  }

  // Leaves out the oldest rows after the screen's first ones until `need` more bytes fit (or no
  // row is left to leave out).
  void make_room(std::size_t need) {
    if (cut == std::string::npos) {
      const std::string_view head(bytes.data(), std::min(length, kHeadBytes));
      const std::size_t row_end = head.rfind('\n');
      cut = row_end == std::string_view::npos ? 0 : row_end + 1;
      notice = 0;
    }
    const std::size_t tail = cut + notice;
    const std::size_t free = kCapacity - length;
    const std::size_t want = need + kNoticeRoom > free ? need + kNoticeRoom - free : 0;
    if (want == 0) return;
    // A quarter of the buffer at least, so that a long screen moves its text seldom.
    std::size_t end = std::min(length, tail + std::max(want, kCapacity / 4));
    const std::string_view rest(bytes.data() + end, length - end);
    const std::size_t row_end = rest.find('\n');
    end = row_end == std::string_view::npos ? length : end + row_end + 1;
    const std::string_view gone(bytes.data() + tail, end - tail);
    std::size_t rows = static_cast<std::size_t>(std::count(gone.begin(), gone.end(), '\n'));
    for (const auto& b : breaks)
      if (b.first > tail && b.first <= end) rows += b.second;
    std::erase_if(breaks, [&](const auto& b) { return b.first > tail && b.first <= end; });
    dropped += end - tail;
    dropped_rows += rows;
    secure_wipe(bytes.data() + tail, end - tail);
    shift_tail(end, tail);
    write_notice();
  }

  void append(std::string_view text) {
    if (text.size() > kCapacity - length && cut == std::string::npos && length < kHeadBytes) {
      // The screen's first rows are kept from this text too, up to the room they have.
      const std::size_t row_end = text.substr(0, kHeadBytes - length).rfind('\n');
      if (row_end != std::string_view::npos) {
        std::copy_n(text.data(), row_end + 1, bytes.data() + length);
        length += row_end + 1;
        text.remove_prefix(row_end + 1);
      }
    }
    if (text.size() > kCapacity - length) make_room(text.size());
    if (text.size() > kCapacity - length) {
      // Longer than the room left after the first rows: its first rows are left out too.
      const std::size_t room = kCapacity - length > kNoticeRoom ? kCapacity - length - kNoticeRoom : 0;
      std::size_t skip = text.size() - std::min(text.size(), room);
      const std::size_t row_end = text.find('\n', skip);
      skip = row_end == std::string_view::npos ? text.size() : row_end + 1;
      dropped += skip;
      dropped_rows += static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(skip), '\n'));
      write_notice();
      text.remove_prefix(skip);
    }
    const std::size_t n = std::min(text.size(), kCapacity - length);
    std::copy_n(text.data(), n, bytes.data() + length);
    length += n;
  }

  // Forgets what was written after `mark`.
  void truncate(std::size_t mark) {
    std::erase_if(drawn, [&](const Drawn& d) { return d.end > mark; });
    if (answered > mark) answered = 0;
    if (cut != std::string::npos && mark <= cut) {
      secure_wipe(bytes.data() + mark, length - mark);
      length = mark;
      cut = std::string::npos;
      notice = dropped = dropped_rows = 0;
    } else {
      const std::size_t end = kept_end(mark);
      secure_wipe(bytes.data() + end, length - end);
      length = end;
    }
    std::erase_if(breaks, [&](const auto& b) { return b.first > length; });
  }

  void keep(std::string_view text) {
    follow_console();
    // The last full clear in the text starts a new screen.
    if (auto at = text.rfind("\x1b[2J"); at != std::string_view::npos) {
      clear();
      text.remove_prefix(at);
    }
    append(text);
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
  const std::size_t n = screen.kept_end(mark);
  return SecretBytes(ByteView(reinterpret_cast<const std::uint8_t*>(screen.bytes.data()), n));
}

void screen_settle(std::size_t mark, std::string_view text) {
  HeldScreen held(screen_text());
  ScreenText& screen = held.screen;
  if (mark > screen.written()) return;
  screen.truncate(mark);
  screen.append(text);
}

void screen_answered() {
  HeldScreen held(screen_text());
  held.screen.answered = held.screen.written();
}

std::size_t screen_answered_mark() {
  HeldScreen held(screen_text());
  return held.screen.answered <= held.screen.written() ? held.screen.answered : 0;
}

Status out_flush(std::string_view text) {
  ZUB_TRY(keep_and_write(text));
  return term().flush();
}

std::size_t screen_mark() {
  HeldScreen held(screen_text());
  ScreenText& screen = held.screen;
  return screen.written();
}

std::size_t screen_lines_since(std::size_t mark) {
  HeldScreen held(screen_text());
  ScreenText& screen = held.screen;
  if (mark >= screen.written()) return 0;
  const std::size_t from = screen.kept_end(mark);
  std::size_t lines = static_cast<std::size_t>(
      std::count(screen.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 screen.bytes.begin() + static_cast<std::ptrdiff_t>(screen.length), '\n'));
  for (const auto& [at, made] : screen.breaks)
    if (at > from) lines += made;
  // The rows left out were written after it too (the notice's own row stands for them).
  if (screen.cut != std::string::npos && from <= screen.cut && screen.dropped_rows > 0)
    lines += screen.dropped_rows - 1;
  return lines;
}

void screen_keep_drawn(std::size_t mark, std::function<std::string()> draw) {
  HeldScreen held(screen_text());
  ScreenText& screen = held.screen;
  const std::size_t end = screen.written();
  if (mark > end) return;
  std::erase_if(screen.drawn, [&](const ScreenText::Drawn& d) { return d.end > mark; });
  if (screen.drawn.size() >= ScreenText::kDrawnMost) screen.drawn.erase(screen.drawn.begin());
  screen.drawn.push_back({mark, end, std::move(draw)});
}

SecretBytes screen_copy_drawn(std::size_t mark) {
  SecretBytes kept;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // in `kept`
  std::vector<std::function<std::string()>> draws;
  {
    HeldScreen held(screen_text());
    ScreenText& screen = held.screen;
    kept = SecretBytes(ByteView(reinterpret_cast<const std::uint8_t*>(screen.bytes.data()), screen.kept_end(mark)));
    for (const ScreenText::Drawn& d : screen.drawn) {
      if (d.end > mark || !screen.kept_whole(d.begin, d.end)) continue;
      spans.emplace_back(screen.kept_end(d.begin), screen.kept_end(d.end));
      draws.push_back(d.draw);
    }
  }
  if (spans.empty()) return kept;
  // Drawn outside the lock (a drawing lays out text of its own), and joined in a buffer sized
  // once: the text may show a secret.
  std::vector<std::string> parts;
  std::size_t size = kept.size();
  for (const auto& draw : draws) {
    parts.push_back(draw());
    size += parts.back().size();
  }
  Bytes joined;
  joined.reserve(size);
  std::size_t at = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    joined.insert(joined.end(), kept.data() + at, kept.data() + spans[i].first);
    joined.insert(joined.end(), parts[i].begin(), parts[i].end());
    secure_wipe(parts[i].data(), parts[i].size());
    at = spans[i].second;
  }
  joined.insert(joined.end(), kept.data() + at, kept.data() + kept.size());
  return SecretBytes(std::move(joined));
}

void screen_forget() {
  HeldScreen held(screen_text());
  ScreenText& screen = held.screen;
  screen.clear();
}

void screen_replay(std::size_t mark) {
  SecretBytes again = screen_copy_drawn(mark);
  const std::string_view text = again.text();
  {
    // The text kept stays the text up to `mark`, rows left out and all, so that the marks taken
    // in it (a prompt's, a menu's) still stand where they stood; only the writer's breaks are
    // those of the window now.
    HeldScreen held(screen_text());
    ScreenText& screen = held.screen;
    screen.truncate(mark);
    screen.breaks.clear();
    if (!text.starts_with("\x1b[2J")) (void)term().write(platform::kClearScreen);
    const std::size_t before = platform::console_rows_broken();
    (void)term().write(text);
    const std::size_t made = platform::console_rows_broken() - before;
    if (made > 0) screen.breaks.emplace_back(screen.length, made);
  }
  flush_quietly();
}

void flush_quietly() { (void)term().flush(); }

std::string rule_of(std::string_view piece, std::size_t most) {
  std::string rule(mark_text(Mark::rule_open));
  for (std::size_t i = 0; i < most; ++i) rule += piece;
  rule += mark_text(Mark::rule_close);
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
  const std::string_view open = mark_text(Mark::whole_open);
  const std::string_view close = mark_text(Mark::whole_close);
  rows.reserve(open.size() + value.size() + close.size());
  rows += open;
  rows += value;
  rows += close;
  return rows;
}

namespace {

// A quoted span as a whole value: its runs of blanks as they are (the writer breaks it only where
// a row ends), what lies between them by the rule of the rest of the line.
std::string span_rows(std::string_view span) {
  std::string shown;
  for (std::size_t at = 0; at < span.size();) {
    std::size_t end = at;
    if (span[at] == ' ') {
      while (end < span.size() && span[end] == ' ') ++end;
      shown.append(span, at, end - at);
    } else {
      while (end < span.size() && span[end] != ' ') ++end;
      shown += codec::shown_line(span.substr(at, end - at));
    }
    at = end;
  }
  return value_rows(shown);
}

}  // namespace

std::string error_text(std::string_view text) {
  std::string shown;
  std::size_t from = 0;  // the start of the words not yet shown
  for (const QuotedSpan& span : quoted_spans(text)) {
    shown += codec::shown_line(text.substr(from, span.open - from));
    shown += span_rows(text.substr(span.open, span.close + 1 - span.open));
    from = span.close + 1;
  }
  return shown + codec::shown_line(text.substr(from));
}

void out_whole(std::string_view value) {
  out(mark_text(Mark::whole_open));
  out(value);
  out(mark_text(Mark::whole_close));
}

KeptTogether::KeptTogether() { out(mark_text(Mark::block_open)); }
KeptTogether::~KeptTogether() { out(mark_text(Mark::block_close)); }

std::string wrapped(std::string_view text) {
  std::string rows;
  for (const auto& row : wrap_words(text, window_columns(), LongWords::whole)) {
    rows += row;
    rows += '\n';
  }
  return rows;
}

std::string row_value(std::string_view printed, std::string_view peer) {
  return codec::row_value(printed, peer, window_columns());
}

std::string row_value(std::string_view printed, const codec::PeerText& peer) {
  return row_value(printed, peer.received_bytes());
}

void seed_words_print(std::string_view phrase) {
  // Each number and its word are one cell of a grid (core/row_fit.hpp): the console's writer keeps
  // the two in one row and lays the cells out at the width the screen is drawn at, three a row
  // where the window has room, fewer where it has not, again after a resize. A cell is 12
  // columns, its word padded to 8 (the longest of the word list), and four blanks part it from
  // the next: the same number of cells stands in every row.
  const KeptTogether the_words;
  std::size_t n = 0;
  for (std::string_view rest = codec::trim_start(phrase); !rest.empty(); rest = codec::trim_start(rest)) {
    const std::size_t end = std::min(rest.find(' '), rest.size());
    ++n;
    out(mark_text(Mark::cell_open));
    outf("{}{:>2}. ", color::kGreen, n);
    out(rest.substr(0, end));
    if (end < 8) out(std::string(8 - end, ' '));
    out(color::kReset);
    out(mark_text(Mark::cell_close));
    rest.remove_prefix(end);
    if (!codec::trim_start(rest).empty()) out("    ");
  }
  out("\n");
}

std::string row_cell(std::string_view printed, std::string_view peer, std::size_t keep,
                     std::size_t cap) {
  const std::size_t room = codec::row_room(printed, window_columns());
  return codec::peer_cell(peer, std::min(cap, room > keep ? room - keep : 0));
}

}  // namespace zub::app
