#pragma once
// UTF-8 text helpers shared by every module: Unicode White_Space trimming, validity, code-point
// decoding, ASCII case folding, and the filter applied to remote text before it reaches a
// terminal.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zub::codec {

// ---- White space -------------------------------------------------------------------------

// The Unicode White_Space property: U+0009-000D, U+0020, U+0085, U+00A0, U+1680, U+2000-200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t c);

// Removes White_Space characters from both ends (or one end) of UTF-8 text. Bytes that are not
// valid UTF-8 are never white space, so invalid text is trimmed only up to the first bad byte.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// Removes every White_Space character, wherever it stands (keys pasted across lines). Stray
// bytes of invalid UTF-8 are kept, so check validity first where the result must be valid.
std::string remove_white_space(std::string_view text);
// True when the text is empty or holds only White_Space.
bool is_blank(std::string_view text);

// ---- UTF-8 ------------------------------------------------------------------------------

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

struct Utf8Char {
  char32_t code_point;  // U+FFFD when the sequence is invalid
  std::size_t length;   // bytes consumed, at least 1 when pos < size
  bool valid;
};
// Decodes the character starting at byte `pos` (pos < text.size()). An invalid sequence consumes
// the longest prefix that could have started a valid one (at least one byte), as the WHATWG
// decoder and most "lossy" converters do, and yields U+FFFD.
Utf8Char decode_utf8(std::string_view text, std::size_t pos);

// Iterates the characters of UTF-8 text: for (Utf8Char c : Utf8Chars(text)) ...
class Utf8Chars {
 public:
  explicit Utf8Chars(std::string_view text) : text_(text) {}
  class iterator {
   public:
    iterator(std::string_view text, std::size_t pos) : text_(text), pos_(pos) {}
    Utf8Char operator*() const { return decode_utf8(text_, pos_); }
    iterator& operator++() {
      pos_ += decode_utf8(text_, pos_).length;
      return *this;
    }
    bool operator==(const iterator& other) const { return pos_ == other.pos_; }
    // Byte offset of the current character.
    std::size_t offset() const { return pos_; }

   private:
    std::string_view text_;
    std::size_t pos_;
  };
  iterator begin() const { return {text_, 0}; }
  iterator end() const { return {text_, text_.size()}; }

 private:
  std::string_view text_;
};

// The code points of valid UTF-8 text; nullopt when the text is not valid UTF-8.
std::optional<std::u32string> utf8_code_points(std::string_view text);
// Number of characters (an invalid sequence counts as one replaced character).
std::size_t utf8_char_count(std::string_view text);
// The first `n` characters of the text (an invalid sequence as one replaced character).
std::string utf8_first_chars(std::string_view text, std::size_t n);
// Appends the UTF-8 form of `c` (surrogates and values above U+10FFFF become U+FFFD).
void append_utf8(std::string& out, char32_t c);
std::string to_utf8(std::u32string_view code_points);
// Replaces each invalid sequence by U+FFFD.
std::string utf8_lossy(std::string_view text);

// ---- ASCII case -------------------------------------------------------------------------

char to_ascii_lower(char c);
char to_ascii_upper(char c);
std::string to_ascii_lower(std::string_view text);
std::string to_ascii_upper(std::string_view text);
// Equality with ASCII letters compared without regard to case; other bytes must match exactly.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix);

// ---- Display -----------------------------------------------------------------------------

// The longest peer text a screen row shows.
inline constexpr std::size_t kPeerTextChars = 256;

// What a terminal draws as empty room: the blank, tab and line feed, the other spaces of
// Unicode, and the characters that are no space by name but show as one (the braille blank
// U+2800, the Hangul fillers U+115F, U+1160, U+3164, U+FFA0). A peer padding with any of them
// could push its next words to the start of a row that looks like one of ours.
bool looks_blank(char32_t c);

// The program's own or the user's local text (an error chain, a path, a label typed here),
// made safe to print: C0 controls, DEL and C1 controls are dropped except tab and line feed;
// the bidirectional embedding, override and isolate controls (U+202A-202E, U+2066-2069), the
// direction marks (U+200E, U+200F, U+061C) and the line and paragraph separators (U+2028,
// U+2029) go too; a byte that is no part of a character is shown as `\x{ff}` (core/utf8.hpp). A
// peer's text goes through `peer_line` instead.
std::string filter_control_chars(std::string_view text);

