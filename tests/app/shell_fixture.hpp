#pragma once
// Every shell test runs in its own data folder with a scripted terminal and this build's plug-in
// table; the profile services are replaced by a small in-memory stand-in where a test needs a
// login.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/idle.hpp"
#include "app/plugins.hpp"
#include "support/env.hpp"
#include "support/fake_terminal.hpp"

namespace zub::app::testing {

class TestProfile final : public MainProfile {
 public:
  explicit TestProfile(std::string node_id, std::optional<ProfileDeviceBinding> binding = {})
      : node_id_(std::move(node_id)), binding_(std::move(binding)) {}
  std::string node_id() const override { return node_id_; }
  std::optional<ProfileDeviceBinding> device_binding() const override { return binding_; }

 private:
  std::string node_id_;
  std::optional<ProfileDeviceBinding> binding_;
};

class TestBurner final : public BurnerProfile {
 public:
  std::string badge() const override { return "[B]"; }
  std::string anon_name() const override { return "quiet-fox"; }
};

class ShellTest : public ::testing::Test {
 protected:
  explicit ShellTest(std::uint16_t cols = 100, std::uint16_t rows = 40) : term(cols, rows) {
    plugins() = default_plugins();
    // The release check looks at the running executable, which here is the test binary.
    plugins().integrity_task = [] { return Status{}; };
    idle_reset_for_tests();
  }
  ~ShellTest() override { plugins() = default_plugins(); }

  // A profile that opens with `password` (node id "node-abcdef123").
  void use_test_profile(std::string password = "pw") {
    auto& p = plugins().profile;
    p.profile_exists = [] { return true; };
    p.profile_load = [password](std::string_view typed) -> Result<MainProfilePtr> {
      ++loads;
      if (typed != password) return fail("wrong password");
      return std::make_unique<TestProfile>("node-abcdef123");
    };
    p.burner_profile_open = [](std::string_view, std::string_view, const MainProfile&,
                               bool) -> Result<BurnerProfilePtr> {
      return std::make_unique<TestBurner>();
    };
  }

  test::SandboxDataDir sandbox;
  test::FakeTerminal term;
  static inline int loads = 0;
};

}  // namespace zub::app::testing
