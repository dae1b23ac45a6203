#pragma once
// Multi Wallet screens against a scripted terminal, in a sandboxed data folder with a fixed
// device description.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/env.hpp"
#include "support/fake_terminal.hpp"

namespace zub::evm_wallet::screens::test {

inline constexpr std::string_view kPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank year wave sausage "
    "worth useful legal winner thank year wave sausage worth title";
inline constexpr std::string_view kEthAddress = "0x2f826cb22e80a2c40f149ecb92b2fa5ecbf67170";

class MultiScreenTest : public ::testing::Test {
 protected:
  zub::test::SandboxDataDir sandbox;
  zub::test::ScopedEnv host{"COMPUTERNAME", "screen-host"};
  zub::test::ScopedEnv user{"USERNAME", "screen-user"};
  zub::test::ScopedEnv future{"ZUB_FUTURE_COINS", std::nullopt};
  zub::test::FakeTerminal term{120, 60};

  void russian() { std::ofstream(sandbox.data_dir() / "ui_lang.txt") << "ru"; }
  // Prompts and menus throw away keys typed before they are drawn: the user waits first.
  zub::test::FakeTerminal& choose(std::string_view text) { return term.look().type(text).enter(); }
  zub::test::FakeTerminal& paste(std::string_view text) {
    platform::KeyEvent e;
    e.key = platform::Key::kPaste;
    e.text = std::string(text);
    return term.pause().event(e);
  }
};

}  // namespace zub::evm_wallet::screens::test
