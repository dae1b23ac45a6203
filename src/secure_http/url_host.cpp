/*
 * Turns the raw host text of a URL into its kind, its serialised text and, for an address, its
 * numeric value, and percent-encodes single bytes. A bracketed host goes to the IPv6 parser, and
 * the host of a non-special scheme is checked and encoded as it stands. Any other host is
 * percent-decoded, brought to ASCII, checked for forbidden bytes and only then tested for being an
 * IPv4 address, so escapes cannot hide digits, dots or delimiters from the later steps. The one
 * state shared between calls is the outcome of loading libidn2.
 */
#include "secure_http/url_host.hpp"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include <idn2.h>

#include "codec/text.hpp"
#include "platform/dynamic_library.hpp"

namespace zub::secure_http::detail {
namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Needs a character that is_hex_digit accepts; anything else gives a meaningless number, so
// callers test first.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// "%" is missing here on purpose of the opaque hosts: their escapes are kept as written and must
// pass.
bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}
// This set is applied after percent-decoding, so a "%" still present came from a broken escape or
// from "%25", and is refused.
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Gives at least one part, even for empty text, so callers may use back() unchecked. "a." gives
// "a" and "". The parts are views into `text`, which has to outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// One part of an IPv4 address: decimal, "0x" hexadecimal or "0" octal. Values that do not fit
// in 64 bits saturate, which the range checks of the caller then refuse.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    // A bare "0x" leaves no digits, so the loop does not run and the part counts as 0.
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    // "010" is 8. A single "0" is too short for this branch and stays decimal.
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : part) {
    unsigned digit;
    if (radix == 16) {
      if (!is_hex_digit(c)) return std::nullopt;
      digit = static_cast<unsigned>(hex_value(c));
    } else {
      if (c < '0' || c > (radix == 8 ? '7' : '9')) return std::nullopt;
      digit = static_cast<unsigned>(c - '0');
    }
    // Tested before multiplying, because unsigned arithmetic would wrap silently. Once at
    // UINT64_MAX the value stays there, since that exceeds the quotient for each radix.
    if (value > (UINT64_MAX - digit) / radix) {
      value = UINT64_MAX;
    } else {
      value = value * radix + digit;
    }
  }
  return value;
}

// Decides between IPv4 and domain by the last label alone, after dropping one trailing dot:
// "1.2.3.4." and "foo.0x1" both count as numbers.
bool ends_in_a_number(std::string_view text) {
  auto parts = split_dots(text);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
    return true;
  return parse_ipv4_number(last).has_value();
}

Result<std::uint32_t> parse_ipv4(std::string_view text) {
  auto parts = split_dots(text);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return fail("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  // The last part fills all bytes the earlier ones leave. "127.1" has two parts, so the limit is 1
  // << 24; a lone number may use all 32 bits, which is why the limit is computed in 64.
  const std::uint64_t last_limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= last_limit) return fail("invalid IPv4 address");
  std::uint64_t address = numbers.back();
  // For "127.1" this adds 127 << 24 to 1, giving 0x7F000001, or 127.0.0.1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

// `piece` is the index of the next 16-bit group to fill, and `compress` the index just after "::",
// or -1 while none was seen. Groups are stored from the left as they are read, and those after
// "::" are moved to the end at the close.
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  // Reads past the end give -1, so looking ahead needs no bounds check. The cast to unsigned char
  // keeps a 0xFF byte from looking like the end.
  auto at = [&](std::size_t i) -> int {
    return i < in.size() ? static_cast<unsigned char>(in[i]) : -1;
  };
  auto bad = [] { return fail("invalid IPv6 address"); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad();
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    // Keeps the writes to `address` below in range.
    if (piece == 8) return bad();
    // The separator after a group is already consumed, so a colon here is the second one of "::".
    // Only one "::" is allowed, as two would leave the group positions ambiguous.
    if (at(p) == ':') {
      if (compress != -1) return bad();
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_hex_digit(static_cast<char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return bad();
      // The digits just read as hexadecimal are really the first decimal number of an embedded
      // IPv4 address, so step back and read them again.
      p -= static_cast<std::size_t>(length);
      // The IPv4 tail fills two groups, so it can start at index 6 at the latest.
      if (piece > 6) return bad();
      int numbers_seen = 0;
      while (at(p) != -1) {
        int v4 = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return bad();
          }
        }
        if (at(p) < '0' || at(p) > '9') return bad();
        while (at(p) >= '0' && at(p) <= '9') {
          int n = at(p) - '0';
          if (v4 == -1) {
            v4 = n;
          } else if (v4 == 0) {
            // A second digit after a zero is a leading zero, as in "01", which is refused here
            // although parse_ipv4 accepts it as octal.
            return bad();
          } else {
            v4 = v4 * 10 + n;
          }
          if (v4 > 255) return bad();
          ++p;
        }
        // Two numbers share one group: 192 then 168 gives 0xC0A8. The index therefore moves on
        // after the second and the fourth number only.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return bad();
      break;
    } else if (at(p) == ':') {
      ++p;
      // Refuses a single trailing colon, as in "1:"; in "1::" the second colon is still ahead and
      // passes.
      if (at(p) == -1) return bad();
    } else if (at(p) != -1) {
      return bad();
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the groups after "::" to the end, last one first. For "::1", compress is 1 and piece
    // is 2, so one swap takes the 1 from index 1 to index 7 and leaves zeros before it.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad();
  }
  return address;
}

// Decodes once only: "%2541" becomes "%41", not "A". An incomplete escape is copied unchanged.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex_digit(in[i + 1]) && is_hex_digit(in[i + 2])) {
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// libidn2, and the large libunistring under it, serve only names that are not plain ASCII: the
// library is opened the first time such a name is met rather than when the program starts.
struct Idn2 {
  // The types are taken from the header's declarations without referring to the functions at link
  // time.
  decltype(&::idn2_to_ascii_8z) to_ascii_8z;
  decltype(&::idn2_free) free;
};

Result<Idn2> load_idn2() {
  constexpr std::string_view soname = "libidn2.so.0";
  auto missing = [&](Error cause) {
    return fail_with(std::move(cause),
                     "international domain names need {} (Debian package libidn2-0)", soname);
  };
  Result<platform::DynamicLibrary> library = platform::DynamicLibrary::open(soname);
  if (!library) return missing(std::move(library).error());
  Result<void*> to_ascii = library->symbol("idn2_to_ascii_8z");
  if (!to_ascii) return missing(std::move(to_ascii).error());
  Result<void*> free = library->symbol("idn2_free");
  if (!free) return missing(std::move(free).error());
  return Idn2{reinterpret_cast<decltype(&::idn2_to_ascii_8z)>(*to_ascii),
              reinterpret_cast<decltype(&::idn2_free)>(*free)};
}

Result<const Idn2*> idn2() {
  // The first outcome is kept for the life of the process, failure included, so a missing library
  // is not looked for again. Concurrent first callers wait in call_once.
  static std::once_flag once;
  static std::optional<Result<Idn2>> loaded;
  std::call_once(once, [] { loaded.emplace(load_idn2()); });
  if (!*loaded) return std::unexpected(loaded->error());
  return &loaded->value();
}

// UTS #46 processing for a domain, as the URL Standard asks (non-transitional). Plain ASCII
// names skip IDNA unless a label claims to be Punycode.
Result<std::string> domain_to_ascii(std::string_view domain) {
  bool ascii = true;
  for (unsigned char c : domain)
    if (c >= 0x80) ascii = false;
  // Lower-cased before the labels are examined, so that "XN--" is recognised too.
  std::string lower = codec::to_ascii_lower(domain);
  bool punycode = false;
  for (auto label : split_dots(lower))
    if (label.starts_with("xn--")) punycode = true;
  if (ascii && !punycode) {
    if (lower.empty()) return fail("empty host");
    return lower;
  }
  const Idn2* idn = ZUB_TRY(idn2());
  char* out = nullptr;
  int rc = idn->to_ascii_8z(lower.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc != IDN2_OK) return fail("invalid international domain name");
  // Copied first, because the buffer belongs to libidn2 and has to go back through its own free
  // function.
  std::string result(out);
  idn->free(out);
  if (result.empty()) return fail("empty host");
  return codec::to_ascii_lower(result);
}

}  // namespace

