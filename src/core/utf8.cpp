/*
 * Decodes, checks and writes UTF-8. One scanner serves both utf8_decode_step and utf8_fault; only
 * the latter uses its note that the text ran out inside a sequence. The other functions word a
 * fault as a message, encode a scalar value and spell stray bytes as escapes.
 */
#include "core/utf8.hpp"

#include <fmt/format.h>

namespace zub {
namespace {

// Sequence length announced by a lead byte, or 0 when it cannot start a sequence.
std::size_t lead_length(std::uint8_t b) {
  if (b < 0x80) return 1;
  // 0xC0 and 0xC1 could only begin overlong forms, and 0x80..0xBF are continuation bytes, so none
  // of them may lead.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Allowed range of the second byte, which rules out overlong forms, surrogates and > U+10FFFF.
bool second_ok(std::uint8_t lead, std::uint8_t b) {
  // E0 9F BF would spell U+07FF, which fits two bytes; ED A0 80 would be the surrogate U+D800; F4
  // 90 80 80 would be U+110000.
  switch (lead) {
    case 0xE0:
      return b >= 0xA0 && b <= 0xBF;
    case 0xED:
      return b >= 0x80 && b <= 0x9F;
    case 0xF0:
      return b >= 0x90 && b <= 0xBF;
    case 0xF4:
      return b >= 0x80 && b <= 0x8F;
    default:
      return b >= 0x80 && b <= 0xBF;
  }
}

struct Scan {
  std::optional<char32_t> scalar;
  std::size_t length;  // bytes consumed
  bool truncated;      // the text ended inside an otherwise valid prefix
};

// `text` must not be empty, as its first byte is read unchecked.
Scan scan(std::string_view text) {
  auto lead = static_cast<std::uint8_t>(text[0]);
  std::size_t need = lead_length(lead);
  if (need == 0) return {std::nullopt, 1, false};
  if (need == 1) return {char32_t{lead}, 1, false};
  // Keeps the lead byte's payload bits. For E2 82 AC the mask is 0x0F, leaving 2; the loop then
  // makes 0x82 and 0x20AC.
  char32_t value = lead & (0xFF >> (need + 1));
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= text.size()) return {std::nullopt, i, true};
    auto b = static_cast<std::uint8_t>(text[i]);
    bool ok = i == 1 ? second_ok(lead, b) : (b >= 0x80 && b <= 0xBF);
    // The offending byte is not consumed, since it may start a character: in E2 41 the fault is
    // one byte long and 'A' is decoded next.
    if (!ok) return {std::nullopt, i, false};
    value = (value << 6) | (b & 0x3F);
  }
  return {value, need, false};
}

}  // namespace

Utf8Step utf8_decode_step(std::string_view text) {
  Scan s = scan(text);
  return {s.scalar, s.length};
}

std::optional<Utf8Fault> utf8_fault(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    Scan s = scan(text.substr(pos));
    // A bad sequence is at least one byte long, so 0 is free to mean an incomplete one.
    if (!s.scalar) return Utf8Fault{pos, s.truncated ? 0 : s.length};
    pos += s.length;
  }
  return std::nullopt;
}

std::string describe_utf8_fault(const Utf8Fault& fault) {
  if (fault.bad_length == 0)
    return fmt::format("incomplete utf-8 byte sequence from index {}", fault.valid_up_to);
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", fault.bad_length,
                     fault.valid_up_to);
}

void utf8_append(std::string& out, char32_t c) {
  // The branches pick the shortest form, the only one the scanner accepts: U+00E9 becomes C3 A9.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void append_stray_bytes_shown(std::string& out, std::string_view bytes) {
  // Doubled braces print as single ones. The cast gives a number from 0 to 255, where a plain char
  // may be negative.
  for (const char b : bytes) out += fmt::format("\\x{{{:02x}}}", static_cast<unsigned char>(b));
}

}  // namespace zub
