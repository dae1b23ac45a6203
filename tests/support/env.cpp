#include "support/env.hpp"

#include <array>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/env.hpp"

extern "C" char** environ;

namespace zub::test {
namespace {

// Read by the client although not ZUB_*: the storage server's settings and the proxy settings
// (both spellings) the Multi Wallet's RPC client honours.
constexpr std::array<std::string_view, 10> kOtherClientVars = {
    "STORAGE_URL", "STORAGE_API_KEY", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY",
    "https_proxy", "ALL_PROXY",       "all_proxy",  "NO_PROXY",   "no_proxy"};
// Names the folder of an isolated test process, for the death tests' children (the same program
// started again by GoogleTest, which ends without running destructors).
constexpr std::string_view kIsolatedHomeVar = "ZUB_TEST_ISOLATED_HOME";
// A test switch that names a file to write.
constexpr std::string_view kQipVectorVar = "ZUB_QIP_WRITE_VECTOR";
// ZUB_* names that are switches of the tests themselves, not of the client (ZUB_CRAWL_PART: the
// part of the crawl's walk that is checked).
constexpr std::array<std::string_view, 3> kTestSwitches = {kQipVectorVar, "ZUB_CRAWL_PART", kIsolatedHomeVar};

std::vector<std::string> inherited_client_vars() {
  std::vector<std::string> names;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string name(text.substr(0, text.find('=')));
    bool client = name.starts_with("ZUB_");
    for (std::string_view other : kOtherClientVars) client = client || name == other;
    for (std::string_view kept : kTestSwitches) client = client && name != kept;
    if (client) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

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

IsolatedProcessEnvironment::IsolatedProcessEnvironment() {
  // Collected first: removing a variable while walking the environment would skip the next one.
  for (const std::string& name : inherited_client_vars()) (void)platform::set_env(name, std::nullopt);
  (void)platform::set_env("ZUB_CLI_NO_ERROR_PAUSE", "1");
  // A death test's child shares its parent's folder, which the parent removes.
  const std::optional<std::string> parent = platform::env_var(kIsolatedHomeVar);
  if (parent && !parent->empty() && parent == platform::env_var("HOME")) {
    home_ = *parent;
  } else {
    own_.emplace();
    home_ = own_->path();
    std::filesystem::create_directories(home_ / "xdg");
    std::filesystem::create_directories(home_ / "work");
    (void)platform::set_env("HOME", home_.string());
    (void)platform::set_env("XDG_DATA_HOME", (home_ / "xdg").string());
    (void)platform::set_env(kIsolatedHomeVar, home_.string());
  }
  // Relative paths the client tries (./zub_data/cli_auth.key) resolve in here, not wherever the
  // program was started: on a node's server that may be the folder holding the node's real key.
  // GoogleTest took the starting folder before main() for its own use (death tests, reports); a
  // file a test switch names keeps meaning the one the developer meant.
  if (auto value = platform::env_var(kQipVectorVar); value && !value->empty() && std::filesystem::path(*value).is_relative())
    (void)platform::set_env(kQipVectorVar, std::filesystem::absolute(*value).string());
  std::filesystem::current_path(home_ / "work");
}

}  // namespace zub::test
