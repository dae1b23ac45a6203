#pragma once
// Base58 in the Bitcoin alphabet (123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz):
// each leading zero byte is one "1", the rest is the big-endian number in base 58.
//
// Conversion time grows with the square of the length, so the decoder takes the most bytes the
// caller's field can hold and refuses, before any arithmetic, a text longer than that many bytes
// can encode to: a peer's megabyte of "1"s costs a length comparison, not minutes. A text within
// the bound may still decode to a byte more than the field holds; callers check the exact size.
// Base58check (with its SHA-256 checksum) lives in crypto/base58check.hpp.
//
// Decoder errors:
//   "provided string is too long: n characters, at most m bytes expected"
//   "provided string contained invalid character 'c' at byte n"
//   "provided string contained non-ascii character starting at byte n"

#include <string>
#include <string_view>

#include "codec/exact.hpp"
#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::codec {

// The longest text an encoding of at most `max_bytes` bytes can be: one "1" per leading zero byte,
// fewer than 1.37 digits per other byte.
constexpr std::size_t base58_max_chars(std::size_t max_bytes) {
  constexpr std::size_t kLimit = static_cast<std::size_t>(-1) / 137;
  return max_bytes > kLimit ? static_cast<std::size_t>(-1) : max_bytes * 137 / 100 + 1;
}
// Whether `text` is short enough to be the encoding of at most `max_bytes` bytes, for callers
// that answer an overlong field with their own "length" text.
constexpr bool base58_fits(std::string_view text, std::size_t max_bytes) {
  return text.size() <= base58_max_chars(max_bytes);
}

std::string base58_encode(ByteView bytes);
// `max_bytes`: the most bytes the field may decode to (32 for a key, 64 for a signature, ...).
Result<Bytes> base58_decode(std::string_view text, std::size_t max_bytes);
// Secret variants keep every intermediate value in wiping buffers.
SecretBytes base58_encode_secret(ByteView bytes);
Result<SecretBytes> base58_decode_secret(std::string_view text, std::size_t max_bytes);
// A field of exactly `n` bytes in one step: judged by its length, decoded, its size checked.
Result<Bytes> base58_decode_exact(std::string_view text, std::size_t n, ExactField field);

}  // namespace zub::codec
