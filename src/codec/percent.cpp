/*
 * Converts text to and from percent-encoding one byte at a time, without checking that it is
 * UTF-8. Both encoders ask the same set test which bytes to escape, and both decoders recognise an
 * escape through the same helper. The strict decoder first checks the whole text, then hands it to
 * the lenient one, so a failure yields no partial result.
 */
#include "codec/percent.hpp"

namespace zub::codec {
namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool one_of(unsigned char b, std::string_view chars) { return chars.find(static_cast<char>(b)) != std::string_view::npos; }

bool is_unreserved(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
         one_of(b, "-._~");
}

// Returns the byte at `i` when text[i..i+2] is "%XX", else -1.
int escape_at(std::string_view text, std::size_t i) {
  // The second digit sits at i + 2, so "%4" at i = 0 is refused before anything past the end is
  // read.
  if (text[i] != '%' || i + 2 >= text.size()) return -1;
  const int hi = hex_value(text[i + 1]);
  const int lo = hex_value(text[i + 2]);
  // -1 marks failure because 0 is a real result, from "%00"; "%4a" gives 4 << 4 | 10 = 74.
  return hi < 0 || lo < 0 ? -1 : hi << 4 | lo;
}

}  // namespace

bool in_percent_encode_set(unsigned char b, PercentEncodeSet set) {
  using S = PercentEncodeSet;
  if (b < 0x20 || b > 0x7E) return true;
  switch (set) {
    case S::c0_control: return false;
    case S::fragment: return one_of(b, " \"<>`");
    case S::query: return one_of(b, " \"#<>");
    case S::special_query: return one_of(b, " \"#<>'");
    case S::path: return one_of(b, " \"#<>?^`{}");
    case S::userinfo: return one_of(b, " \"#<>?^`{}/:;=@[\\]|");
    case S::component: return one_of(b, " \"#<>?^`{}/:;=@[\\]|$%&+,");
    case S::form_urlencoded: return one_of(b, " \"#<>?^`{}/:;=@[\\]|$%&+,!'()~");
    case S::unreserved: return !is_unreserved(b);
  }
  return true;
}

std::string percent_encode(std::string_view text, PercentEncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Unsigned, so that bytes from 0x80 up give table indexes of 0 to 15: 0xE9 becomes "%E9".
    const auto b = static_cast<unsigned char>(c);
    if (in_percent_encode_set(b, set)) {
      out.push_back('%');
      out.push_back(kHexUpper[b >> 4]);
      out.push_back(kHexUpper[b & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string form_urlencode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Tested before the set, which also holds the space and would turn it into "%20".
    if (c == ' ') {
      out.push_back('+');
    } else if (in_percent_encode_set(b, PercentEncodeSet::form_urlencoded)) {
      out.push_back('%');
      out.push_back(kHexUpper[b >> 4]);
      out.push_back(kHexUpper[b & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int escaped = escape_at(text, i);
    if (escaped >= 0) {
      out.push_back(static_cast<char>(escaped));
      // Together with the loop's own step this passes the whole escape, so output is not decoded
      // again: "%2541" becomes "%41", not "A".
      i += 2;
    } else {
      // Only a literal "+" gets here; one written as "%2B" was decoded above and stays a plus.
      out.push_back(plus_as_space && text[i] == '+' ? ' ' : text[i]);
    }
  }
  return out;
}

Result<std::string> percent_decode_strict(std::string_view text, bool plus_as_space) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (escape_at(text, i) < 0) return fail("invalid percent-encoding at position {}", i);
    // Skips the digits just checked; "%%41" fails at position 0, where lenient decoding gives
    // "%A".
    i += 2;
  }
  return percent_decode(text, plus_as_space);
}

}  // namespace zub::codec
