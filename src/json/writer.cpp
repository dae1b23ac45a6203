/*
 * Builds JSON text by appending to one buffer, out_, while the stack open_ remembers for each open
 * object or array whether a comma is due. The value methods write just the value, so inside a
 * container key() or element() has to come first to place the comma, line break and indentation.
 * Long plain texts may stay outside the buffer as references in borrowed_, and emit() and take()
 * splice them back in at their recorded offsets. The free functions underneath escape strings and
 * lay out doubles, while those at the end add whole members to a Writer or to a generic value.
 */
#include "json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/invisible.hpp"
#include "core/utf8.hpp"

namespace zub::json {

namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when it is not valid.
std::size_t utf8_sequence(std::string_view text, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  const std::size_t left = text.size() - i;
  if (c < 0x80) return 1;
  // Lead bytes start at C2 because C0 and C1 could only begin overlong forms of ASCII. The length
  // test stands before b(i + 1) so that a sequence cut off by the end of the text is not read past
  // it.
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && (b(i + 1) & 0xC0) == 0x80 ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || (b(i + 1) & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || (b(i + 1) & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80 ||
        (b(i + 3) & 0xC0) != 0x80)
      return 0;
    // After F0, a second byte below 90 would be an overlong form of a code point under U+10000.
    // After F4, one from 90 up would pass U+10FFFF, the last code point.
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;
    if (c == 0xF4 && b(i + 1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// The code point of a valid sequence of `n` (2 to 4) bytes at text[i] that Escape::terminal
// escapes, or 0.
char32_t terminal_control(std::string_view text, std::size_t i, std::size_t n) {
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k])); };
  // Joins the payload bits of the lead byte with six bits from each continuation byte. For C2 9B
  // that is (2 << 6) | 1B = U+009B, a C1 control, so it is returned. Zero can mean "nothing to
  // escape" because a valid sequence of two or more bytes never encodes U+0000.
  char32_t cp = 0;
  if (n == 2) cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (n == 3) cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  if (n == 4) cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || is_format_or_ignorable(cp) ||
      is_noncharacter(cp))
    return cp;
  return 0;
}

// \uXXXX, or the two escapes of a surrogate pair above U+FFFF (as JSON writes those).
void append_u_escape(std::string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.append(fmt::format("\\u{:04x}", static_cast<std::uint32_t>(cp)));
    return;
  }
  const std::uint32_t v = static_cast<std::uint32_t>(cp) - 0x10000;
  out.append(fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)));
}

}  // namespace

// Unchanged bytes are copied in stretches: text from run up to i is pending, and is appended when
// an escape interrupts it and once more at the end. A branch that writes an escape must first
// flush that stretch and then move run past the bytes it replaced, or text would be lost or
// written twice.
void append_escaped(std::string& out, std::string_view text, Escape escape) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80 &&
        (c != 0x7F || escape == Escape::records)) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      std::size_t n = utf8_sequence(text, i);
      const char32_t control =
          n != 0 && escape == Escape::terminal ? terminal_control(text, i, n) : 0;
      if (control != 0) {
        out.append(text.substr(run, i - run));
        append_u_escape(out, control);
        i += n;
        run = i;
        continue;
      }
      if (n != 0) {
        i += n;
        continue;
      }
      // Just one byte is given up at a time and scanning resumes at the next. A three-byte
      // character cut short after E2 82 therefore yields two replacements, one for each byte.
      out.append(text.substr(run, i - run));
      if (escape == Escape::terminal) {
        // As the command line shows it (`\x{ff}`), its backslash escaped for JSON.
        std::string shown;
        append_stray_bytes_shown(shown, text.substr(i, 1));
        out.append("\\\\");
        // The 1 is a start position, not a length: it skips the backslash at the front of shown,
        // which the escaped pair above has already written.
        out.append(shown, 1);
      } else
        out.append("\xEF\xBF\xBD");
      run = ++i;
      continue;
    }
    out.append(text.substr(run, i - run));
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default:
        out.append("\\u00");
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
    run = ++i;
  }
  out.append(text.substr(run));
  out.push_back('"');
}

std::string format_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // -0.0 compares equal to 0, so the sign has to come from signbit.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // Shortest round-trip digits, then laid out the way the reference float printer does: plain
  // decimals for exponents up to 16 digits before and 5 zeros after the point, else d.ddde±x.
  char buf[64];
  // Scientific form without a precision gives the fewest digits that read back to the same double.
  // At most 17 digits, a sign, a point and an exponent are needed, so 64 bytes are ample and
  // res.ec is not checked.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at))
    if (c != '.') digits.push_back(c);
  int exp10 = 0;
  // from_chars accepts a leading minus but not a plus, so the plus is stepped over.
  std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exp10);
  const int length = static_cast<int>(digits.size());
  // For 1234.5 the scientific text is 1.2345e+03: digits is 12345, length 5, kk 4 and k -1, so the
  // second branch puts the point after four digits. For 1e15, kk is 16 and k is 15, so fifteen
  // zeros and ".0" follow the 1, while 1e16 has kk 17 and comes out as 1e16.
  const int kk = exp10 + 1;  // position of the decimal point relative to the digits
  const int k = kk - length;
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
  return out;
}

