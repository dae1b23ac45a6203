#pragma once
// BLAKE2b (RFC 7693) with any output length from 16 to 64 bytes and an optional key.

#include <cstddef>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::crypto {

inline constexpr std::size_t kBlake2bMinOutput = 16;
inline constexpr std::size_t kBlake2bMaxOutput = 64;
inline constexpr std::size_t kBlake2bMinKey = 16;
inline constexpr std::size_t kBlake2bMaxKey = 64;

// Fills `out` (16..64 bytes) with the BLAKE2b hash of `data`; `key` is empty or 16..64 bytes.
Status blake2b(ByteView data, ByteView key, MutableByteView out);
// The same into a new buffer of `length` bytes (a keyed hash used as a key is the caller's to wipe).
Result<Bytes> blake2b(ByteView data, std::size_t length, ByteView key = {});

}  // namespace zub::crypto
