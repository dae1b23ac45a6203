#pragma once
// Argon2id version 0x13 (RFC 9106) raw hashing, with the lane count the caller asks for.

#include <cstddef>
#include <cstdint>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::crypto {

struct Argon2idParams {
  std::uint32_t memory_kib;
  std::uint32_t iterations;
  std::uint32_t lanes;
  std::size_t output_length;
};

// Hashes `password` with `salt` (and the optional secret key and associated data of RFC 9106).
// Lanes are computed on as many threads as there are lanes. Errors carry libargon2's own text,
// e.g. "Memory cost is too small"; callers put their own message in front.
Result<SecretBytes> argon2id(ByteView password, ByteView salt, const Argon2idParams& params,
                             ByteView secret = {}, ByteView associated_data = {});

// Test processes open the same fixture files over and over, each open costing a full derivation.
// Once this is called, the process remembers each result (keyed by every input) and answers a
// repeated derivation from memory. Results are the same either way. The client never calls it: it
// keeps no derived key beyond its use.
void remember_argon2id_results_in_this_process();

}  // namespace zub::crypto
