#pragma once
// Reading user-chosen files: never through a link, only regular files, the opened file checked
// against what was looked at before opening, and never more than a caller-chosen cap in memory.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "platform/files.hpp"

namespace zub::secure_fs {

namespace fs = std::filesystem;

// Reads up to out.size() bytes into `out`; 0 means the end of the stream.
using ByteReader = std::function<Result<std::size_t>(MutableByteView out)>;

// Reads a stream to its end in blocks of at most 8192 bytes. Fails with "input too large: {} > {}"
// (the total with the block that crossed the cap, the cap) before holding more than the cap; a
// read error is returned as it is. `expected_size` (when known) reserves room up front, so a large
// read is not copied as it grows; it is only a hint.
Result<Bytes> read_all_capped(const ByteReader& reader, std::uint64_t cap, std::uint64_t expected_size = 0);

// A user-chosen regular file opened for reading in pieces (a file larger than memory): the checks
// of read_file_capped without the cap. `size` is the size the opened file had.
struct OpenedFile {
  platform::File file;
  std::uint64_t size = 0;
};
Result<OpenedFile> open_regular_file(const fs::path& path);

// The whole file, at most `cap` bytes (a file of exactly cap bytes is fine). Errors: "lstat {}",
// "refusing symlink path: {}", "path is not a regular file: {}", "file too large: {} > {}"
// (checked before opening), "open {}", "stat opened {}", "file changed while opening: {}",
// "input too large: {} > {}".
Result<Bytes> read_file_capped(const fs::path& path, std::uint64_t cap);

// As read_file_capped, and the bytes must be valid UTF-8: "read utf-8 {}" around the fault.
Result<std::string> read_text_capped(const fs::path& path, std::uint64_t cap);

}  // namespace zub::secure_fs
