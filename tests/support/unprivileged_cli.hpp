#pragma once
// Runs of zub_cli by a user who is refused what a test made unreadable. As root every file is
// readable: the runs are then another user's, in a sandbox that user owns, with a copy of the
// program (and its manifest) that user may run.

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace zub::test {

class UnprivilegedCli {
 public:
  // As root, puts the copy under `root` (a folder of `box` every parent of which others may
  // enter) and gives the sandbox's folders and `owned` to the other user; a step that fails
  // fails the test, so call it through ASSERT_NO_FATAL_FAILURE.
  void prepare(const CliSandbox& box, const std::filesystem::path& root,
               const std::vector<std::filesystem::path>& owned = {});
  // Runs the program with `args` in the sandbox's environment.
  ProcessResult run(CliSandbox& box, const std::vector<std::string>& args) const;

 private:
  bool as_root_ = false;
  RunAs other_{65534, 65534};
  std::filesystem::path cli_ = zub_cli_binary();
};

}  // namespace zub::test
