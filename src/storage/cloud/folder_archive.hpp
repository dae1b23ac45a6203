#pragma once
// The folder archive "ZUBDIR01": the flat byte format every upload is packed into before it is
// sealed. Little-endian, no padding, no trailer:
//   "ZUBDIR01" | name_len u16 | name | count u32 | count x entry
//   entry: path_len u16 | data_len u64 | sha256 (32) | path | data
// Built and read whole in memory; every path is checked when read, before anything is written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::storage {

namespace fs = std::filesystem;

inline constexpr std::size_t kArchiveMaxFiles = 2048;
inline constexpr std::size_t kArchiveMaxFolderEntries = 2048;
inline constexpr std::uint64_t kFolderMaxBytes = 50331648;  // 48 MiB: folder walk and decoder
inline constexpr std::uint64_t kUploadMaxBytes = 67108864;  // 64 MiB: multi-file upload
inline constexpr std::string_view kFolderArchiveMagic = "ZUBDIR01";

struct FolderArchiveEntry {
  std::string path;        // relative, parts joined by "/"
  std::string sha256_hex;  // of data, lower-case
  Bytes data;
};

struct FolderArchive {
  std::string name;
  std::vector<FolderArchiveEntry> entries;
  std::uint64_t total_size = 0;
};

// A decoded archive whose file bytes stay in the buffer it was read from.
struct FolderArchiveEntryView {
  std::string path;
  std::string sha256_hex;
  ByteView data;
};
struct FolderArchiveView {
  std::string name;
  std::vector<FolderArchiveEntryView> entries;
  std::uint64_t total_size = 0;
};

struct ExtractedFolder {
  std::size_t file_count = 0;
  std::uint64_t total_size = 0;
  fs::path folder;
};

// Walks `folder` (below `root`) depth-first in byte order of the names, appending every file.
Status folder_archive_walk(const fs::path& root, const fs::path& folder,
                           std::vector<FolderArchiveEntry>& entries, std::uint64_t& total);
// The archive of one folder and everything below it.
Result<FolderArchive> folder_archive_from_folder(const fs::path& path);
// One folder path, or any number of file paths (named "zub-upload").
Result<FolderArchive> cloud_upload_gather(const std::vector<fs::path>& paths);

// Appends the encoded archive to `out` (so a caller can place it inside a larger buffer).
Status folder_archive_encode_into(const FolderArchive& archive, Bytes& out);
Result<Bytes> folder_archive_encode(const FolderArchive& archive);
// As folder_archive_encode_into, releasing each file's bytes once they are copied, so a large
// upload is never held twice.
Status folder_archive_encode_consume(FolderArchive&& archive, Bytes& out);
// The number of bytes the encoder writes for `archive`.
std::uint64_t folder_archive_encoded_size(const FolderArchive& archive);
// None when the bytes do not start with the magic (each caller decides what that means).
Result<std::optional<FolderArchive>> folder_archive_decode(ByteView bytes);
// The same checks, without copying the file bytes out of `bytes`.
Result<std::optional<FolderArchiveView>> folder_archive_decode_view(ByteView bytes);

// "unsafe archive path: {}" for paths that could leave the target folder, "unsafe archive path
// {}: file name {} refused: ..." for a folder or file name that is not taken as it came
// (secure_fs::check_arriving_name); the path is shown as secure_fs::shown_name shows it. The
// decoder and the extraction also refuse an archive that holds a name twice ("archive holds the
// name {} twice") or one name as a file and as a folder, and the decoder names text that is not
// UTF-8 ("invalid utf-8 in archive: path {}: ...").
Status archive_path_check(std::string_view path);

Result<ExtractedFolder> folder_archive_extract_to(const FolderArchive& archive,
                                                  const fs::path& folder);
Result<ExtractedFolder> folder_archive_extract_view_to(const FolderArchiveView& archive,
                                                       const fs::path& folder);
Result<ExtractedFolder> folder_archive_extract_named(const FolderArchive& archive,
                                                     std::string_view name);

}  // namespace zub::storage
