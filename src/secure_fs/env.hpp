#pragma once
// Reading path and switch variables of the environment the one way every module does.

#include <filesystem>
#include <optional>
#include <string_view>

namespace zub::secure_fs {

// The variable's value trimmed of Unicode white space, as a path (a relative value stays
// relative); none when it is unset, not valid UTF-8, or blank.
std::optional<std::filesystem::path> env_path(std::string_view name);

// True when the text, trimmed of Unicode white space, is "1", "on", "yes" or "true" in any ASCII
// letter case.
bool switch_text_on(std::string_view text);
// switch_text_on of the variable's value; false when unset or not valid UTF-8.
bool env_switch_on(std::string_view name);

}  // namespace zub::secure_fs
