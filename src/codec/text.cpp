#include "codec/text.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "core/invisible.hpp"
#include "core/peer_marks.hpp"
#include "core/quoted_spans.hpp"
#include "core/truncate.hpp"
#include "core/utf8.hpp"

namespace zub::codec {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// The most blanks in a row the peer rule keeps inside a quoted value (and alone between two
// single quotes), and `quoted` writes as blanks: a run that short pushes nothing to the start of
// a row.
constexpr std::size_t kQuotedBlanksKept = 8;

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Bidirectional embedding, override and isolate controls.
bool is_bidi_control(char32_t c) { return in(c, 0x202A, 0x202E) || in(c, 0x2066, 0x2069); }
// The marks that turn the direction of neighbouring text without any control of their own.
bool is_bidi_mark(char32_t c) { return c == 0x200E || c == 0x200F || c == 0x61C; }
// Characters a terminal or a reader may take as the end of a line.
bool is_line_separator(char32_t c) { return c == 0x2028 || c == 0x2029; }
bool is_non_printable(char32_t c) {
  if (c < 0x20 || in(c, 0x7F, 0xA0) || c == 0xAD) return true;
  if (c < 0x300) return false;
  // A noncharacter stays itself: whatever shows the text shows it in the one form every output
  // gives it (`noncharacter_shown` on the console and the command line, the JSON escape of the
  // character in a --json document), so a message names it there as a path or a peer's text does.
  if (is_noncharacter(c)) return false;
  // Combining marks (escaped like controls so that they cannot merge with the quote).
  if (in(c, 0x300, 0x36F) || in(c, 0x483, 0x489) || in(c, 0x1AB0, 0x1AFF) ||
      in(c, 0x1DC0, 0x1DFF) || in(c, 0x20D0, 0x20FF) || in(c, 0xFE00, 0xFE0F) ||
      in(c, 0xFE20, 0xFE2F) || in(c, 0xE0100, 0xE01EF))
    return true;
  // Format and default-ignorable characters, separators other than the blank, surrogates,
  // private use.
  return is_format_or_ignorable(c) || c == 0x1680 || in(c, 0x2000, 0x200A) ||
         in(c, 0x2028, 0x2029) || c == 0x202F || c == 0x205F || c == 0x3000 ||
         in(c, 0xD800, 0xF8FF) || c >= 0xF0000;
}

}  // namespace

bool looks_blank(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == 0xA0 || c == 0x1680 || in(c, 0x2000, 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000 || c == 0x2800 || c == 0x3164 || c == 0x115F ||
         c == 0x1160 || c == 0xFFA0;
}

bool is_unicode_white_space(char32_t c) {
  return in(c, 0x09, 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         in(c, 0x2000, 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

Utf8Char decode_utf8(std::string_view text, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const std::size_t left = text.size() - pos;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1, true};

  std::size_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (in(b0, 0xC2, 0xDF)) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (in(b0, 0xE0, 0xEF)) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (in(b0, 0xF0, 0xF4)) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return {kReplacement, 1, false};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= left) return {kReplacement, i, false};
    const unsigned char b = byte(i);
    const bool ok = i == 1 ? (b >= lo && b <= hi) : is_continuation(b);
    if (!ok) return {kReplacement, i, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1, true};
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    Utf8Char c = decode_utf8(text, pos);
    if (!c.valid || !is_unicode_white_space(c.code_point)) break;
    pos += c.length;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t cut = 0;
    // Every White_Space character is one to three bytes long.
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
      Utf8Char c = decode_utf8(text, end - len);
      if (c.valid && c.length == len && is_unicode_white_space(c.code_point)) {
        cut = len;
        break;
      }
    }
    if (cut == 0) break;
    end -= cut;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string remove_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (Utf8Chars::iterator it = Utf8Chars(text).begin(), end = Utf8Chars(text).end(); it != end;
       ++it) {
    Utf8Char c = *it;
    if (c.valid && is_unicode_white_space(c.code_point)) continue;
    out.append(text.substr(it.offset(), c.length));
  }
  return out;
}

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

bool is_plain_token(std::string_view text) {
  return !text.empty() && text.size() <= 128 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    Utf8Char c = decode_utf8(text, pos);
    if (!c.valid) return false;
    pos += c.length;
  }
  return true;
}

std::optional<std::u32string> utf8_code_points(std::string_view text) {
  std::u32string out;
  for (Utf8Char c : Utf8Chars(text)) {
    if (!c.valid) return std::nullopt;
    out.push_back(c.code_point);
  }
  return out;
}

