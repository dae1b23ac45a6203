/*
 * Wraps the system's file calls so that failures come back as error values made from errno. Paths
 * are opened with close-on-exec set, and opens that must not follow a link have the system refuse
 * it, after which checks are made on the open descriptor rather than on the path again. Creating
 * and renaming without replacing leave the test for a taken name to the system call itself, so no
 * other process can slip in between test and action. To make a new file last, a caller syncs the
 * file and then its folder.
 */
#include <dirent.h>
#include <stdio.h>  // renameat2
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codec/text.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"

namespace zub::platform {
namespace {

// FIFOs, sockets and devices match no branch and keep the default type `other`.
FileInfo info_from(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode))
    info.type = FileType::regular;
  else if (S_ISDIR(st.st_mode))
    info.type = FileType::directory;
  else if (S_ISLNK(st.st_mode))
    info.type = FileType::symlink;
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  // Drops the file type bits: 0100644 becomes 0644. The set-id and sticky bits are kept.
  info.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  info.owner = static_cast<std::uint32_t>(st.st_uid);
  return info;
}

// `mode` counts only when the flags hold O_CREAT, and the process's umask may take further bits
// from it. An open interrupted by a signal is tried again.
Result<File> open_fd(const fs::path& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_os_error());
  return File(fd);
}

}  // namespace

Result<FileInfo> lstat_path(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(last_os_error());
  return info_from(st);
}

Result<fs::path> read_link(const fs::path& path) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(last_os_error());
    // readlink cuts a long target without saying so, so a full buffer is not trusted: a target of
    // exactly 256 bytes is read again with 512.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::optional<FileInfo>> lstat_if_present(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return info_from(st);
  // ENOTDIR means that a part of the path before the last is no folder, so nothing can exist under
  // the name.
  if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
  return std::unexpected(last_os_error());
}

Result<FileInfo> stat_path(const fs::path& path) {
  struct stat st {};
  // A link whose target is missing is an error here, while lstat_path would describe the link.
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_os_error());
  return info_from(st);
}

