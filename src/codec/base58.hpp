#pragma once
// Base58 in the Bitcoin alphabet (123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz):
// each leading zero byte is one "1", the rest is the big-endian number in base 58. Base58check
// appends the first 4 bytes of SHA-256(SHA-256(payload)) before encoding.
//
// Conversion time grows with the square of the length; these texts are keys, signatures and
// addresses (under 100 characters), and callers that take remote text cap its length first.
//
// Decoder errors:
//   "provided string contained invalid character 'c' at byte n"
//   "provided string contained non-ascii character starting at byte n"
//   "invalid base58check checksum", "base58check text too short"

#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::codec {

std::string base58_encode(ByteView bytes);
Result<Bytes> base58_decode(std::string_view text);
// Secret variants keep every intermediate value in wiping buffers.
SecretBytes base58_encode_secret(ByteView bytes);
Result<SecretBytes> base58_decode_secret(std::string_view text);

std::string base58check_encode(ByteView payload);
// Returns the payload without its checksum.
Result<Bytes> base58check_decode(std::string_view text);
SecretBytes base58check_encode_secret(ByteView payload);
Result<SecretBytes> base58check_decode_secret(std::string_view text);

}  // namespace zub::codec
