// The build settings of zub_cli_testnet, the test build of the client that talks to a fake public
// web API on this machine. It replaces, at link time, the definitions the real build generates:
// - the public API base: ZUB_TESTNET_API_BASE from the environment of the test;
// - the root certificates: the PEM file named by ZUB_TESTNET_ROOTS_PEM (the test certificate);
// - the release keys: the fixture authorities of the release tests (self-update authority: the
//   first of them; pinned set: the first three);
// - the genesis anchor: the committed fixture (testnet_genesis_anchor.cpp, generated);
// - the local address of a freshly installed node: ZUB_TESTNET_NODE_API.
// Nothing of this reaches zub_cli itself.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "codec/hex.hpp"
#include "core/bytes.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"
#include "node_install/local_node_api.hpp"
#include "platform/env.hpp"
#include "release/keys.hpp"
#include "release/manifest.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_http/root_certificates.hpp"
#include "server/api_base.hpp"

namespace zub {

namespace testnet_detail {

struct FixtureKeys {
  std::string ed_hex;
  std::string ml_hex;
  std::string key_id;
};

// The same derivation as the release test fixture (tests/release/fixture.hpp).
FixtureKeys fixture_authority(std::uint8_t n) {
  Bytes seed(32, n);
  FixtureKeys k;
  k.key_id = release::sha256_hex(seed);
  k.ed_hex = codec::hex_encode(crypto::ed25519_keypair_from_seed(seed).value().public_key);
  seed[0] ^= 0x5a;
  k.ml_hex = codec::hex_encode(crypto::mldsa_keypair_from_seed(seed).value().public_key);
  return k;
}

}  // namespace testnet_detail

namespace server {
std::string_view public_api_base() {
  static const std::string base =
      platform::env_text("ZUB_TESTNET_API_BASE").value_or("https://api.zub.invalid");
  return base;
}
}  // namespace server

namespace secure_http::detail {
std::string_view root_certificates_pem() {
  static const std::string pem = [] {
    const auto path = platform::env_text("ZUB_TESTNET_ROOTS_PEM");
    if (!path) return std::string();
    auto bytes = secure_fs::read_file_capped(*path, 1024 * 1024);
    return bytes ? std::string(as_text(*bytes)) : std::string();
  }();
  return pem;
}
}  // namespace secure_http::detail

namespace release {

std::string_view pinned_cli_release_keyset_text() {
  static const std::string text = [] {
    nlohmann::json set = {{"keys", nlohmann::json::array()}};
    for (std::uint8_t n = 1; n <= 3; ++n) {
      const auto k = testnet_detail::fixture_authority(n);
      set["keys"].push_back(
          {{"key_id", k.key_id}, {"ed25519_pubkey_hex", k.ed_hex}, {"dilithium_pubkey_hex", k.ml_hex}});
    }
    return set.dump(2);
  }();
  return text;
}

bool pinned_keyset_is_local_authority() { return false; }

std::string_view release_ed25519_pubkey_hex() {
  static const std::string hex = testnet_detail::fixture_authority(1).ed_hex;
  return hex;
}

std::string_view release_mldsa_pubkey_hex() {
  static const std::string hex = testnet_detail::fixture_authority(1).ml_hex;
  return hex;
}

}  // namespace release

namespace node_install {
// The freshly installed node of the tests answers where ZUB_TESTNET_NODE_API says.
std::string_view local_node_api_base() {
  static const std::string base =
      platform::env_text("ZUB_TESTNET_NODE_API").value_or("http://127.0.0.1:9091");
  return base;
}
}  // namespace node_install

}  // namespace zub
