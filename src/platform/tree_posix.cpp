/*
 * Does folder and file work through the error_code forms of std::filesystem and direct POSIX
 * calls, so a failed operation comes back as an error value, not as a filesystem_error exception.
 */
#include "platform/tree.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/os_error.hpp"

namespace zub::platform {

namespace tree_posix_detail {

Status write_all_fd(int fd, ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // EINTR means a signal came before any byte was written, so the same range is tried again. A
    // short write just moves `done`: 10 bytes may go out as 4, then 6.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(last_os_error());
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace tree_posix_detail

Result<fs::path> current_dir() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  if (ec) return fail("{}", ec.message());
  return p;
}

Status create_dirs(const fs::path& path) {
  if (path.empty()) return {};
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return fail("{}", ec.message());
  return {};
}

Status remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return fail("{}", ec.message());
  return {};
}

Status write_new_file(const fs::path& path, ByteView bytes, unsigned mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  if (fd < 0) return fail(last_os_error());
  Status written = tree_posix_detail::write_all_fd(fd, bytes);
  // Synced only after a complete write; the first failure is the one returned.
  if (written && ::fsync(fd) != 0) written = fail(last_os_error());
  ::close(fd);
  return written;
}

}  // namespace zub::platform
