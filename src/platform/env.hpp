#pragma once
// Environment variables of this process.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zub::platform {

// The raw value, or none when unset.
std::optional<std::string> env_var(std::string_view name);
// The value only when it is valid UTF-8 text; an unset or non-UTF-8 variable gives none.
std::optional<std::string> env_text(std::string_view name);
// Sets (or, with none, removes) a variable of this process. Not safe while other threads read
// the environment; meant for start-up and tests.
Status set_env(std::string_view name, std::optional<std::string_view> value);

}  // namespace zub::platform
