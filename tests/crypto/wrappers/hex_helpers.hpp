/*
 * Converts between hex text and bytes for the crypto tests, and builds runs of one byte.
 */
#pragma once
// Hex in and out of the vector tables.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "codec/hex.hpp"
#include "core/bytes.hpp"

namespace zub::crypto::testing {

inline Bytes unhex(std::string_view text) {
  auto bytes = codec::hex_decode(text);
  // EXPECT, since ASSERT cannot be used in a function returning a value.
  EXPECT_TRUE(bytes.has_value()) << "bad hex in a test table: " << text;
  return bytes ? *bytes : Bytes{};
}

inline std::string hex(ByteView bytes) { return codec::hex_encode(bytes); }

inline Bytes repeat(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }

}  // namespace zub::crypto::testing
