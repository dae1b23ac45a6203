/*
 * A strict JSON reader that moves one cursor, pos_, over the text. The typed reads look at the
 * next non-blank byte and hand over to the token parsers; arrays and objects are walked with
 * SeqAccess and MapAccess between enter and leave, and finish_container closes them. Failures are
 * recorded in the reader and reported as false, and only the first one is kept. An error recorded
 * without a place gets the cursor at the next fix_position, so the moment of that call decides the
 * position a user sees. skip_value passes over a value without building it and checks less than
 * the parsers do.
 */
#include "json/reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "codec/text.hpp"
#include "json/writer.hpp"

namespace zub::json {

std::string_view syntax_error_text(SyntaxError code) {
  switch (code) {
    case SyntaxError::eof_list: return "EOF while parsing a list";
    case SyntaxError::eof_object: return "EOF while parsing an object";
    case SyntaxError::eof_string: return "EOF while parsing a string";
    case SyntaxError::eof_value: return "EOF while parsing a value";
    case SyntaxError::expected_colon: return "expected `:`";
    case SyntaxError::expected_list_comma_or_end: return "expected `,` or `]`";
    case SyntaxError::expected_object_comma_or_end: return "expected `,` or `}`";
    case SyntaxError::expected_ident: return "expected ident";
    case SyntaxError::expected_value: return "expected value";
    case SyntaxError::expected_double_quote: return "expected `\"`";
    case SyntaxError::invalid_escape: return "invalid escape";
    case SyntaxError::invalid_number: return "invalid number";
    case SyntaxError::number_out_of_range: return "number out of range";
    case SyntaxError::invalid_code_point: return "invalid unicode code point";
    case SyntaxError::control_character:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case SyntaxError::key_must_be_string: return "key must be a string";
    case SyntaxError::lone_surrogate: return "lone leading surrogate in hex escape";
    case SyntaxError::trailing_comma: return "trailing comma";
    case SyntaxError::trailing_characters: return "trailing characters";
    case SyntaxError::unexpected_end_of_hex_escape: return "unexpected end of hex escape";
    case SyntaxError::recursion_limit: return "recursion limit exceeded";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so compilers can
  // warn when a new enumerator lacks its text.
  return "invalid JSON";
}

// Words the "found" half of a type error: 5 becomes integer `5`. The floating kind leaves the
// switch and is formatted by the last return.
std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::unsigned_int: return fmt::format("integer `{}`", n.u);
    case Number::Kind::signed_int: return fmt::format("integer `{}`", n.i);
    case Number::Kind::floating: break;
  }
  return fmt::format("floating point `{}`", format_double(n.f));
}

std::string describe_string(std::string_view text) {
  // Quoted and escaped the way the error texts have always shown found strings. Characters of
  // every length are taken whole: a byte of a longer one is no control of its own.
  std::string out = "string \"";
  for (auto it = codec::Utf8Chars(text).begin(), end = codec::Utf8Chars(text).end(); it != end; ++it) {
    const codec::Utf8Char c = *it;
    const std::uint32_t cp = c.code_point;
    switch (cp) {
      // These characters have short escapes; the other controls fall to the default branch.
      case 0: out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
          out += fmt::format("\\u{{{:x}}}", cp);
        else if (!c.valid)
          codec::append_utf8(out, cp);
        else
          out.append(text.substr(it.offset(), c.length));
    }
  }
  out.push_back('"');
  return out;
}

