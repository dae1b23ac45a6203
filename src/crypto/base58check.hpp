#pragma once
// Base58check: base58 of the payload followed by the first 4 bytes of SHA-256(SHA-256(payload)).
// Decoder errors beside base58's own: "invalid base58check checksum", "base58check text too short".

#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::crypto {

std::string base58check_encode(ByteView payload);
// Returns the payload without its checksum; `max_payload` bounds it (see base58_decode).
Result<Bytes> base58check_decode(std::string_view text, std::size_t max_payload);
SecretBytes base58check_encode_secret(ByteView payload);
Result<SecretBytes> base58check_decode_secret(std::string_view text, std::size_t max_payload);

}  // namespace zub::crypto