// The console's marks (core/peer_marks.hpp) are no characters of the text: they are neither
// counted nor cut off.
std::size_t utf8_char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (const auto mark = mark_at(text, at)) {
      at += mark->length;
      continue;
    }
    at += decode_utf8(text, at).length;
    ++n;
  }
  return n;
}

std::string utf8_first_chars(std::string_view text, std::size_t n) {
  std::string out;
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (const auto mark = mark_at(text, at)) {
      out.append(text, at, mark->length);
      at += mark->length;
      continue;
    }
    if (count++ == n) break;
    const Utf8Char c = decode_utf8(text, at);
    append_utf8(out, c.code_point);
    at += c.length;
  }
  if (peer_marks_open(out)) out += mark_text(Mark::peer_close);
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (in(c, 0xD800, 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_utf8(std::u32string_view code_points) {
  std::string out;
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (auto it = Utf8Chars(text).begin(), end = Utf8Chars(text).end(); it != end; ++it) {
    Utf8Char c = *it;
    if (c.valid)
      out.append(text.substr(it.offset(), c.length));
    else
      append_utf8(out, kReplacement);
  }
  return out;
}

char to_ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char to_ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_ascii_lower(c);
  return out;
}

std::string to_ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_ascii_upper(c);
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_ascii_lower(a[i]) != to_ascii_lower(b[i])) return false;
  return true;
}

bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

std::string filter_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (auto it = Utf8Chars(text).begin(), end = Utf8Chars(text).end(); it != end; ++it) {
    Utf8Char c = *it;
    if (!c.valid) {
      append_stray_bytes_shown(out, text.substr(it.offset(), c.length));
      continue;
    }
    const char32_t cp = c.code_point;
    const bool control = (cp < 0x20 && cp != '\t' && cp != '\n') || in(cp, 0x7F, 0x9F);
    if (control || is_bidi_control(cp) || is_bidi_mark(cp) || is_line_separator(cp)) continue;
    out.append(text.substr(it.offset(), c.length));
  }
  return out;
}

namespace {

// One line by the peer rule. `own`: the text is the program's (an error chain that may carry a
// peer's words, already marked): the marks it holds stay and no marks are added. Otherwise the
// text is a peer's: marks in it are dropped (no peer can forge one), and while the console runs
// the line stands between marks of its own.
std::string rule_line(std::string_view text, std::size_t n, bool own) {
  std::string out;
  const bool mark = !own && peer_marks_on();
  const std::string_view open = mark_text(Mark::peer_open);
  const std::string_view close = mark_text(Mark::peer_close);
  out.reserve(std::min(text.size(), n) + (mark ? open.size() + close.size() : 0));
  std::size_t kept = 0;
  // A run of blanks is held back until the next character that is shown, so that characters
  // dropped inside the run neither split it nor stand for a character of their own.
  bool blank = false;
  // The run's length, and whether it is made of U+0020 alone: a few of those between two single
  // quotes (a quoted name of blanks, '   ') are kept as they are, since they push nothing to the
  // start of a row and a message quoting such a name shows how many there are.
  std::size_t run = 0;
  bool plain_run = true;
  std::size_t run_from = 0;
  // The values the text quotes, where a run of blanks may be one of theirs: a name holding two
  // blanks in a row is shown with both.
  const std::vector<QuotedSpan> spans =
      text.find("  ") == std::string_view::npos ? std::vector<QuotedSpan>{} : quoted_spans(text);
  const auto inside_value = [&](std::size_t from, std::size_t to) {
    return std::ranges::any_of(spans, [&](const QuotedSpan& span) { return span.open < from && to <= span.close; });
  };
  for (std::size_t at = 0; at < text.size() && kept < n;) {
    if (const auto found = mark_at(text, at)) {
      if (own) {
        if (blank) {  // the blank before the mark stands before it
          out.push_back(' ');
          blank = false;
          if (++kept == n) break;
        }
        out.append(text, at, found->length);
      }
      at += found->length;
      continue;
    }
    const Utf8Char c = decode_utf8(text, at);
    const std::size_t from = at;
    at += c.length;
    const char32_t cp = c.valid ? c.code_point : kReplacement;
    if (c.valid && looks_blank(cp)) {
      if (!blank) {
        run = 0;
        plain_run = true;
        run_from = from;
      }
      blank = true;
      ++run;
      plain_run = plain_run && cp == ' ';
      continue;
    }
    if (c.valid && (cp < 0x20 || in(cp, 0x7F, 0x9F) || is_line_separator(cp) ||
                    is_format_or_ignorable(cp)))
      continue;
    if (blank) {
      const bool quoted_blanks = plain_run && run <= kQuotedBlanksKept &&
                                 ((cp == '\'' && out.ends_with('\'')) || inside_value(run_from, from));
      const std::size_t blanks = quoted_blanks ? std::min(run, n - kept) : 1;
      out.append(blanks, ' ');
      blank = false;
      if ((kept += blanks) == n) break;
    }
    // A noncharacter stays: the console and the command line show it escaped.
    if (c.valid)
      out.append(text, from, c.length);
    else
      append_utf8(out, kReplacement);
    ++kept;
  }
  if (blank && kept < n) out.push_back(' ');
  // A mark cut off with the end of the text is closed here.
  if (own && peer_marks_open(out)) out += close;
  if (!mark) return out;
  // A blank at either end stands outside the marks, where a trim of the line still finds it.
  const std::size_t lead = out.starts_with(' ') ? 1 : 0;
  const std::size_t trail = out.size() > lead && out.ends_with(' ') ? 1 : 0;
  if (out.size() == lead + trail) return out;
  std::string marked;
  marked.reserve(out.size() + open.size() + close.size());
  marked.append(out, 0, lead);
  marked += open;
  marked.append(out, lead, out.size() - lead - trail);
  marked += close;
  marked.append(trail, ' ');
  return marked;
}

}  // namespace