// The wording follows the count: `a`, then `a` or `b`, then one of `a`, `b`, `c`. A count of zero
// would leave the list empty, so read_variant words that case itself.
std::string one_of(const std::string_view* names, std::size_t count) {
  if (count == 1) return fmt::format("`{}`", names[0]);
  if (count == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Errors

Reader::~Reader() { secure_wipe(scratch_.data(), scratch_.size()); }

// Keeps the first error and drops later ones, so the cause survives steps that go on reading after
// a failure, as finish_container does. The result is false in both cases, which lets callers
// return the call directly. With positioned false the index means nothing yet.
bool Reader::set_error(std::string message, std::size_t index, bool positioned) {
  if (!has_error_) {
    has_error_ = true;
    error_.message = std::move(message);
    error_.index = index;
    error_.positioned = positioned;
  }
  return false;
}

// Places the error at the cursor, for callers that have already consumed the offending byte.
bool Reader::syntax(SyntaxError code) {
  return set_error(std::string(syntax_error_text(code)), pos_, true);
}

// For a byte that was looked at but not consumed: it is counted as if read, so a wrong first byte
// is reported at column 1. The min keeps the index inside the text when the input has ended.
bool Reader::peek_syntax(SyntaxError code) {
  return set_error(std::string(syntax_error_text(code)), std::min(text_.size(), pos_ + 1), true);
}

// Leaves the error without a place. The caller moves the cursor as far as it wants and then calls
// fix_position.
bool Reader::custom(std::string message) { return set_error(std::move(message), 0, false); }

bool Reader::invalid_type(std::string_view found, std::string_view expected) {
  return custom(fmt::format("invalid type: {}, expected {}", found, expected));
}

bool Reader::invalid_value(std::string_view found, std::string_view expected) {
  return custom(fmt::format("invalid value: {}, expected {}", found, expected));
}

// An error that already has a place keeps it, so calls repeated while nested reads unwind do not
// move the innermost position outwards.
void Reader::fix_position() {
  if (has_error_ && !error_.positioned) {
    error_.index = pos_;
    error_.positioned = true;
  }
}

Error Reader::take_error() {
  // Covers a custom error that no caller has placed; it gets the final cursor.
  fix_position();
  if (!positions_) return Error(error_.message);
  // Line: 1 + line breaks before the start of the error's line; column: bytes from that start.
  const std::size_t i = std::min(error_.index, text_.size());
  const std::string_view before = text_.substr(0, i);
  const std::size_t nl = before.rfind('\n');
  const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
  const std::size_t line = 1 + static_cast<std::size_t>(
                                   std::count(before.begin(), before.begin() + line_start, '\n'));
  return Error(fmt::format("{} at line {} column {}", error_.message, line, i - line_start));
}

// Reads a value of the wrong type just far enough to name it, and returns false in every case. A
// scalar is consumed, so a following fix_position points behind it; an opening bracket stays
// unread. A scalar that is malformed itself reports its syntax error instead of the type error.
bool Reader::peek_invalid_type(std::string_view expected) {
  const int c = peek_ws();
  std::string found;
  switch (c) {
    case -1: return peek_syntax(SyntaxError::eof_value);
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"':
      eat();
      // Decoded into the reader's own buffer, which the destructor wipes.
      if (!parse_string(scratch_)) return false;
      found = describe_string(scratch_);
      break;
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!parse_number(n)) return false;
        found = describe_number(n);
        break;
      }
      return peek_syntax(SyntaxError::expected_value);
  }
  return invalid_type(found, expected);
}

// ---------------------------------------------------------------------------------------------
// Tokens

int Reader::peek_ws() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    // The cast keeps bytes from 0x80 up positive; as a signed char, 0xFF would equal the -1 that
    // means end of text.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

// The caller has consumed the first letter and passes the rest of the word. What follows the word
// is not looked at: nullx passes here, and the x is refused by whoever reads next, such as end().
bool Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return syntax(SyntaxError::eof_value);
    // The cursor moves before the comparison, so the position counts the wrong byte.
    if (text_[pos_++] != expected) return syntax(SyntaxError::expected_ident);
  }
  return true;
}

bool Reader::parse_colon() {
  const int c = peek_ws();
  if (c == ':') {
    eat();
    return true;
  }
  return peek_syntax(c < 0 ? SyntaxError::eof_object : SyntaxError::expected_colon);
}

bool Reader::enter() {
  // Tested before the decrement, so a refused enter must not be paired with leave. With a
  // remaining depth of 3, two levels can be open at once and the third is refused.
  if (remaining_depth_ - 1 == 0) return peek_syntax(SyntaxError::recursion_limit);
  --remaining_depth_;
  return true;
}

// Expects the cursor behind the last element, with the closing bracket still unread, as
// SeqAccess::next leaves it when it returns 0.
bool Reader::end_seq() {
  const int c = peek_ws();
  if (c == ']') {
    eat();
    return true;
  }
  // Without an earlier error, a comma here means the caller stopped before the list ended. It is
  // consumed to tell a bare trailing comma from further elements.
  if (c == ',') {
    eat();
    return peek_syntax(peek_ws() == ']' ? SyntaxError::trailing_comma
                                        : SyntaxError::trailing_characters);
  }
  return peek_syntax(c < 0 ? SyntaxError::eof_list : SyntaxError::trailing_characters);
}

// Unlike end_seq, this does not look behind a comma; whatever follows, it is reported as trailing.
bool Reader::end_map() {
  const int c = peek_ws();
  if (c == '}') {
    eat();
    return true;
  }
  if (c == ',') return peek_syntax(SyntaxError::trailing_comma);
  return peek_syntax(c < 0 ? SyntaxError::eof_object : SyntaxError::trailing_characters);
}

// To be called after the outermost value. Blanks may follow it, any other byte is an error.
bool Reader::end() {
  if (peek_ws() >= 0) return peek_syntax(SyntaxError::trailing_characters);
  return true;
}

bool finish_container(Reader& r, bool visited_ok, bool is_map) {
  // Runs even when the visit failed. Its own error is then dropped by set_error, but the bracket
  // it consumes moves the cursor, so an unplaced error from the visit ends up behind the closing
  // bracket.
  const bool closed = is_map ? r.end_map() : r.end_seq();
  const bool ok = visited_ok && closed;
  if (!ok) r.fix_position();
  return ok;
}

