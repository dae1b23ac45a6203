#pragma once
// A sandboxed data folder and the vector wallets' keys, for tests that touch the wallet file.
// Every save and open of the file runs Argon2id with 64 MiB, so tests keep their round trips few.

#include <string>

#include <gtest/gtest.h>

#include "core/bytes.hpp"
#include "support/env.hpp"
#include "vectors.hpp"

namespace zub::wallet::test {

inline ByteView pw(std::string_view text) { return as_bytes(text); }

class WalletFileTest : public ::testing::Test {
 protected:
  // Fixes the device description, so bindings do not depend on the machine running the tests.
  zub::test::SandboxDataDir sandbox_;
  zub::test::ScopedEnv host_{"COMPUTERNAME", "test-host"};
  zub::test::ScopedEnv user_{"USERNAME", "test-user"};

  static const nlohmann::json& vector(int i) { return wallet_vectors()["wallets"][i]; }
  static std::string key_of(int i) { return vector(i)["recovery_key"].get<std::string>(); }
};

}  // namespace zub::wallet::test
