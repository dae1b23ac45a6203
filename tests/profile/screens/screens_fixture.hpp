#pragma once
// Screen tests run in their own data folder with a scripted terminal and the shell's plug-in
// table wired to the profile module. Each hidden prompt and menu throws away keys typed before it
// appears, so the script puts a pause() before every answer.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/idle.hpp"
#include "app/plugins.hpp"
#include "profile/screens/shell_services.hpp"
#include "support/env.hpp"
#include "support/fake_terminal.hpp"
#include "wallet/recovery_key.hpp"

namespace zub::profile::screens::testing {

inline std::string recovery_key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> secret{};
  secret.fill(fill);
  auto key = wallet::recovery_key_encode(wallet::RecoveryKeyKind::profile, secret);
  EXPECT_TRUE(key.has_value());
  return std::string(key->text());
}

class ScreenTest : public ::testing::Test {
 public:
  ScreenTest() : term(100, 60) {
    app::plugins() = app::default_plugins();
    install_profile_services(app::plugins().profile);
    app::idle_reset_for_tests();
  }
  ~ScreenTest() override { app::plugins() = app::default_plugins(); }

  // One answer to a hidden prompt or a menu.
  ScreenTest& answer(std::string_view text) {
    term.pause().line(text);
    return *this;
  }
  bool shown(std::string_view text) const { return term.plain().find(text) != std::string::npos; }

  test::SandboxDataDir sandbox;
  test::FakeTerminal term;
};

}  // namespace zub::profile::screens::testing