// ---- Strings

namespace {

// Accepts well-formed UTF-8 only: no overlong forms, no surrogates and nothing above U+10FFFF. An
// empty string is valid.
bool utf8_valid(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The bounds test comes first, so a sequence cut off by the end of the string is refused
    // without reading past it.
    const auto cont = [&](std::size_t k) {
      return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    if (c < 0x80) {
      ++i;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (!cont(1)) return false;
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (!cont(1) || !cont(2)) return false;
      const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
      // E0 followed by less than A0 would be an overlong form, and ED followed by A0 or more a
      // surrogate: ED A0 80 would be U+D800.
      if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) return false;
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (!cont(1) || !cont(2) || !cont(3)) return false;
      const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
      // F0 followed by less than 90 would be overlong; F4 followed by 90 or more lies beyond
      // U+10FFFF.
      if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes n bytes without a terminator. The code point must be at most 0x10FFFF and no surrogate;
// parse_string_into joins pairs before it calls this.
void encode_utf8(std::uint32_t cp, char out[4], std::size_t& n) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    // For U+00E9 the upper bits are 3 and the lower six 0x29, which gives the bytes C3 A9.
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
}

// Appends straight to the caller's string, which must outlive the sink.
struct StringSink {
  std::string& out;
  void append(std::string_view s) { out.append(s); }
  std::string_view view() const { return out; }
};

// Writes into a buffer sized beforehand for the whole string, so it never reallocates.
struct FixedSink {
  std::uint8_t* data;
  std::size_t cap;
  std::size_t size = 0;
  void append(std::string_view s) {
    // Clamped to the room left, so a write cannot pass the end of the buffer. parse_secret_string
    // makes the buffer large enough that nothing is cut.
    const std::size_t n = std::min(s.size(), cap - size);
    std::copy_n(s.data(), n, data + size);
    size += n;
  }
  std::string_view view() const { return {reinterpret_cast<const char*>(data), size}; }
};

// Bytes from 0x80 up count as plain; their encoding is checked once the string is complete.
bool is_plain(unsigned char c) { return c != '"' && c != '\\' && c >= 0x20; }

}  // namespace

bool Reader::decode_hex4(std::uint16_t& out) {
  // Relies on pos_ being no larger than the text size, as the unsigned subtraction would wrap
  // otherwise.
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return syntax(SyntaxError::eof_string);
  }
  int v = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    const int h = hex_value(text_[pos_ + static_cast<std::size_t>(k)]);
    if (h < 0) ok = false;
    // The mask turns the -1 of a bad digit into 15, so the value never goes negative; ok keeps
    // such a result from being used.
    v = (v << 4) | (h & 0xF);
  }
  pos_ += 4;
  if (!ok) return syntax(SyntaxError::invalid_escape);
  out = static_cast<std::uint16_t>(v);
  return true;
}