Writer::~Writer() {
  // Wipes the whole capacity, not just size(), since bytes of earlier, longer content may lie
  // beyond the current end.
  if (secret_) secure_wipe(out_.data(), out_.capacity());
}

void Writer::reserve_more(std::size_t n) {
  // An ordinary writer leaves growth to std::string. A secret one must come through here before
  // each append, because a reallocation inside std::string would free the old buffer unwiped.
  if (!secret_ || out_.size() + n <= out_.capacity()) return;
  // Grow by hand so the old buffer can be wiped before it is freed.
  std::string bigger;
  // Asking for twice the needed size keeps the number of copy-and-wipe rounds low as the text
  // grows.
  bigger.reserve(std::max<std::size_t>(64, (out_.size() + n) * 2));
  bigger.append(out_);
  // The order matters: the text is copied to bigger first, then the old buffer is wiped, and after
  // the swap bigger frees that wiped buffer on return.
  secure_wipe(out_.data(), out_.capacity());
  out_.swap(bigger);
}

void Writer::put(char c) {
  reserve_more(1);
  out_.push_back(c);
}

void Writer::put(std::string_view text) {
  reserve_more(text.size());
  out_.append(text);
}

void Writer::newline_indent() {
  reserve_more(1 + 2 * open_.size());
  out_.push_back('\n');
  out_.append(2 * open_.size(), ' ');
}

void Writer::begin_object() {
  put('{');
  open_.push_back(false);
}

void Writer::end_object() {
  // Needs a matching begin_object(), as back() and pop_back() require an entry. The level is
  // popped before the line break so that the bracket lines up with its parent, and an empty object
  // skips the break and stays "{}".
  const bool had = open_.back();
  open_.pop_back();
  if (had && style_ == Style::pretty) newline_indent();
  put('}');
}

void Writer::begin_array() {
  put('[');
  open_.push_back(false);
}

void Writer::end_array() {
  const bool had = open_.back();
  open_.pop_back();
  if (had && style_ == Style::pretty) newline_indent();
  put(']');
}

void Writer::before_value() {
  // A value at the top level has no container, so it gets neither comma nor line break.
  if (open_.empty()) return;
  if (open_.back()) put(',');
  open_.back() = true;
  if (style_ == Style::pretty) newline_indent();
}

void Writer::key(std::string_view name) {
  before_value();
  // The name goes through the same escaping as a value. What is written next is the member's
  // value, with no element() in between.
  string(name);
  if (style_ == Style::pretty)
    put(": ");
  else
    put(':');
}

void Writer::element() { before_value(); }

void Writer::string(std::string_view text) {
  if (!secret_) {
    append_escaped(out_, text, escape_);
    return;
  }
  // Escaping can grow a byte into six; reserve for the worst case so no reallocation happens
  // inside append_escaped.
  reserve_more(text.size() * 6 + 2);
  append_escaped(out_, text, escape_);
}

