#pragma once
// UTF-8 text helpers shared by every module: Unicode White_Space trimming, validity, code-point
// decoding, ASCII case folding, and the filter applied to remote text before it reaches a
// terminal.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

// Text received from elsewhere, made safe to print on a terminal: C0 controls, DEL and C1
// controls are dropped except tab and line feed; the bidirectional embedding, override and
// isolate controls (U+202A-202E, U+2066-2069), which can make shown text read differently from
// what it is, are dropped too; invalid UTF-8 becomes U+FFFD; every other character is kept.
std::string filter_control_chars(std::string_view text);

// A peer's text (node, guard, relay, storage) as a screen row shows it: the first `n` characters
// cut by `truncate_chars`, then `peer_line`, so a reply can neither steer the terminal nor fake a
// row of its own. Every screen that prints a value it was sent goes through this one filter.
std::string peer_text(std::string_view text, std::size_t n = kPeerTextChars);
// The same filter without the cut to printable ASCII, for texts whose letters must survive (file
// names, messages that carry our own Russian texts): `filter_control_chars`, then line feeds and
// tabs as blanks.
std::string peer_line(std::string_view text);
// `peer_line` cut to its first `n` characters.
std::string peer_line(std::string_view text, std::size_t n);

// One character as it appears between single quotes in a diagnostic: '\t' '\r' '\n' '\0' '\''
// '\\' as backslash escapes, other non-printable characters (controls, format characters,
// separators other than the blank, surrogates, private use) as \u{hex}, everything else as
// its UTF-8 form.
std::string escape_debug_char(char32_t c);

}  // namespace zub::codec
