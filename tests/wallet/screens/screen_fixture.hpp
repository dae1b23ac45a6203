#pragma once
// Wallet screens run against a scripted terminal, in a sandboxed data folder with a fixed device
// description, and (where they talk to a node) against the verifying fake ZUB node.

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/bytes.hpp"
#include "support/env.hpp"
#include "support/fake_terminal.hpp"
#include "support/fake_zub_node.hpp"
#include "wallet/vectors.hpp"

namespace zub::wallet::screens::test {

inline const nlohmann::json& vectors() { return zub::wallet::test::wallet_vectors(); }
inline std::string key_of(int i) { return vectors()["wallets"][i]["recovery_key"].get<std::string>(); }
inline std::string address_of(int i) { return vectors()["wallets"][i]["zub_address"].get<std::string>(); }

class ScreenTest : public ::testing::Test {
 protected:
  zub::test::SandboxDataDir sandbox;
  zub::test::ScopedEnv host{"COMPUTERNAME", "screen-host"};
  zub::test::ScopedEnv user{"USERNAME", "screen-user"};
  zub::test::FakeTerminal term{100, 60};

  void russian() { std::ofstream(sandbox.data_dir() / "ui_lang.txt") << "ru"; }
  // A secret prompt throws away keys typed before it is drawn: the user waits for it first.
  zub::test::FakeTerminal& secret(std::string_view text) { return term.pause().type(text).enter(); }
  // Menus drop type-ahead too.
  zub::test::FakeTerminal& choose(std::string_view text) { return term.look().type(text).enter(); }
};

}  // namespace zub::wallet::screens::test