namespace writer_detail {

// True when every byte is printable ASCII other than '"' and '\\': the text then stands in JSON
// as it is, under either escaping. Eight bytes at a time.
bool needs_no_escaping(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  // XOR turns a byte equal to b into zero, and subtracting one then sets its top bit. A borrow can
  // also mark the byte above a real match, but never without a match, so the yes-or-no answer
  // holds.
  const auto has_byte = [](std::uint64_t v, std::uint8_t b) {
    const std::uint64_t x = v ^ (ones * b);
    return ((x - ones) & ~x & highs) != 0;
  };
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    // A byte below 0x20 or above 0x7E (DEL and non-ASCII included), or a quote or backslash.
    const std::uint64_t low = (v - ones * 0x20) & ~v & highs;
    // Adding one lifts 7F to 80, which sets the top bit, while 7E stays below it. A carry into the
    // next byte can come only from FF, which v itself already flags.
    const std::uint64_t high = ((v + ones * 0x01) | v) & highs;
    if (low | high) return false;
    if (has_byte(v, '"') || has_byte(v, '\\')) return false;
  }
  for (; n > 0; ++p, --n) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace writer_detail

void Writer::long_string(std::string_view text) {
  if (secret_ || !writer_detail::needs_no_escaping(text)) return string(text);
  put('"');
  // The offset lies between the two quotes. For the compact object {"a":"QUJD"}, out_ holds
  // {"a":""} and at is 6; emit() then passes on the first six bytes, QUJD and the last two, and
  // size() is 8 + 4 = 12.
  borrowed_.push_back({out_.size(), text});
  borrowed_size_ += text.size();
  put('"');
}

void Writer::null() { put("null"); }
void Writer::boolean(bool value) { put(value ? "true" : "false"); }

void Writer::unsigned_int(std::uint64_t value) {
  // The longest results take 20 characters, both for the largest unsigned value and for the most
  // negative signed one, so the conversion cannot run out of room.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  put(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

void Writer::signed_int(std::int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  put(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

void Writer::floating(double value) {
  // JSON has no notation for NaN or infinity, so this test keeps the words format_double() gives
  // for them out of the output.
  if (!std::isfinite(value)) return null();
  put(format_double(value));
}

void Writer::generic(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null:
    case T::discarded: null(); break;
    case T::boolean: boolean(value.get<bool>()); break;
    // Unsigned and signed integers are fetched by their own types, as values above the int64_t
    // maximum would not survive a signed read.
    case T::number_unsigned: unsigned_int(value.get<std::uint64_t>()); break;
    case T::number_integer: signed_int(value.get<std::int64_t>()); break;
    case T::number_float: floating(value.get<double>()); break;
    case T::string: string(value.get_ref<const std::string&>()); break;
    case T::array:
      begin_array();
      for (const auto& e : value) {
        element();
        generic(e);
      }
      end_array();
      break;
    case T::object:
      begin_object();
      for (const auto& [k, v] : value.items()) {
        key(k);
        generic(v);
      }
      end_object();
      break;
    // JSON has no binary type, so the bytes become an array of numbers: 01 FF is written as
    // [1,255] in compact style.
    case T::binary:
      begin_array();
      for (std::uint8_t b : value.get_binary()) {
        element();
        unsigned_int(b);
      }
      end_array();
      break;
  }
}

std::string Writer::take() {
  std::string out;
  // With nothing borrowed the buffer is moved out without a copy; otherwise the pieces are joined
  // in a string reserved at its full size. Clearing open_ as well lets the writer start a new
  // document.
  if (borrowed_.empty()) {
    out = std::move(out_);
  } else {
    out.reserve(size());
    emit([&out](std::string_view piece) { out.append(piece); });
  }
  out_ = std::string();
  borrowed_.clear();
  borrowed_size_ = 0;
  open_.clear();
  return out;
}

void Writer::emit(const std::function<void(std::string_view)>& sink) const {
  const std::string_view all = out_;
  std::size_t done = 0;
  // The entries are already in ascending order of at, because out_ only grows between calls to
  // long_string(). Nothing is changed here, so a second call hands out the same text again.
  for (const Borrowed& b : borrowed_) {
    if (b.at > done) sink(all.substr(done, b.at - done));
    if (!b.text.empty()) sink(b.text);
    done = b.at;
  }
  if (done < all.size()) sink(all.substr(done));
}

std::size_t Writer::size() const { return out_.size() + borrowed_size_; }

SecretBytes Writer::take_secret() {
  // long_string() borrows nothing in a secret writer, so out_ is the whole text there. It must be
  // copied before the wipe.
  SecretBytes out(as_bytes(out_));
  secure_wipe(out_.data(), out_.capacity());
  out_.clear();
  open_.clear();
  return out;
}

std::string write_generic(const nlohmann::json& value, Style style, Escape escape) {
  Writer w(style, false, escape);
  w.generic(value);
  return w.take();
}

void json_entry_str(Writer& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

// An absent value still writes its key, with null, so the member is always present.
void json_entry_opt_str(Writer& w, std::string_view key, const std::optional<std::string>& value) {
  w.key(key);
  if (value)
    w.string(*value);
  else
    w.null();
}

void json_entry_u64(Writer& w, std::string_view key, std::uint64_t value) {
  w.key(key);
  w.unsigned_int(value);
}

void json_entry_opt_u64(Writer& w, std::string_view key, std::optional<std::uint64_t> value) {
  w.key(key);
  if (value)
    w.unsigned_int(*value);
  else
    w.null();
}

void json_entry_u32(Writer& w, std::string_view key, std::uint32_t value) { json_entry_u64(w, key, value); }
// Widening to 64 bits makes the byte come out as a decimal number, not as a character.
void json_entry_u8(Writer& w, std::string_view key, std::uint8_t value) { json_entry_u64(w, key, value); }

void json_entry_bool(Writer& w, std::string_view key, bool value) {
  w.key(key);
  w.boolean(value);
}

void json_entry_str_list(Writer& w, std::string_view key, const std::vector<std::string>& value) {
  w.key(key);
  w.begin_array();
  for (const auto& s : value) {
    w.element();
    w.string(s);
  }
  w.end_array();
}

namespace {
nlohmann::json& as_object(nlohmann::json& object) {
  // A value of any other type, such as an array or a string, is dropped and replaced by an empty
  // object, since indexing by key needs an object or null.
  if (!object.is_object()) object = nlohmann::json::object();
  return object;
}
}  // namespace

void json_value_field_u32(nlohmann::json& object, std::string_view key, std::uint32_t value) {
  as_object(object)[std::string(key)] = static_cast<std::uint64_t>(value);
}
void json_value_field_u64(nlohmann::json& object, std::string_view key, std::uint64_t value) {
  as_object(object)[std::string(key)] = value;
}
void json_value_field_str(nlohmann::json& object, std::string_view key, std::string_view value) {
  as_object(object)[std::string(key)] = std::string(value);
}
void json_value_field_bool(nlohmann::json& object, std::string_view key, bool value) {
  as_object(object)[std::string(key)] = value;
}

}  // namespace zub::json
