#pragma once
// HMAC-SHA-256 and HMAC-SHA-512 (RFC 2104). A MAC used as a key is the caller's to wipe.

#include "core/bytes.hpp"
#include "crypto/sha2.hpp"

namespace zub::crypto {

Sha256Digest hmac_sha256(ByteView key, ByteView data);
Sha512Digest hmac_sha512(ByteView key, ByteView data);

}  // namespace zub::crypto
