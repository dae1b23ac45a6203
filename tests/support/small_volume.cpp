/*
 * Mounts a tmpfs of the asked size in a temporary folder and later changes that size by
 * remounting; when the mount is refused, mounted_ stays false and the other operations fail or do
 * nothing.
 */
#include "support/small_volume.hpp"

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <string>

namespace zub::test {

SmallVolume::SmallVolume(std::uint64_t bytes) : mount_point_(root_.path() / "volume") {
  std::filesystem::create_directories(mount_point_);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  mounted_ = ::mount("tmpfs", mount_point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallVolume::~SmallVolume() {
  // This body runs before root_ is destroyed, so the folder is detached first; MNT_DETACH works
  // even while a file there is open.
  if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
}

bool SmallVolume::resize(std::uint64_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  return mounted_ && ::mount("tmpfs", mount_point_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
                             options.c_str()) == 0;
}

bool SmallVolume::fill() {
  struct statvfs stats {};
  if (!mounted_ || ::statvfs(mount_point_.c_str(), &stats) != 0) return false;
  // Blocks in use times the block unit: 3 blocks of 4096 bytes make the new size 12288.
  const std::uint64_t used =
      static_cast<std::uint64_t>(stats.f_blocks - stats.f_bfree) * stats.f_frsize;
  // A size of 0 would mean no limit at all.
  return used > 0 && resize(used);
}

}  // namespace zub::test