// Decodes from behind the opening quote to behind the closing one, for ordinary and secret strings
// alike. Runs of plain bytes are copied in one piece beginning at start; an escape first flushes
// the run before it, then appends its decoded form.
template <class Sink>
bool Reader::parse_string_into(Sink& sink) {
  std::size_t start = pos_;
  for (;;) {
    while (pos_ < text_.size() && is_plain(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ == text_.size()) return syntax(SyntaxError::eof_string);
    const char c = text_[pos_];
    if (c == '"') {
      sink.append(text_.substr(start, pos_ - start));
      ++pos_;
      // One check over the whole decoded text, so bad UTF-8 is reported behind the closing quote
      // and not at the bad byte.
      if (!utf8_valid(sink.view())) return syntax(SyntaxError::invalid_code_point);
      return true;
    }
    // The plain run ended at neither a quote nor a backslash, so this byte is below 0x20, which
    // JSON allows only in escaped form.
    if (c != '\\') {
      ++pos_;
      return syntax(SyntaxError::control_character);
    }
    sink.append(text_.substr(start, pos_ - start));
    ++pos_;
    if (pos_ >= text_.size()) return syntax(SyntaxError::eof_string);
    const char e = text_[pos_++];
    switch (e) {
      case '"': sink.append("\""); break;
      case '\\': sink.append("\\"); break;
      case '/': sink.append("/"); break;
      case 'b': sink.append("\b"); break;
      case 'f': sink.append("\f"); break;
      case 'n': sink.append("\n"); break;
      case 'r': sink.append("\r"); break;
      case 't': sink.append("\t"); break;
      case 'u': {
        std::uint16_t n1 = 0;
        if (!decode_hex4(n1)) return false;
        std::uint32_t cp = n1;
        // A low surrogate can only be the second half of a pair.
        if (n1 >= 0xDC00 && n1 <= 0xDFFF) return syntax(SyntaxError::lone_surrogate);
        if (n1 >= 0xD800 && n1 <= 0xDBFF) {
          for (char want : {'\\', 'u'}) {
            if (pos_ >= text_.size()) return syntax(SyntaxError::eof_string);
            if (text_[pos_++] != want) return syntax(SyntaxError::unexpected_end_of_hex_escape);
          }
          std::uint16_t n2 = 0;
          if (!decode_hex4(n2)) return false;
          if (n2 < 0xDC00 || n2 > 0xDFFF) return syntax(SyntaxError::lone_surrogate);
          cp = ((static_cast<std::uint32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00u)) + 0x10000;
        }
        char buf[4];
        std::size_t n = 0;
        encode_utf8(cp, buf, n);
        sink.append(std::string_view(buf, n));
        // The character may belong to a secret, since parse_secret_string runs through here too.
        secure_wipe(buf, sizeof buf);
        break;
      }
      default: return syntax(SyntaxError::invalid_escape);
    }
    // The next plain run begins behind the escape; otherwise the escape's source text would be
    // copied along with it.
    start = pos_;
  }
}

// The opening quote must already be consumed. After a failure, out holds the part decoded before
// the error.
bool Reader::parse_string(std::string& out) {
  out.clear();
  StringSink sink{out};
  return parse_string_into(sink);
}

// Works in two passes: the first finds the closing quote, the second decodes into a buffer that
// never has to grow, since growing would leave copies of the secret in released memory.
bool Reader::parse_secret_string(SecretBytes& out) {
  // Decoded text is never longer than its escaped form, so the span up to the closing quote
  // bounds the buffer.
  std::size_t end = pos_;
  while (end < text_.size() && text_[end] != '"') end += text_[end] == '\\' ? 2 : 1;
  // A backslash as the very last byte takes end one past the text, hence the min.
  SecretBytes buffer(std::min(end, text_.size()) - pos_);
  FixedSink sink{buffer.data(), buffer.size()};
  const bool ok = parse_string_into(sink);
  // Takes over only the bytes actually decoded. On failure the result is empty, not a partial
  // secret.
  out = ok ? SecretBytes(ByteView(buffer.data(), sink.size)) : SecretBytes();
  return ok;
}

bool Reader::skip_string() {
  for (;;) {
    while (pos_ < text_.size() && is_plain(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ == text_.size()) return syntax(SyntaxError::eof_string);
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c != '\\') return syntax(SyntaxError::control_character);
    ++pos_;
    if (pos_ >= text_.size()) return syntax(SyntaxError::eof_string);
    const char e = text_[pos_++];
    switch (e) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
      case 'u': {
        std::uint16_t ignored = 0;
        if (!decode_hex4(ignored)) return false;
        break;
      }
      default: return syntax(SyntaxError::invalid_escape);
    }
  }
}

// ---- Numbers

namespace {
// Takes an int so that a negative end mark simply counts as no digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }
}  // namespace

