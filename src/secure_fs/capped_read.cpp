/*
 * Path reads go through one checked open, which looks at the path, opens it and compares the two
 * results, then hand the open file to a block loop that counts bytes against the cap. The text
 * read adds a UTF-8 check on top. The loop also takes any other byte source through its reader
 * callback.
 */
#include "secure_fs/capped_read.hpp"

#include <algorithm>
#include <array>

#include "codec/text.hpp"
#include "core/utf8.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::secure_fs {
namespace {

using platform::FileType;
using platform::path_text;

constexpr std::size_t kBlockSize = 8192;

// The block buffer may have held secret bytes (key files pass through here).
struct WipedBlock {
  std::array<std::uint8_t, kBlockSize> bytes{};
  ~WipedBlock() { secure_wipe(bytes); }
};

}  // namespace

Result<Bytes> read_all_capped(const ByteReader& reader, std::uint64_t cap, std::uint64_t expected_size) {
  WipedBlock block;
  Bytes out;
  // Bounded by the cap, so an overlarge hint cannot reserve more than the read may return.
  out.reserve(static_cast<std::size_t>(std::min(expected_size, cap)));
  for (;;) {
    std::size_t n = ZUB_TRY(reader(block.bytes));
    if (n == 0) return out;
    const std::uint64_t total = out.size() + n;
    // Tested before the append: with a cap of 10000, two full blocks make 16384, so the second is
    // refused while `out` still holds 8192.
    if (total > cap) return fail("input too large: {} > {}", total, cap);
    out.insert(out.end(), block.bytes.begin(), block.bytes.begin() + n);
  }
}

namespace {

Result<OpenedFile> capped_open_checked(const fs::path& path, std::uint64_t cap) {
  const std::string shown = quoted_path(path);
  platform::FileInfo before = ZUB_TRY_CTX(platform::lstat_path(path), "lstat {}", shown);
  if (before.type == FileType::symlink) return fail("refusing symlink path: {}", shown);
  // Refused before opening, so a FIFO or device can never block or feed the read.
  if (before.type != FileType::regular) return fail("path is not a regular file: {}", shown);
  if (before.size > cap) return fail("file too large: {} > {}", before.size, cap);

  // O_NOFOLLOW closes the window between the look above and the open.
  platform::File file = ZUB_TRY_CTX(platform::open_read_nofollow(path), "open {}", shown);
  platform::FileInfo opened = ZUB_TRY_CTX(file.info(), "stat opened {}", shown);
  if (opened.type != FileType::regular) return fail("path is not a regular file: {}", shown);
  // Catches a path that came to name another file, or a file that was resized, between the look
  // and the open.
  if (!platform::same_file(before, opened) || opened.size != before.size)
    return fail("file changed while opening: {}", shown);
  return OpenedFile{std::move(file), opened.size};
}

}  // namespace

Result<OpenedFile> open_regular_file(const fs::path& path) {
  // No 64-bit size exceeds this cap, so the size check always passes.
  return capped_open_checked(path, UINT64_MAX);
}

Result<Bytes> read_file_capped(const fs::path& path, std::uint64_t cap) {
  OpenedFile opened = ZUB_TRY(capped_open_checked(path, cap));
  // The cap is enforced again while reading, since the file may grow after its size was checked.
  return read_all_capped([&](MutableByteView out) { return opened.file.read_some(out); }, cap,
                         opened.size);
}

Result<std::string> read_text_capped(const fs::path& path, std::uint64_t cap) {
  Bytes bytes = ZUB_TRY(read_file_capped(path, cap));
  std::string text(as_text(bytes));
  // Checked on the joined bytes, so a character split between two blocks is not a fault.
  if (auto fault = utf8_fault(text))
    return fail_with(Error(describe_utf8_fault(*fault)), "read utf-8 {}", path_text(path));
  return text;
}

}  // namespace zub::secure_fs
