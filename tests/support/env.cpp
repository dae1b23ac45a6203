#include "support/env.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "platform/env.hpp"

namespace zub::test {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_(platform::env_var(name_)) {
  (void)platform::set_env(name_, value ? std::optional<std::string_view>(*value) : std::nullopt);
}

ScopedEnv::~ScopedEnv() {
  (void)platform::set_env(name_, old_ ? std::optional<std::string_view>(*old_) : std::nullopt);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zub-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view name, std::string_view content) const {
  auto file = path_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return file;
}

SandboxDataDir::SandboxDataDir()
    : data_dir_(root_.path() / "data"),
      data_env_("ZUB_DATA_DIR", data_dir_.string()),
      home_env_("HOME", (root_.path() / "home").string()),
      xdg_env_("XDG_DATA_HOME", (root_.path() / "xdg").string()) {}

}  // namespace zub::test
