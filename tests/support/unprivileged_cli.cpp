/*
 * Prepares and starts zub_cli so that file permissions really apply to it: under root as another
 * user with its own copy of the program, otherwise directly as the current user. prepare() must
 * come before run(), because it sets as_root_ and the path of the copy.
 */
#include "support/unprivileged_cli.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace zub::test {

namespace fs = std::filesystem;

void UnprivilegedCli::prepare(const CliSandbox& box, const fs::path& root, const std::vector<fs::path>& owned) {
  as_root_ = ::geteuid() == 0;
  if (!as_root_) return;
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  cli_ = bin / "zub_cli";
  fs::copy_file(zub_cli_binary(), cli_);
  // The manifest keeps its place beside the program, under the copy's name plus the same suffix.
  fs::copy_file(zub_cli_binary().string() + ".manifest.json", cli_.string() + ".manifest.json");
  fs::permissions(cli_, fs::perms(0755));
  fs::permissions(cli_.string() + ".manifest.json", fs::perms(0644));
  fs::permissions(bin, fs::perms(0755));
  fs::permissions(root, fs::perms(0755));
  for (fs::path parent = root.parent_path(); parent != parent.root_path(); parent = parent.parent_path())
    ASSERT_EQ(::access(parent.c_str(), X_OK), 0) << parent;
  const std::vector<fs::path> folders{box.home(), box.xdg_data_home(), box.data_dir(), box.temp()};
  for (const fs::path& folder : folders) fs::create_directories(folder);
  std::vector<fs::path> theirs = folders;
  theirs.insert(theirs.end(), owned.begin(), owned.end());
  // chown changes just the named entry and not what a folder holds, so files inside that the other
  // user must own have to be listed in `owned`.
  for (const fs::path& path : theirs) ASSERT_EQ(::chown(path.c_str(), other_.uid, other_.gid), 0) << path;
}

ProcessResult UnprivilegedCli::run(CliSandbox& box, const std::vector<std::string>& args) const {
  return as_root_ ? start_process_as(other_, cli_, args, box.env()).wait() : box.run(cli_, args);
}

}  // namespace zub::test
