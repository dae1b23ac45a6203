#pragma once
// Sets environment variables for one test and restores the previous values afterwards.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "platform/env.hpp"

namespace zub::testing {

class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  void set(const std::string& name, std::optional<std::string> value) {
    if (!saved_.contains(name)) saved_[name] = platform::env_var(name);
    ASSERT_TRUE(platform::set_env(name, value));
  }
  ~EnvGuard() {
    for (auto& [name, value] : saved_) (void)platform::set_env(name, value);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace zub::testing
