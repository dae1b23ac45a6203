#pragma once
// Hexadecimal text: lower-case on output, either case on input, two digits per byte, no
// separators. Decoder errors are part of what users see and what other modules pass through:
//   "Odd number of digits"                   (checked before any character is looked at)
//   "Invalid character 'c' at position n"    (n counted in bytes from 0; the character shown
//                                             escaped, e.g. '\r', '\u{1b}')

#include <string>
#include <string_view>

#include "codec/exact.hpp"
#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::codec {

std::string hex_encode(ByteView bytes);
// Upper-case digits, for the few texts that want them.
std::string hex_encode_upper(ByteView bytes);

Result<Bytes> hex_decode(std::string_view text);
// Decodes straight into a wiping buffer, so no plain copy of the secret is left behind.
Result<SecretBytes> hex_decode_secret(std::string_view text);
// Decodes exactly out.size() bytes into `out` (e.g. a fixed-size key) without an intermediate
// buffer. A well-formed text of another length fails with "invalid length {n}, expected {m}
// bytes"; `out` is wiped on failure.
Status hex_decode_into(std::string_view text, MutableByteView out);

// True when `text` is an even number of hex digits (either case).
bool is_hex(std::string_view text);

// Whether `text` is short enough to be the digits of at most `max_bytes` bytes: a field of known
// size is judged by its length before any decoding.
constexpr bool hex_fits(std::string_view text, std::size_t max_bytes) {
  return text.size() / 2 <= max_bytes;
}
// A field of exactly `n` bytes in one step: judged by its length, decoded, its size checked.
Result<Bytes> hex_decode_exact(std::string_view text, std::size_t n, ExactField field);

}  // namespace zub::codec