// Control bytes and those above 0x7E are encoded in every set, so UTF-8 "é" becomes "%C3%A9". "%"
// is in none of the sets, which keeps existing escapes from being encoded twice.
void percent_encode_byte(std::string& out, unsigned char c, EncodeSet set) {
  bool encode = c < 0x20 || c > 0x7E;
  if (!encode && set != EncodeSet::c0_control) {
    switch (set) {
      case EncodeSet::fragment:
        encode = c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        break;
      case EncodeSet::query:
      case EncodeSet::special_query:
        encode = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' ||
                 (set == EncodeSet::special_query && c == '\'');
        break;
      case EncodeSet::path:
      case EncodeSet::userinfo:
        encode = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' ||
                 c == '`' || c == '{' || c == '}';
        // These characters delimit parts of a URL; a bare "@" in a password would move the start
        // of the host when the result is parsed again.
        if (set == EncodeSet::userinfo)
          encode = encode || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                   c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
        break;
      case EncodeSet::c0_control:
        break;
    }
  }
  if (!encode) {
    out.push_back(static_cast<char>(c));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

Result<ParsedHost> parse_host(std::string_view input, bool special) {
  ParsedHost host;
  if (input.starts_with('[')) {
    if (!input.ends_with(']') || input.size() < 2) return fail("invalid IPv6 address");
    host.kind = HostKind::ipv6;
    host.ipv6 = ZUB_TRY(parse_ipv6(input.substr(1, input.size() - 2)));
    host.text = "[" + serialize_ipv6(host.ipv6) + "]";
    return host;
  }
  // No decoding and no IPv4 test happen on this route, so "127.1" stays opaque text. An empty host
  // is accepted only here; for special schemes domain_to_ascii refuses it.
  if (!special) {
    for (unsigned char c : input)
      if (is_forbidden_host_byte(c)) return fail("invalid domain character");
    host.kind = input.empty() ? HostKind::empty : HostKind::opaque;
    for (unsigned char c : input) percent_encode_byte(host.text, c, EncodeSet::c0_control);
    return host;
  }
  // Percent-decoded bytes are read as UTF-8 with bad sequences replaced, as the standard does.
  std::string domain = codec::utf8_lossy(percent_decode(input));
  std::string ascii = ZUB_TRY(domain_to_ascii(domain));
  // The check has to follow decoding: "%2F" looks harmless in the input but is "/" by now.
  for (unsigned char c : ascii)
    if (is_forbidden_domain_byte(c)) return fail("invalid domain character");
  if (ends_in_a_number(ascii)) {
    host.kind = HostKind::ipv4;
    host.ipv4 = ZUB_TRY(parse_ipv4(ascii));
    host.text = fmt::format("{}.{}.{}.{}", host.ipv4 >> 24, (host.ipv4 >> 16) & 255,
                            (host.ipv4 >> 8) & 255, host.ipv4 & 255);
    return host;
  }
  host.kind = HostKind::domain;
  host.text = std::move(ascii);
  return host;
}

}  // namespace zub::secure_http::detail
