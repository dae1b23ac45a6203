/*
 * Decodes hex, loads the JSON vectors once and builds repeatable seeds and signing randomness, so
 * a failure shows the same way on each run.
 */
#pragma once
// Shared helpers of the ML-DSA-65 tests: the committed known answers and a fixed key pair.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "codec/hex.hpp"
#include "core/bytes.hpp"
#include "crypto/mldsa65.hpp"

namespace zub::crypto::mldsa65::testing {

// Bad hex records a non-fatal failure and yields empty bytes, so the caller carries on.
inline Bytes unhex(const std::string& text) {
  auto bytes = codec::hex_decode(text);
  EXPECT_TRUE(bytes.has_value()) << text.substr(0, 40);
  return bytes ? *bytes : Bytes{};
}

// Parsed on the first call; a missing file gives empty text, on which parse throws.
inline const nlohmann::json& vectors() {
  static const nlohmann::json json = [] {
    std::ifstream in(std::string(ZUB_TEST_VECTORS_DIR) + "/mldsa65.json");
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
  }();
  return json;
}

// Bytes count up from start and wrap at 256: start 250 gives 250 to 255, then 0.
inline Bytes fixed_seed(std::uint8_t start = 0) {
  Bytes seed(kSeedSize);
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(start + i);
  return seed;
}

inline Bytes zero_rnd() { return Bytes(kRandomSize, 0); }

}  // namespace zub::crypto::mldsa65::testing
