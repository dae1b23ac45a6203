/*
 * Reads the JSON vector file once per program and shares it with the tests by reference, next to a
 * small hex helper for secret bytes.
 */
#pragma once
// The committed known-answer vectors of the wallet (tools/vectors/zub_wallet.mjs).

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "codec/hex.hpp"
#include "core/bytes.hpp"

namespace zub::wallet::test {

inline const nlohmann::json& wallet_vectors() {
  // Parsed at the first call. If the file cannot be read the text is empty, and parse throws.
  static const nlohmann::json doc = [] {
    std::ifstream in(std::string(ZUB_TEST_VECTORS_DIR) + "/zub_wallet.json");
    std::stringstream s;
    s << in.rdbuf();
    return nlohmann::json::parse(s.str());
  }();
  return doc;
}

inline std::string hex_of(const SecretBytes& b) { return codec::hex_encode(b.view()); }

}  // namespace zub::wallet::test