// Scans the number once. Plain integers are summed up in significand and stay exact; a fraction,
// an exponent or a value beyond 64 bits sends the whole source span through from_chars instead.
// The kind therefore follows the spelling: 1 is an integer, 1.0 and 1e0 are floating.
bool Reader::parse_number(Number& out) {
  const std::size_t start = pos_;
  bool positive = true;
  if (peek() == '-') {
    eat();
    positive = false;
  }
  if (pos_ >= text_.size()) return syntax(SyntaxError::eof_value);
  const char first = text_[pos_++];
  std::uint64_t significand = 0;
  bool overflowed = false;  // more integer digits than fit in 64 bits
  bool nonzero = false;     // any non-zero digit before the exponent
  if (first == '0') {
    // A leading zero must stand alone: 0, 0.5 and 0e3 go on, 01 is refused.
    if (is_digit(peek())) return peek_syntax(SyntaxError::invalid_number);
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    nonzero = true;
    while (is_digit(peek())) {
      const std::uint64_t digit = static_cast<std::uint64_t>(peek() - '0');
      // Tested before multiplying, so the product cannot wrap. With 1844674407370955161 so far, a
      // digit 5 still fits 64 bits and a 6 does not. After an overflow the remaining digits are
      // only consumed.
      if (!overflowed && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
        overflowed = true;
      if (!overflowed) significand = significand * 10 + digit;
      eat();
    }
  } else {
    return syntax(SyntaxError::invalid_number);
  }
  // An integer too long for 64 bits is no error here; it becomes floating, and the integer reads
  // then refuse it by its kind.
  bool is_float = overflowed;
  if (peek() == '.') {
    eat();
    is_float = true;
    bool any = false;
    while (is_digit(peek())) {
      // Needed for a huge exponent later on: 0.000 with any exponent is still zero, 0.001 is not.
      nonzero = nonzero || peek() != '0';
      eat();
      any = true;
    }
    if (!any)
      return peek_syntax(peek() < 0 ? SyntaxError::eof_value : SyntaxError::invalid_number);
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    is_float = true;
    bool positive_exp = true;
    if (peek() == '+') {
      eat();
    } else if (peek() == '-') {
      eat();
      positive_exp = false;
    }
    if (pos_ >= text_.size()) return syntax(SyntaxError::eof_value);
    const char d = text_[pos_++];
    if (!is_digit(static_cast<unsigned char>(d))) return syntax(SyntaxError::invalid_number);
    // Tracked only to catch exponents beyond 32 bits; the conversion reads the digits again from
    // the source span.
    std::int32_t exp = d - '0';
    while (is_digit(peek())) {
      const std::int32_t digit = peek() - '0';
      eat();
      // 1e99999999999 is refused, while 0e99999999999 and 1e-99999999999 both become zero with the
      // number's sign.
      if (exp > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
        // An exponent beyond 32 bits: infinite unless the number is zero or shrinks to zero.
        if (nonzero && positive_exp) return syntax(SyntaxError::number_out_of_range);
        while (is_digit(peek())) eat();
        out.kind = Number::Kind::floating;
        out.f = positive ? 0.0 : -0.0;
        return true;
      }
      exp = exp * 10 + digit;
    }
  }
  if (!is_float) {
    if (positive) {
      out.kind = Number::Kind::unsigned_int;
      out.u = significand;
    } else if (significand == 0 || significand > (std::uint64_t{1} << 63)) {
      // An integer cannot hold the sign of -0, and a magnitude above 2^63 has no 64-bit signed
      // value, so both become floating.
      out.kind = Number::Kind::floating;
      out.f = -static_cast<double>(significand);
    } else {
      out.kind = Number::Kind::signed_int;
      // 2^63 does not fit the signed type before negation, so the minimum is named directly.
      out.i = significand == (std::uint64_t{1} << 63)
                  ? std::numeric_limits<std::int64_t>::min()
                  : -static_cast<std::int64_t>(significand);
    }
    return true;
  }
  const std::string_view span = text_.substr(start, pos_ - start);
  double value = 0;
  // The span keeps its minus sign, which from_chars accepts. On a range error value is left
  // unchanged, so the code below has to set it.
  const auto res = std::from_chars(span.data(), span.data() + span.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: tell them apart by the decimal exponent of the first digit.
    std::string_view m = span.substr(positive ? 0 : 1);
    const std::size_t e_at = m.find_first_of("eE");
    long long exp10 = 0;
    if (e_at != std::string_view::npos) {
      std::string_view e = m.substr(e_at + 1);
      if (!e.empty() && e.front() == '+') e.remove_prefix(1);
      std::from_chars(e.data(), e.data() + e.size(), exp10);
      m = m.substr(0, e_at);
    }
    const std::size_t dot = m.find('.');
    const std::string_view int_part = m.substr(0, dot);
    long long magnitude = 0;
    if (int_part != "0") {
      // 123e400 gives 3 - 1 + 400 = 402 and is refused as too large; 1e-400 gives -400 and becomes
      // zero.
      magnitude = static_cast<long long>(int_part.size()) - 1 + exp10;
    } else {
      const std::string_view frac = m.substr(dot + 1);
      // For 0.001e-400 the first non-zero digit has index 2, so the result is -2 - 1 - 400 = -403.
      // Such a digit exists, because a plain zero is in range and does not get here.
      magnitude = -static_cast<long long>(frac.find_first_not_of('0')) - 1 + exp10;
    }
    if (magnitude > 0) return syntax(SyntaxError::number_out_of_range);
    value = positive ? 0.0 : -0.0;
  } else if (res.ec != std::errc() || std::isinf(value)) {
    return syntax(SyntaxError::number_out_of_range);
  }
  out.kind = Number::Kind::floating;
  out.f = value;
  return true;
}

// Starts at the first digit; skip_value consumes a minus beforehand. Range is not checked, so
// 1e99999999999 passes here although parse_number refuses it.
bool Reader::skip_number() {
  // Numbers inside skipped values are only checked for form.
  int first = -1;
  if (pos_ < text_.size()) first = static_cast<unsigned char>(text_[pos_++]);
  if (first == '0') {
    if (is_digit(peek())) return peek_syntax(SyntaxError::invalid_number);
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek())) eat();
  } else {
    return syntax(SyntaxError::invalid_number);
  }
  if (peek() == '.') {
    eat();
    bool any = false;
    while (is_digit(peek())) {
      eat();
      any = true;
    }
    if (!any) return peek_syntax(SyntaxError::invalid_number);
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    if (peek() == '+' || peek() == '-') eat();
    const int d = peek();
    // Consumed before it is judged, so the error counts the wrong byte; at the end of the text
    // there is nothing to consume.
    if (d >= 0) eat();
    if (!is_digit(d)) return syntax(SyntaxError::invalid_number);
    while (is_digit(peek())) eat();
  }
  return true;
}

