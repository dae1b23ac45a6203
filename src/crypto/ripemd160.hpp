#pragma once
// RIPEMD-160, for HASH160 = RIPEMD-160(SHA-256(x)) style addresses.

#include <array>
#include <cstdint>

#include "core/bytes.hpp"

namespace zub::crypto {

using Ripemd160Digest = std::array<std::uint8_t, 20>;

Ripemd160Digest ripemd160(ByteView data);

}  // namespace zub::crypto
