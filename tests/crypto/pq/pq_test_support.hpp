#pragma once
// Vector files and helpers shared by the post-quantum wrapper tests.

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "codec/hex.hpp"
#include "core/bytes.hpp"
#include "platform/random.hpp"

namespace zub::crypto::testing {

inline nlohmann::json load_vectors(const std::string& name) {
  std::ifstream in(std::string(ZUB_TEST_VECTORS_DIR) + "/" + name);
  EXPECT_TRUE(in.good()) << "missing vector file " << name;
  return nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
}

inline Bytes unhex(const std::string& text) {
  auto bytes = codec::hex_decode(text);
  EXPECT_TRUE(bytes.has_value()) << "bad hex in a vector";
  return bytes ? *bytes : Bytes{};
}

inline std::string hex(ByteView bytes) { return codec::hex_encode(bytes); }

// Makes the OS random source fail for the lifetime of the object.
class FailingRandom {
 public:
  FailingRandom() {
    platform::set_random_source_for_tests(
        [](MutableByteView) -> Status { return fail("entropy source unavailable"); });
  }
  ~FailingRandom() { platform::set_random_source_for_tests({}); }
  FailingRandom(const FailingRandom&) = delete;
  FailingRandom& operator=(const FailingRandom&) = delete;
};

}  // namespace zub::crypto::testing
