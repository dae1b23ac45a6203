#pragma once
// Minimal UTF-8 decoding for the lowest layers (environment values, file names, server texts).
// The full text codecs live in the codec module; this is what core and platform need themselves.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zub {

// One decoded step: the scalar value (or none for an ill-formed sequence) and the bytes it used.
// An ill-formed sequence always uses at least one byte, so a loop over a text always advances.
struct Utf8Step {
  std::optional<char32_t> scalar;
  std::size_t length;
};

// Decodes the character at the start of `text` (which must not be empty). Overlong forms,
// surrogates and values above U+10FFFF are ill-formed.
Utf8Step utf8_decode_step(std::string_view text);

// Where and why a text is not valid UTF-8.
struct Utf8Fault {
  std::size_t valid_up_to;  // bytes before the bad sequence
  std::size_t bad_length;   // bytes of the bad sequence; 0 when the text ends inside a sequence
};

std::optional<Utf8Fault> utf8_fault(std::string_view text);
inline bool is_valid_utf8(std::string_view text) { return !utf8_fault(text).has_value(); }

// "invalid utf-8 sequence of 1 bytes from index 5" / "incomplete utf-8 byte sequence from index 5"
std::string describe_utf8_fault(const Utf8Fault& fault);

// Appends the UTF-8 form of a scalar value.
void utf8_append(std::string& out, char32_t scalar);

// Appends bytes that are no part of a character (an ill-formed sequence) as every output shows
// them, one escape a byte: `\x{ff}`. A quoted word, a path, a --json member: one form, and no
// byte of the name is lost.
void append_stray_bytes_shown(std::string& out, std::string_view bytes);

}  // namespace zub
