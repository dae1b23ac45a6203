#pragma once
// Base64 (RFC 4648): the standard alphabet with "=" padding, and the URL-safe alphabet without
// padding. Both decoders accept only the canonical text of some byte string: no white space, no
// characters outside the alphabet, the exact padding (standard) or none at all (URL-safe), and
// zero unused bits in the last symbol. So decode(encode(b)) == b and encode(decode(t)) == t.
//
// Decoder errors (offsets count bytes from 0, symbols are shown as byte values):
//   "Invalid symbol {byte}, offset {offset}."       a byte outside the alphabet
//   "Invalid input length: {n}"                     a length no byte string encodes to
//   "Invalid padding"                               missing, extra or misplaced "="
//   "Invalid last symbol {byte}, offset {offset}."  unused low bits are not zero

#include <span>
#include <string>
#include <string_view>

#include "codec/exact.hpp"
#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::codec {

std::string base64_encode(ByteView bytes);
Result<Bytes> base64_decode(std::string_view text);
// Decodes straight into a wiping buffer (no plain copy of the secret is made).
Result<SecretBytes> base64_decode_secret(std::string_view text);
// The text of a secret, kept in a wiping buffer.
SecretBytes base64_encode_secret(ByteView bytes);

std::string base64url_encode(ByteView bytes);
Result<Bytes> base64url_decode(std::string_view text);
Result<SecretBytes> base64url_decode_secret(std::string_view text);
SecretBytes base64url_encode_secret(ByteView bytes);

// Number of characters the encoders produce for n bytes.
std::size_t base64_encoded_size(std::size_t n);
std::size_t base64url_encoded_size(std::size_t n);
// Whether `text` is short enough to encode at most `max_bytes` bytes (either alphabet): a field of
// known size is judged by its length before any decoding.
inline bool base64_fits(std::string_view text, std::size_t max_bytes) {
  return text.size() <= base64_encoded_size(max_bytes);
}
// A field of exactly `n` bytes (standard alphabet) in one step: judged by its length, decoded,
// its size checked.
Result<Bytes> base64_decode_exact(std::string_view text, std::size_t n, ExactField field);

// ---- Standard alphabet, for large payloads handled without extra copies.
// Writes the base64_encoded_size(bytes.size()) characters of `bytes` to `out`.
void base64_encode_to(ByteView bytes, char* out);
// `buffer` (exactly base64_encoded_size(n) long) holds the n bytes to encode at its end; they are
// replaced by their text, filling the whole buffer.
void base64_encode_in_place(std::span<char> buffer, std::size_t n);

}  // namespace zub::codec
