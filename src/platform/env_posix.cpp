/*
 * Reads and changes the process environment, handing out copies so that a result does not depend
 * on later changes to it.
 */
#include <cstdlib>

#include "core/utf8.hpp"
#include "platform/env.hpp"
#include "platform/os_error.hpp"

namespace zub::platform {

std::optional<std::string> env_var(std::string_view name) {
  // The name is copied because a string_view need not end in a zero byte, which the system call
  // needs.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_text(std::string_view name) {
  auto value = env_var(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

Status set_env(std::string_view name, std::optional<std::string_view> value) {
  std::string key(name);
  // An empty value still sets the variable, to an empty text; only nullopt removes it. The 1 lets
  // a present value be replaced.
  int rc = value ? ::setenv(key.c_str(), std::string(*value).c_str(), 1) : ::unsetenv(key.c_str());
  if (rc != 0) return fail_with(last_os_error(), "set environment variable {}", key);
  return {};
}

}  // namespace zub::platform
