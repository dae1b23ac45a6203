#include "core/quoted_spans.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/peer_marks.hpp"
#include "core/utf8.hpp"

namespace zub {

namespace {

bool blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the `'` at text[at] may open a quoted value.
bool opens_quoted_span(std::string_view text, std::size_t at) {
  if (at == 0) return true;
  const char before = text[at - 1];
  return blank_byte(before) || before == '(' || before == '[' || before == '=' || before == ':';
}

// Where the value opened at text[at] closes (the offset of its closing quote), if it does. A mark
// of the console's inside (a peer's words) makes it none.
std::optional<std::size_t> quoted_span_close(std::string_view text, std::size_t at) {
  constexpr std::string_view kAfterClose = ":,;.)]";
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      ++i;  // the character it escapes, a quote or a backslash
      continue;
    }
    if (mark_at(text, i)) return std::nullopt;
    if (c != '\'') continue;
    if (i + 1 == text.size() || blank_byte(text[i + 1]) || kAfterClose.find(text[i + 1]) != std::string_view::npos)
      return i;
  }
  return std::nullopt;
}

}  // namespace

std::vector<QuotedSpan> quoted_spans(std::string_view text) {
  std::vector<QuotedSpan> spans;
  int peer_depth = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (const auto found = mark_at(text, at)) {
      if (found->kind == Mark::peer_open) ++peer_depth;
      if (found->kind == Mark::peer_close && peer_depth > 0) --peer_depth;
      at += found->length;
      continue;
    }
    if (text[at] != '\'' || peer_depth > 0 || !opens_quoted_span(text, at)) {
      ++at;
      continue;
    }
    const auto close = quoted_span_close(text, at);
    if (!close) {
      ++at;
      continue;
    }
    spans.push_back({at, *close});
    at = *close + 1;
  }
  return spans;
}

namespace {

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) at += utf8_decode_step(text.substr(at)).length;
  return count;
}

// A quoted value: where its quotes stand, and where each of the characters it shows ends (an
// escape such as `\u{1b}` is one step of several characters, never cut apart).
struct Span {
  std::size_t open;
  std::size_t close;
  std::vector<std::size_t> step_ends;  // byte offsets into the text, after each step
  std::vector<std::size_t> chars_to;   // characters shown up to and with each step
  std::size_t chars() const { return chars_to.empty() ? 0 : chars_to.back(); }
};

Span measure(std::string_view text, std::size_t open, std::size_t close) {
  Span span{open, close, {}, {}};
  std::size_t shown = 0;
  for (std::size_t at = open + 1; at < close;) {
    std::size_t end = at + 1;
    if (text[at] == '\\' && end < close) {
      const char kind = text[end];
      end += 1;
      if ((kind == 'u' || kind == 'x') && end < close && text[end] == '{') {
        const std::size_t brace = text.find('}', end);
        if (brace != std::string_view::npos && brace < close) end = brace + 1;
      }
      shown += end - at;  // an escape is ASCII: one character a byte
    } else {
      end = at + utf8_decode_step(text.substr(at, close - at)).length;
      shown += 1;
    }
    span.step_ends.push_back(end);
    span.chars_to.push_back(shown);
    at = end;
  }
  return span;
}

std::vector<Span> find_spans(std::string_view text) {
  std::vector<Span> spans;
  for (const QuotedSpan& span : quoted_spans(text)) spans.push_back(measure(text, span.open, span.close));
  return spans;
}

// Each value longer than `keep` characters cut to its first steps of at most `keep` characters
// and a "…".
std::string cut_spans(std::string_view text, const std::vector<Span>& spans, std::size_t keep) {
  std::string out;
  std::size_t from = 0;
  for (const Span& span : spans) {
    if (span.chars() <= keep + 1) continue;
    std::size_t kept_end = span.open + 1;
    for (std::size_t i = 0; i < span.step_ends.size() && span.chars_to[i] <= keep; ++i)
      kept_end = span.step_ends[i];
    out.append(text, from, kept_end - from);
    out += "\xE2\x80\xA6";  // "…"
    from = span.close;
  }
  out.append(text, from);
  return out;
}

// The fewest characters a cut value keeps: enough to tell what it was.
constexpr std::size_t kKeptChars = 16;

}  // namespace

std::string fit_quoted_spans(std::string_view text, std::size_t n) {
  const std::size_t total = char_count(text);
  if (total <= n) return std::string(text);
  const std::vector<Span> spans = find_spans(text);
  if (spans.empty()) return std::string(text);
  const std::size_t over = total - n;
  // What cutting every value to `keep` characters (and a "…") saves.
  const auto saved = [&](std::size_t keep) {
    std::size_t sum = 0;
    for (const Span& span : spans)
      if (span.chars() > keep + 1) sum += span.chars() - keep - 1;
    return sum;
  };
  std::size_t longest = 0;
  for (const Span& span : spans) longest = std::max(longest, span.chars());
  // The most each value may keep with the line fitting: the longest values give up the most.
  std::size_t low = kKeptChars, high = std::max(longest, kKeptChars);
  if (saved(low) < over) high = low;
  while (low < high) {
    const std::size_t mid = low + (high - low + 1) / 2;
    if (saved(mid) >= over)
      low = mid;
    else
      high = mid - 1;
  }
  // An escape is never cut apart, so a value may keep a few characters less than allowed, never
  // more; the words outside the values are left to the line's own cut.
  return cut_spans(text, spans, low);
}

}  // namespace zub