// ---- Skipping

bool Reader::skip_value() {
  // An explicit stack of open brackets, so any depth is passed over without recursion.
  std::string stack;
  // Each turn reads one scalar or one opening bracket, then closes whatever ends there. If a
  // container is still open, it goes back on the stack with the cursor at its next value.
  for (;;) {
    const int c = peek_ws();
    char opened = 0;
    switch (c) {
      case -1: return peek_syntax(SyntaxError::eof_value);
      case 'n': eat(); if (!parse_ident("ull")) return false; break;
      case 't': eat(); if (!parse_ident("rue")) return false; break;
      case 'f': eat(); if (!parse_ident("alse")) return false; break;
      case '"': eat(); if (!skip_string()) return false; break;
      case '-': eat(); if (!skip_number()) return false; break;
      case '[':
      case '{':
        eat();
        opened = static_cast<char>(c);
        break;
      default:
        if (is_digit(c)) {
          if (!skip_number()) return false;
          break;
        }
        return peek_syntax(SyntaxError::expected_value);
    }
    // The innermost open bracket is held here, outside the stack, while its end is looked for.
    // accept_comma is true only once an element has ended, so the comma in [, is left for the next
    // turn, which refuses it as no value.
    char frame = 0;
    bool accept_comma = false;
    if (opened != 0) {
      frame = opened;
    } else {
      // A scalar outside any bracket was the whole value.
      if (stack.empty()) return true;
      frame = stack.back();
      stack.pop_back();
      accept_comma = true;
    }
    // Close every bracket that ends here; stop at a comma (next element) or a new value.
    for (;;) {
      const int n = peek_ws();
      if (n == ',' && accept_comma) {
        eat();
        break;
      }
      // In [1,[2]] the first ] ends the inner list and the loop goes straight on to the second,
      // which finds the stack empty and finishes.
      if ((n == ']' && frame == '[') || (n == '}' && frame == '{')) {
        eat();
        if (stack.empty()) return true;
        frame = stack.back();
        stack.pop_back();
        accept_comma = true;
        continue;
      }
      if (n < 0)
        return peek_syntax(frame == '[' ? SyntaxError::eof_list : SyntaxError::eof_object);
      if (accept_comma)
        return peek_syntax(frame == '[' ? SyntaxError::expected_list_comma_or_end
                                        : SyntaxError::expected_object_comma_or_end);
      break;
    }
    // Key and colon are consumed here, so the next turn starts at the member's value just as it
    // does at a list element.
    if (frame == '{') {
      const int k = peek_ws();
      if (k < 0) return peek_syntax(SyntaxError::eof_object);
      if (k != '"') return peek_syntax(SyntaxError::key_must_be_string);
      eat();
      if (!skip_string()) return false;
      const int colon = peek_ws();
      if (colon < 0) return peek_syntax(SyntaxError::eof_object);
      if (colon != ':') return peek_syntax(SyntaxError::expected_colon);
      eat();
    }
    stack.push_back(frame);
  }
}

// ---- Containers

bool refuse_extra_elements(SeqAccess& seq, std::size_t taken) {
  // To be called when next() has just returned 1, so one element is waiting unread. With taken 2
  // in [1,2,3,4], two more are skipped and the message gives length 4.
  Reader& r = seq.reader();
  std::size_t total = taken;
  int ahead = 1;
  while (ahead == 1) {
    if (!r.skip_value()) return false;
    ++total;
    ahead = seq.next();
  }
  // A syntax error met on the way is already recorded and takes precedence over the length error.
  if (ahead < 0) return false;
  return r.custom(fmt::format("invalid length {}, expected fewer elements in array", total));
}

// Returns 1 with the cursor at an element, 0 at the closing bracket, which stays unread for
// end_seq, and -1 with an error recorded. A comma is demanded between elements once first_ is
// cleared.
int SeqAccess::next() {
  int c = r_.peek_ws();
  if (c == ']') return 0;
  if (c == ',' && !first_) {
    r_.eat();
    c = r_.peek_ws();
  } else if (c >= 0) {
    if (!first_) {
      r_.peek_syntax(SyntaxError::expected_list_comma_or_end);
      return -1;
    }
    // A comma in front of the first element also comes through here and returns 1; the read of
    // that element then refuses it.
    first_ = false;
  } else {
    r_.peek_syntax(SyntaxError::eof_list);
    return -1;
  }
  // The ] of an empty or finished list returned earlier, so this one stands behind a comma.
  if (c == ']') {
    r_.peek_syntax(SyntaxError::trailing_comma);
    return -1;
  }
  if (c < 0) {
    r_.peek_syntax(SyntaxError::eof_value);
    return -1;
  }
  return 1;
}

