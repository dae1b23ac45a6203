#pragma once
// A sandbox for the guard client in this process: a data folder of its own, ZUB_GUARD_URL at a
// fake guard, and the guard API key in place.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/env.hpp"
#include "support/fake_guard.hpp"

namespace zub::guard_client::testing {

inline const std::string kApiKey(64, 'a');

class GuardFixture : public ::testing::Test {
 protected:
  GuardFixture()
      : guard_(std::make_unique<test::FakeGuard>(kApiKey)),
        url_env_("ZUB_GUARD_URL", guard_->base_url()),
        home_env_("ZUB_CLI_HOME", std::nullopt),
        strict_env_("ZUB_PORTABLE_STRICT", std::nullopt) {
    write_key(kApiKey + "\n");
  }

  std::filesystem::path key_path() const { return sandbox_.data_dir() / "guard_api.key"; }
  std::filesystem::path session_path() const {
    return sandbox_.data_dir() / "guard" / "guard_session.json";
  }
  void write_key(const std::string& text) const {
    std::filesystem::create_directories(sandbox_.data_dir());
    std::ofstream(key_path(), std::ios::trunc) << text;
  }
  void write_session(const std::string& text) const {
    std::filesystem::create_directories(session_path().parent_path());
    std::ofstream(session_path(), std::ios::trunc) << text;
  }
  test::FakeGuard& guard() { return *guard_; }

  test::SandboxDataDir sandbox_;
  std::unique_ptr<test::FakeGuard> guard_;
  test::ScopedEnv url_env_, home_env_, strict_env_;
};

}  // namespace zub::guard_client::testing
