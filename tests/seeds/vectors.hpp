/*
 * Parses multi_wallet.json from ZUB_TEST_VECTORS_DIR on the first call; later calls get a
 * reference to that same parsed document.
 */
#pragma once
// The oracle vectors of tools/vectors/multi_wallet.mjs.

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace zub::seeds::test {

inline const nlohmann::json& multi_wallet_vectors() {
  static const nlohmann::json v = [] {
    std::ifstream in(std::string(ZUB_TEST_VECTORS_DIR) + "/multi_wallet.json");
    return nlohmann::json::parse(in);
  }();
  return v;
}

}  // namespace zub::seeds::test