Result<std::int64_t> modified_unix_nanos(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(last_os_error());
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

Result<std::size_t> File::read_some(MutableByteView out) {
  for (;;) {
    ssize_t n = ::read(fd_, out.data(), out.size());
    // May be fewer bytes than asked before the end of the file. An empty `out` gives 0 too, so 0
    // marks the end only when there was room.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_os_error());
  }
}

// The system may take only part of the bytes: if 6 of 10 are written, the next round writes 4 from
// position 6. After an error, the earlier parts stay written.
Status File::write_all(ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::size_t> File::read_at(MutableByteView out, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    // The end of the file: the bytes read so far are the answer, possibly 0.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Status File::write_all_at(ByteView bytes, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Data and offset advance together by `done`, so a partial write goes on exactly where it
    // stopped.
    ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                         static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Status File::sync() {
  // This covers the file, not its name in the folder; sync_dir is for that.
  if (::fsync(fd_) != 0) return std::unexpected(last_os_error());
  return {};
}

Result<FileInfo> File::info() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::unexpected(last_os_error());
  return info_from(st);
}

Status File::truncate(std::uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return std::unexpected(last_os_error());
  return {};
}

Status File::set_mode(std::uint32_t mode) {
  if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) return std::unexpected(last_os_error());
  return {};
}

// The lock belongs to this opening of the file, so a second open of the same file is refused even
// within this process. A lock held elsewhere comes back as the system's error at once, with no
// wait.
Status File::try_lock_exclusive() {
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(last_os_error());
  return {};
}

void File::unlock() {
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

void File::close() {
  // The descriptor is set to -1 as it is closed, so closing again or destroying the object does
  // nothing. A second close could hit another file that had since been given the same number.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

Result<File> open_read_nofollow(const fs::path& path) {
  // O_NOCTTY keeps a terminal opened by this path from becoming the process's controlling
  // terminal.
  return open_fd(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
}

Result<File> create_new_owner_only(const fs::path& path) {
  // O_EXCL also refuses a dangling link under the name.
  File file = ZUB_TRY(open_fd(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0600));
  return file;
}

Result<std::optional<File>> create_new_owner_only_if_free(const fs::path& path) {
  int fd;
  do {
    // O_EXCL also refuses a dangling link under the name.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return std::optional<File>(File(fd));
  // The only error turned into an empty answer; errno is examined before any other call can change
  // it.
  if (errno == EEXIST) return std::optional<File>();
  return std::unexpected(last_os_error());
}

Result<File> open_or_create_owner_only(const fs::path& path) {
  File file = ZUB_TRY(open_fd(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
  // The type is asked of the open descriptor, so replacing the name meanwhile cannot change what
  // was checked.
  FileInfo info = ZUB_TRY(file.info());
  if (info.type != FileType::regular) return fail("not a regular file");
  return file;
}

Result<File> open_read_write_nofollow(const fs::path& path) {
  File file = ZUB_TRY(open_fd(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  FileInfo info = ZUB_TRY(file.info());
  if (info.type != FileType::regular) return fail("not a regular file");
  return file;
}

Status set_owner_only(const fs::path& path) {
  File file = ZUB_TRY(open_fd(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  FileInfo info = ZUB_TRY(file.info());
  // A file keeps its owner's execute bit and gains read and write: 0755 becomes 0700, 0444 becomes
  // 0600. Set-id and sticky bits go as well.
  mode_t mode = info.type == FileType::directory ? 0700 : ((info.mode & 0700) | 0600);
  return file.set_mode(mode);
}

Result<bool> make_dir_owner_only(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  // Whatever holds the name counts, a file or a link too; create_dirs_owner_only therefore looks
  // at what it is.
  if (errno == EEXIST) return false;
  return std::unexpected(last_os_error());
}

Status remove_empty_dir(const fs::path& path) {
  if (::rmdir(path.c_str()) != 0) return std::unexpected(last_os_error());
  return {};
}

// Walks down from the top: for a/b/c it makes a, then a/b, then a/b/c. Folders already there keep
// their permissions, and those made before a failure remain.
Status create_dirs_owner_only(const fs::path& path) {
  if (path.empty()) return {};
  fs::path partial;
  for (const fs::path& element : path) {
    partial /= element;
    // These elements name nothing to create, but they were already added to `partial`, so the path
    // stays right for the next one. A trailing slash yields the empty element.
    if (element.empty() || element == "/" || element == "." || element == "..") continue;
    bool created = ZUB_TRY(make_dir_owner_only(partial));
    if (!created) {
      // Follows links, so a link to a folder is accepted as a folder.
      FileInfo info = ZUB_TRY(stat_path(partial));
      if (info.type != FileType::directory) return std::unexpected(os_error(ENOTDIR));
    }
  }
  return {};
}

Status rename_replace(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_os_error());
  return {};
}

namespace {

// 0, or the system's error number.
int rename_no_replace_errno(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors may mean that the flag is not supported; others, EEXIST among them, are
  // the final answer.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link also refuses an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

Status rename_no_replace(const fs::path& from, const fs::path& to) {
  if (const int err = rename_no_replace_errno(from, to); err != 0) return std::unexpected(os_error(err));
  return {};
}

Result<bool> rename_if_free(const fs::path& from, const fs::path& to) {
  const int err = rename_no_replace_errno(from, to);
  if (err == 0) return true;
  // A taken name can be reported by either way of renaming, and both give EEXIST.
  if (err == EEXIST) return false;
  return std::unexpected(os_error(err));
}

Status remove_file(const fs::path& path) {
  // A link is removed itself, not its target.
  if (::unlink(path.c_str()) != 0) return std::unexpected(last_os_error());
  return {};
}

Status sync_dir(const fs::path& dir) {
  // The parent of a bare file name is an empty path, which stands for the current folder.
  const fs::path folder_path = dir.empty() ? fs::path(".") : dir;
  int fd;
  do {
    fd = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // A folder the owner may search but not read cannot be opened to be flushed: the same as a
  // file system that does not flush folders.
  if (fd < 0 && (errno == EACCES || errno == EPERM)) return {};
  if (fd < 0) return fail_with(last_os_error(), "sync folder {}", codec::quoted(folder_path.native()));
  // Owns the descriptor from here, so each return below closes it.
  File folder(fd);
  if (::fsync(fd) == 0) return {};
  // Saved at once, because building the message may change errno.
  const int err = errno;
  // Some file systems do not flush folders at all: that says nothing of the names in them.
  if (err == EINVAL || err == EOPNOTSUPP) return {};
  return fail_with(os_error(err), "sync folder {}", codec::quoted(folder_path.native()));
}

Result<std::vector<std::string>> list_dir_names(const fs::path& dir) {
  DIR* handle = ::opendir(dir.empty() ? "." : dir.c_str());
  if (handle == nullptr) return std::unexpected(last_os_error());
  std::vector<std::string> names;
  for (;;) {
    // readdir gives null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    struct dirent* entry = ::readdir(handle);
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Kept before closedir, which may set errno itself.
  int err = errno;
  ::closedir(handle);
  if (err != 0) return std::unexpected(os_error(err));
  return names;
}

bool path_names_file(const fs::path& path, const File& file) {
  auto on_disk = lstat_path(path);
  auto held = file.info();
  // False also when either lookup fails. A link at the path is not followed and so never matches,
  // but another hard link to the held file does.
  return on_disk && held && on_disk->type == FileType::regular && same_file(*on_disk, *held);
}

}  // namespace zub::platform
