#pragma once
// Base58 in the Bitcoin alphabet (123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz):
// each leading zero byte is one "1", the rest is the big-endian number in base 58.
//
// Conversion time grows with the square of the length; these texts are keys, signatures and
// addresses (under 100 characters), and callers that take remote text cap its length first.
// Base58check (with its SHA-256 checksum) lives in crypto/base58check.hpp.
//
// Decoder errors:
//   "provided string contained invalid character 'c' at byte n"
//   "provided string contained non-ascii character starting at byte n"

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

}  // namespace zub::codec
