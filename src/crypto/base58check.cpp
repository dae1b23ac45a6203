/*
 * Adds and checks the double SHA-256 checksum around the base58 codec. Encoding and decoding each
 * have one shared helper working in SecretBytes; the plain variants copy its result into ordinary
 * strings or bytes, while the secret variants hand it on as it is.
 */
#include "crypto/base58check.hpp"

#include <cstring>

#include "codec/base58.hpp"
#include "crypto/sha2.hpp"

namespace zub::crypto {
namespace {

// Payload followed by its 4-byte checksum, in a wiping buffer.
SecretBytes with_checksum(ByteView payload) {
  auto first = sha256(payload);
  auto second = sha256(first);
  SecretBytes out(payload.size() + 4);
  // An empty payload may have a null pointer, which memcpy must not be given even for zero bytes.
  if (!payload.empty()) std::memcpy(out.data(), payload.data(), payload.size());
  std::memcpy(out.data() + payload.size(), second.data(), 4);
  secure_wipe(first.data(), first.size());
  return out;
}

Result<SecretBytes> decode_checked(std::string_view text, std::size_t max_payload) {
  // The limit makes room for the checksum: a 21-byte payload decodes from 25 raw bytes.
  SecretBytes raw = ZUB_TRY(codec::base58_decode_secret(text, max_payload + 4));
  // Needed before the subtraction below, which would wrap around. Exactly 4 bytes pass as an empty
  // payload with its checksum.
  if (raw.size() < 4) return fail("base58check text too short");
  const ByteView payload = raw.view().first(raw.size() - 4);
  auto first = sha256(payload);
  auto second = sha256(first);
  secure_wipe(first.data(), first.size());
  if (!equal_constant_time(ByteView(second).first(4), raw.view().last(4)))
    return fail("invalid base58check checksum");
  return SecretBytes(payload);
}

}  // namespace

std::string base58check_encode(ByteView payload) {
  // The temporary buffer lives until the end of the full expression, so its text can still be
  // copied into the string.
  return std::string(codec::base58_encode_secret(with_checksum(payload)).text());
}

Result<Bytes> base58check_decode(std::string_view text, std::size_t max_payload) {
  SecretBytes payload = ZUB_TRY(decode_checked(text, max_payload));
  return Bytes(payload.view().begin(), payload.view().end());
}

SecretBytes base58check_encode_secret(ByteView payload) {
  return codec::base58_encode_secret(with_checksum(payload));
}

Result<SecretBytes> base58check_decode_secret(std::string_view text, std::size_t max_payload) {
  return decode_checked(text, max_payload);
}

}  // namespace zub::crypto
