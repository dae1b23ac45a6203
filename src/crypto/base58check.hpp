#pragma once
// Base58check: base58 of the payload followed by the first 4 bytes of SHA-256(SHA-256(payload)).
// Decoder errors beside base58's own: "invalid base58check checksum", "base58check text too short".

#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::crypto {

std::string base58check_encode(ByteView payload);
// Returns the payload without its checksum.
Result<Bytes> base58check_decode(std::string_view text);
SecretBytes base58check_encode_secret(ByteView payload);
Result<SecretBytes> base58check_decode_secret(std::string_view text);

}  // namespace zub::crypto