// Follows the same protocol as SeqAccess::next, but on 1 the key has been consumed too and the
// cursor stands before the colon. The caller goes on with value() and then reads the member.
// Repeated keys are not noticed here.
int MapAccess::next_key(std::string& key) {
  int c = r_.peek_ws();
  if (c == '}') return 0;
  if (c == ',' && !first_) {
    r_.eat();
    c = r_.peek_ws();
  } else if (c >= 0) {
    if (!first_) {
      r_.peek_syntax(SyntaxError::expected_object_comma_or_end);
      return -1;
    }
    first_ = false;
  } else {
    r_.peek_syntax(SyntaxError::eof_object);
    return -1;
  }
  if (c == '"') {
    r_.eat();
    return r_.parse_string(key) ? 1 : -1;
  }
  if (c == '}')
    r_.peek_syntax(SyntaxError::trailing_comma);
  else if (c < 0)
    r_.peek_syntax(SyntaxError::eof_value);
  else
    r_.peek_syntax(SyntaxError::key_must_be_string);
  return -1;
}

// ---- Typed reads

bool read_string(Reader& r, std::string& out, std::string_view expected) {
  const int c = r.peek_ws();
  if (c < 0) return r.peek_syntax(SyntaxError::eof_value);
  if (c == '"') {
    r.eat();
    return r.parse_string(out);
  }
  // Names the value found and consumes it if it is a scalar; fix_position then places the error
  // behind it.
  r.peek_invalid_type(expected);
  r.fix_position();
  return false;
}

// Same steps as read_string, but the decoded text goes into a wiping buffer and never through a
// std::string.
bool read_secret(Reader& r, SecretBytes& out) {
  const int c = r.peek_ws();
  if (c < 0) return r.peek_syntax(SyntaxError::eof_value);
  if (c == '"') {
    r.eat();
    return r.parse_secret_string(out);
  }
  r.peek_invalid_type("a string");
  r.fix_position();
  return false;
}

bool read_bool(Reader& r, bool& out) {
  const int c = r.peek_ws();
  if (c < 0) return r.peek_syntax(SyntaxError::eof_value);
  if (c == 't' || c == 'f') {
    r.eat();
    // Set from the first letter, before the rest of the word is checked, so out counts only when
    // the result is true.
    out = c == 't';
    return r.parse_ident(out ? "rue" : "alse");
  }
  r.peek_invalid_type("a boolean");
  r.fix_position();
  return false;
}

namespace {
// The number ahead for an integer or float member: false with the error recorded.
bool read_number_value(Reader& r, Number& n, std::string_view expected) {
  const int c = r.peek_ws();
  if (c < 0) return r.peek_syntax(SyntaxError::eof_value);
  if (c == '-' || is_digit(c)) return r.parse_number(n);
  r.peek_invalid_type(expected);
  r.fix_position();
  return false;
}
}  // namespace

// The spelling decides the error: a negative integer or one above max is an invalid value, while
// 1.0 or 1e2 is an invalid type. With a max of 255, 300 is refused as a value. out is written even
// when the number is above max, so it may be used only on true.
bool read_unsigned(Reader& r, std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  Number n;
  if (!read_number_value(r, n, expected)) return false;
  bool ok = false;
  switch (n.kind) {
    case Number::Kind::unsigned_int:
      // On a number out of range the right side records the error and supplies the false.
      ok = n.u <= max || r.invalid_value(describe_number(n), expected);
      out = n.u;
      break;
    case Number::Kind::signed_int: r.invalid_value(describe_number(n), expected); break;
    case Number::Kind::floating: r.invalid_type(describe_number(n), expected); break;
  }
  if (!ok) r.fix_position();
  return ok;
}

// Non-negative numbers arrive as the unsigned kind and need only the max test, which expects max
// not to be negative; negative ones arrive as signed. For -128 to 127, 200 fails the first test
// and -129 the second. -0 is floating and so an invalid type.
bool read_signed(Reader& r, std::int64_t& out, std::int64_t min, std::int64_t max,
                 std::string_view expected) {
  Number n;
  if (!read_number_value(r, n, expected)) return false;
  bool ok = false;
  switch (n.kind) {
    case Number::Kind::unsigned_int:
      ok = n.u <= static_cast<std::uint64_t>(max) || r.invalid_value(describe_number(n), expected);
      out = static_cast<std::int64_t>(n.u);
      break;
    case Number::Kind::signed_int:
      ok = (n.i >= min && n.i <= max) || r.invalid_value(describe_number(n), expected);
      out = n.i;
      break;
    case Number::Kind::floating: r.invalid_type(describe_number(n), expected); break;
  }
  if (!ok) r.fix_position();
  return ok;
}

