#pragma once
// A tiny file system of its own (tmpfs of a given size) mounted in a temporary folder, to run a
// real "no space left on device" where a test needs one. Mounting needs the right to do so (root
// in the test machines); where it is refused, mounted() is false and the test says it skipped.

#include <cstdint>
#include <filesystem>

#include "support/env.hpp"

namespace zub::test {

class SmallVolume {
 public:
  explicit SmallVolume(std::uint64_t bytes);
  ~SmallVolume();
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return mount_point_; }
  // Gives the volume a new size (a retry after space was freed).
  bool resize(std::uint64_t bytes);
  // Leaves no room on it: its size becomes what it holds now (which must be something). A new
  // name can still be made there (a folder, an empty file), but no byte written.
  bool fill();

 private:
  TempDir root_;
  std::filesystem::path mount_point_;
  bool mounted_ = false;
};

}  // namespace zub::test