std::string peer_line(std::string_view text, std::size_t n) { return rule_line(text, n, false); }

std::string shown_line(std::string_view text, std::size_t n) { return rule_line(text, n, true); }

std::string own_line(std::string_view text, std::size_t n) { return rule_line(without_marks(text), n, true); }

std::vector<std::string> peer_lines(std::string_view text, std::size_t n) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (auto it = Utf8Chars(text).begin(), end = Utf8Chars(text).end(); it != end; ++it) {
    const Utf8Char c = *it;
    if (!c.valid) continue;
    const char32_t cp = c.code_point;
    if (!(in(cp, 0x0A, 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029)) continue;
    lines.push_back(peer_line(text.substr(from, it.offset() - from), n));
    from = it.offset() + c.length;
    // CR LF is one break.
    if (cp == '\r' && from < text.size() && text[from] == '\n') {
      ++it;
      ++from;
    }
  }
  lines.push_back(peer_line(text.substr(from), n));
  return lines;
}

std::string peer_text(std::string_view text, std::size_t n) {
  // The cut to printable ASCII, character by character, but for a noncharacter: it stays, for the
  // console and the command line to show escaped as they show it in any other text.
  std::string kept;
  std::size_t pos = 0;
  for (std::size_t examined = 0; examined < n && pos < text.size(); ++examined) {
    const Utf8Step step = utf8_decode_step(text.substr(pos));
    if (step.scalar && is_noncharacter(*step.scalar))
      kept.append(text, pos, step.length);
    else
      kept += truncate_chars(text.substr(pos, step.length), 1);
    pos += step.length;
  }
  return peer_line(kept);
}

std::string escape_debug_char(char32_t c) {
  switch (c) {
    case 0: return "\\0";
    case '\t': return "\\t";
    case '\r': return "\\r";
    case '\n': return "\\n";
    case '\'': return "\\'";
    case '\\': return "\\\\";
    default: break;
  }
  if (is_non_printable(c)) return fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  std::string out;
  append_utf8(out, c);
  return out;
}

std::string quoted(std::string_view text, std::size_t n) {
  std::string out = "'";
  std::size_t shown = 0;
  std::size_t escaped_until = 0;  // the end of a run of blanks written as escapes
  const Utf8Chars chars(text);
  for (auto it = chars.begin(); it != chars.end(); ++it) {
    if (shown++ == n) {
      out += "\xE2\x80\xA6";  // "…"
      break;
    }
    const Utf8Char c = *it;
    // A run of blanks longer than the peer rule keeps is written as escapes, so that every
    // output shows it whole and alike.
    if (c.valid && c.code_point == ' ') {
      if (it.offset() >= escaped_until) {  // a run begins
        const std::size_t run_end = std::min(text.find_first_not_of(' ', it.offset()), text.size());
        if (run_end - it.offset() > kQuotedBlanksKept) escaped_until = run_end;
      }
      if (it.offset() < escaped_until) {
        out += "\\u{20}";
        continue;
      }
    }
    // A blank that is not U+0020 (the braille blank, say) would read as one.
    if (c.valid && c.code_point > 0x7F && looks_blank(c.code_point)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c.code_point));
      continue;
    }
    if (c.valid) {
      out += escape_debug_char(c.code_point);
      continue;
    }
    append_stray_bytes_shown(out, text.substr(it.offset(), c.length));
  }
  return out + "'";
}

}  // namespace zub::codec