bool read_double(Reader& r, double& out) {
  Number n;
  if (!read_number_value(r, n, "f64")) return false;
  switch (n.kind) {
    // Integers are accepted too; above 2^53 the conversion may round.
    case Number::Kind::unsigned_int: out = static_cast<double>(n.u); break;
    case Number::Kind::signed_int: out = static_cast<double>(n.i); break;
    case Number::Kind::floating: out = n.f; break;
  }
  return true;
}

namespace {

// One body for both JSON types, which differ in key order: sorted in json, as inserted in
// ordered_json. It calls itself for nested values, and enter() bounds that depth. After a failure
// out may be partly filled.
template <class Json>
bool read_generic_into(Reader& r, Json& out) {
  const int c = r.peek_ws();
  switch (c) {
    case -1: return r.peek_syntax(SyntaxError::eof_value);
    case 'n': r.eat(); out = nullptr; return r.parse_ident("ull");
    case 't': r.eat(); out = true; return r.parse_ident("rue");
    case 'f': r.eat(); out = false; return r.parse_ident("alse");
    case '"': {
      r.eat();
      std::string s;
      if (!r.parse_string(s)) return false;
      out = std::move(s);
      return true;
    }
    case '[': {
      // Comes before the bracket is consumed, so a refusal for depth is placed at the bracket.
      if (!r.enter()) return false;
      r.eat();
      out = Json::array();
      SeqAccess seq(r);
      bool ok = true;
      for (;;) {
        const int more = seq.next();
        if (more <= 0) {
          ok = more == 0;
          break;
        }
        Json element;
        if (!read_generic_into(r, element)) {
          ok = false;
          break;
        }
        out.push_back(std::move(element));
      }
      // A failed element also leaves the loop and passes here, so the depth is given back on both
      // outcomes.
      r.leave();
      return finish_container(r, ok, false);
    }
    case '{': {
      if (!r.enter()) return false;
      r.eat();
      out = Json::object();
      MapAccess map(r);
      std::string key;
      bool ok = true;
      for (;;) {
        const int more = map.next_key(key);
        if (more <= 0) {
          ok = more == 0;
          break;
        }
        Json value;
        if (!map.value() || !read_generic_into(r, value)) {
          ok = false;
          break;
        }
        // A repeated key overwrites the earlier value: {"a":1,"a":2} keeps 2.
        out[key] = std::move(value);
      }
      r.leave();
      return finish_container(r, ok, true);
    }
    default:
      if (c == '-' || is_digit(c)) {
        Number n;
        if (!r.parse_number(n)) return false;
        switch (n.kind) {
          case Number::Kind::unsigned_int: out = n.u; break;
          case Number::Kind::signed_int: out = n.i; break;
          case Number::Kind::floating: out = n.f; break;
        }
        return true;
      }
      return r.peek_syntax(SyntaxError::expected_value);
  }
}

}  // namespace

bool read_generic(Reader& r, nlohmann::json& out) { return read_generic_into(r, out); }
bool read_generic(Reader& r, nlohmann::ordered_json& out) { return read_generic_into(r, out); }

// Accepts "Name" or {"Name": null} and gives the name's place in names, compared byte for byte. In
// the object form index is set before the rest is checked, so it counts only when the result is
// true.
bool read_variant(Reader& r, std::size_t& index, const std::string_view* names,
                  std::size_t count) {
  // The variant's name as a string: a known name, else "unknown variant".
  const auto identifier = [&]() -> bool {
    std::string name;
    if (!read_string(r, name, "variant identifier")) return false;
    for (std::size_t i = 0; i < count; ++i)
      if (names[i] == name) {
        index = i;
        return true;
      }
    // Worded apart because one_of has nothing to list for zero names.
    if (count == 0)
      r.custom(fmt::format("unknown variant `{}`, there are no variants", name));
    else
      r.custom(fmt::format("unknown variant `{}`, expected {}", name, one_of(names, count)));
    r.fix_position();
    return false;
  };
  const int c = r.peek_ws();
  if (c == '"') return identifier();
  if (c < 0) return r.peek_syntax(SyntaxError::eof_value);
  if (c != '{') return r.peek_syntax(SyntaxError::expected_value);
  // {"Variant": null}: the map form of a variant without data.
  if (!r.enter()) return false;
  r.eat();
  if (!identifier() || !r.parse_colon()) return false;
  const int v = r.peek_ws();
  if (v < 0) return r.peek_syntax(SyntaxError::eof_value);
  if (v == 'n') {
    r.eat();
    if (!r.parse_ident("ull")) return false;
  } else {
    // In the object form the name may carry no data, so a value other than null is refused.
    r.peek_invalid_type("unit");
    r.fix_position();
    return false;
  }
  r.leave();
  const int close = r.peek_ws();
  if (close == '}') {
    r.eat();
    return true;
  }
  return r.syntax(close < 0 ? SyntaxError::eof_object : SyntaxError::expected_value);
}

}  // namespace zub::json
