#include "secure_fs/env.hpp"

#include "codec/text.hpp"
#include "platform/env.hpp"

namespace zub::secure_fs {

std::optional<std::filesystem::path> env_path(std::string_view name) {
  auto value = platform::env_text(name);
  if (!value) return std::nullopt;
  std::string_view trimmed = codec::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::filesystem::path(std::string(trimmed));
}

bool switch_text_on(std::string_view text) {
  std::string word = codec::to_ascii_lower(codec::trim(text));
  return word == "1" || word == "on" || word == "yes" || word == "true";
}

bool env_switch_on(std::string_view name) {
  auto value = platform::env_text(name);
  return value && switch_text_on(*value);
}

}  // namespace zub::secure_fs