// The longest peer text shown within one line, unless the place showing it says less.
inline constexpr std::size_t kPeerLineChars = 1024;

// The peer rule: a text a node, guard, relay or partner sent, as it may stand within one of the
// program's own lines. Every run of what shows as empty room (blanks, tabs, line feeds, the
// other spaces of Unicode, U+2800 and the Hangul fillers U+115F, U+1160, U+3164, U+FFA0) is one
// blank, so padding cannot carry the text's next words to the start of a row; C0 and C1
// controls, DEL, the line and paragraph separators (U+2028, U+2029) and every format or
// default-ignorable character (core/invisible.hpp: the direction marks and bidirectional
// controls, the zero-width characters, the soft hyphen, the invisible operators, the variation
// selectors, the tag characters, ...) go, so the text can neither steer the terminal, start a
// row of its own nor read differently from what it is;
// invalid UTF-8 becomes U+FFFD. Cut to its first `n` characters (a run of blanks counts as
// one): a megabyte-long reply is not a megabyte-long line. Letters of every script survive.
// One kind of run is kept as it is: up to eight U+0020 blanks inside a value a message quotes
// (core/quoted_spans.hpp: 'a  b.bin', '   '), which push nothing to the start of a row and are
// part of the value.
// While the full-screen console runs, the line stands between the marks of core/peer_marks.hpp,
// so that the console's writer cuts it at the window's edge rather than let it begin a row.
std::string peer_line(std::string_view text, std::size_t n = kPeerLineChars);
// The same rule for a text of the program's own that may carry a peer's words (an error chain):
// one line, nothing that steers the terminal; the peer's words in it keep their marks, so the
// console cuts only them and shows the program's words whole.
std::string shown_line(std::string_view text, std::size_t n = kPeerLineChars);
// A value of the user's own or the program's (an address from the settings or the environment)
// as it may stand within one of the program's lines: the same rule, nothing of it taken for a
// peer's words, so the console shows it whole, broken onto the next row where it must be.
std::string own_line(std::string_view text, std::size_t n = kPeerLineChars);
// A peer's text of several lines (a chat message) as the lines it holds, each through `peer_line`
// and cut to `n` characters. It breaks wherever a terminal or a reader would start a new line:
// LF, CR, CR LF, VT, FF, NEL and the line and paragraph separators. So a caller that starts each
// line on a row of its own (indented under its sender, say) decides where every row begins.
std::vector<std::string> peer_lines(std::string_view text, std::size_t n = kPeerLineChars);
// `peer_line` of the first `n` characters cut by `truncate_chars` (printable ASCII only), for
// rows whose columns must line up; a noncharacter among them stays, to be shown escaped as in any
// other text (core/peer_marks.hpp), in the columns of its escape.
std::string peer_text(std::string_view text, std::size_t n = kPeerTextChars);
// Whether a peer's text is a token of plain form: 1 to 128 ASCII letters, digits, "-" and "_" (an
// id, a hash). Such a text can neither steer the terminal nor pass for the program's words, so a
// screen shows it whole, as a value the user copies; any other text stays the peer's words.
bool is_plain_token(std::string_view text);

// One character as it appears between single quotes in a diagnostic: '\t' '\r' '\n' '\0' '\''
// '\\' as backslash escapes, other non-printable characters (controls, format characters,
// separators other than the blank, surrogates, private use) as \u{hex}, everything else as
// its UTF-8 form. A noncharacter is left as it is: each output shows it in its one form
// (`noncharacter_shown` on the console and the command line, its JSON escape in --json).
std::string escape_debug_char(char32_t c);

// A word as a message quotes it (a word typed on the command line, a path, a name that came from
// elsewhere): between single quotes, every character that does not show as itself (controls,
// blanks other than U+0020, format and invisible characters, combining marks; a stray byte)
// written as an escape ('\r', '\u{1b}', '\u{a0}', '\x{ff}'; a noncharacter as every output shows
// one, as escape_debug_char says; a run of more than eight blanks as `\u{20}` each, since the
// peer rule keeps no longer run of them), cut to its first `n` characters
// with "…". So a control in it reaches no terminal and no character of it is lost: the user sees
// which of two words that read the same it was, and where its blanks are.
std::string quoted(std::string_view text, std::size_t n = kPeerLineChars);

}  // namespace zub::codec
