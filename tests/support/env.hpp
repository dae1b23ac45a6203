#pragma once
// Scoped environment variables and temporary folders for tests.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zub::test {

// Sets (or removes, with nullopt) a variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh folder under the system temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  // Writes a file (creating folders) and returns its path.
  std::filesystem::path write(std::string_view name, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

// A temporary data folder with ZUB_DATA_DIR (and HOME, XDG_DATA_HOME) pointing into it.
class SandboxDataDir {
 public:
  SandboxDataDir();
  const std::filesystem::path& data_dir() const { return data_dir_; }
  const TempDir& root() const { return root_; }

 private:
  TempDir root_;
  std::filesystem::path data_dir_;
  ScopedEnv data_env_;
  ScopedEnv home_env_;
  ScopedEnv xdg_env_;
};

// Cuts this test process off from the shell that started it; main() makes one before any test.
// Every variable the client reads is removed (all ZUB_* names but the switches meant for the
// tests themselves, the storage server's, the proxies'), ZUB_CLI_NO_ERROR_PAUSE is set as CTest
// sets it, HOME and XDG_DATA_HOME name a folder of this process and the working folder is one
// inside it, so that a value in the developer's shell or the folder the tests were started from
// changes no result and a test without a sandbox of its own still never reaches the user's real
// data folder. The folder is removed with the object.
class IsolatedProcessEnvironment {
 public:
  IsolatedProcessEnvironment();
  const std::filesystem::path& home() const { return home_; }

 private:
  std::optional<TempDir> own_;
  std::filesystem::path home_;
};

}  // namespace zub::test
