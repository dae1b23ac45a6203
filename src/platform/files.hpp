#pragma once
// File primitives: link-refusing opens, owner-only creation, renames, folder sync and whole-file
// locks. Everything the client creates is owner-only from the first moment (files 0600, folders
// 0700), so secret bytes never sit in a file others may read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::platform {

namespace fs = std::filesystem;

enum class FileType { regular, directory, symlink, other };

struct FileInfo {
  FileType type = FileType::other;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t mode = 0;  // permission bits only
  std::uint32_t owner = 0;  // the owning user's id
};

inline bool same_file(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

// Attributes of the path itself (a link is reported as a link, not followed).
Result<FileInfo> lstat_path(const fs::path& path);
// As lstat_path, but nothing under the name is an answer, not an error: none when the name or a
// folder of the path does not exist (or a part of it is no folder). Any other failure (no right to
// look, a loop of links, an input/output error) says nothing of whether the file is there.
Result<std::optional<FileInfo>> lstat_if_present(const fs::path& path);
// Attributes of what the path names, following links.
Result<FileInfo> stat_path(const fs::path& path);
// What a link holds, as written in it (relative to the link's folder when not absolute).
Result<fs::path> read_link(const fs::path& path);
// The last modification time of the path itself (a link not followed), in nanoseconds since 1970.
Result<std::int64_t> modified_unix_nanos(const fs::path& path);

// An open file; move-only, closed when destroyed. Errors carry the system's text only; callers
// add the path.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~File() { close(); }

  bool is_open() const { return fd_ >= 0; }
  // Reads up to out.size() bytes; 0 means the end of the file.
  Result<std::size_t> read_some(MutableByteView out);
  Status write_all(ByteView bytes);
  // Positional forms: they neither use nor move the file position. read_at gives fewer bytes
  // than asked only at the end of the file.
  Result<std::size_t> read_at(MutableByteView out, std::uint64_t offset);
  Status write_all_at(ByteView bytes, std::uint64_t offset);
  // Flushes the file's data to the disk.
  Status sync();
  Result<FileInfo> info() const;
  Status truncate(std::uint64_t size);
  // Sets the permission bits.
  Status set_mode(std::uint32_t mode);
  // Exclusive lock over the whole file that fails at once when another holder has it.
  Status try_lock_exclusive();
  void unlock();
  void close();

 private:
  int fd_ = -1;
};

// Opens an existing file for reading without following a link in the last element; opening a
// FIFO or device does not block (the caller refuses anything that is not a regular file).
Result<File> open_read_nofollow(const fs::path& path);
// Creates a new file for writing, owner-only (0600), failing when anything exists under the name
// (a link included).
Result<File> create_new_owner_only(const fs::path& path);
// As create_new_owner_only, but a name already taken is an answer, not an error: none is given
// then (the system said the name exists), and nothing was created.
Result<std::optional<File>> create_new_owner_only_if_free(const fs::path& path);
// Opens a file for reading and writing, creating it owner-only when missing, without truncating it
// and without following a link in the last element. Refuses anything but a regular file.
Result<File> open_or_create_owner_only(const fs::path& path);

// Opens an existing regular file for reading and writing, without following a link in the last
// element and without creating or truncating it.
Result<File> open_read_write_nofollow(const fs::path& path);
// Takes away every group and other permission of an existing file or folder (a link is refused,
// not followed); the owner keeps read and write (and search on folders, execute where it was).
Status set_owner_only(const fs::path& path);

// Creates one folder, owner-only (0700). Gives false when something already exists there.
Result<bool> make_dir_owner_only(const fs::path& path);
// Removes a folder that is empty (fails with the system's reason otherwise).
Status remove_empty_dir(const fs::path& path);
// Creates the folder and every missing folder above it, owner-only.
Status create_dirs_owner_only(const fs::path& path);
// Renames `from` to `to`, atomically replacing whatever `to` names (a link itself, not its target).
Status rename_replace(const fs::path& from, const fs::path& to);
// Renames `from` to `to` only when nothing exists under `to` (one atomic step, so a file that
// appears meanwhile is never replaced); fails with the system's "File exists" otherwise.
Status rename_no_replace(const fs::path& from, const fs::path& to);
// As rename_no_replace, but a taken name is an answer: false (the system said the name exists),
// and nothing was renamed.
Result<bool> rename_if_free(const fs::path& from, const fs::path& to);
Status remove_file(const fs::path& path);
// Flushes a folder's entries (a rename in it) to the disk. A file system that does not flush
// folders, or a folder that cannot be opened for want of the right to read it, is no failure;
// any other error is ("sync folder {}" around the system's reason): the names placed in it may
// not survive a power loss, which the caller tells the user, naming what it placed.
[[nodiscard]] Status sync_dir(const fs::path& dir);
// The names in a folder (without "." and ".."), in no particular order.
Result<std::vector<std::string>> list_dir_names(const fs::path& dir);
// True when `path` (not following a link) still names the same file as the open one; used to
// re-check a held lock file that someone may have deleted or replaced.
bool path_names_file(const fs::path& path, const File& file);

}  // namespace zub::platform
