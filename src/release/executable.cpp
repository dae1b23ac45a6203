/*
 * Hashes a file in blocks of up to 64 KiB and keeps the running executable's digest for the life
 * of the process. current_exe_sha256 finds the path and passes it to file_sha256, which also
 * writes the marker text from the digest, path, size and modification time. The cached value and
 * its mutex are shared by all callers.
 */
#include "release/executable.hpp"

#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "codec/hex.hpp"
#include "crypto/sha2.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace zub::release {

namespace {

// Gives 0 when the time cannot be read or lies before 1970, so a missing time does not fail the
// digest. file_clock may count from another epoch, hence to_sys.
std::uint64_t modified_ms(const std::filesystem::path& path) {
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(path, ec);
  if (ec) return 0;
  const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

Result<ExeDigest> file_sha256(const std::filesystem::path& path) {
  const std::string shown = platform::path_text(path);
  Result<platform::FileInfo> info = platform::stat_path(path);
  if (!info) return fail_with(std::move(info).error(), "read metadata: {}", shown);
  auto read_error = [&](Error cause) {
    return fail_with(std::move(cause), "read current executable: {}", shown);
  };
  if (info->type != platform::FileType::regular)
    return read_error(Error(fmt::format("path is not a regular file: {}", shown)));
  Result<platform::File> file = platform::open_read_nofollow(path);
  if (!file) return read_error(std::move(file).error());
  crypto::Sha256 hash;
  std::array<std::uint8_t, 64 * 1024> block{};
  std::uint64_t total = 0;
  for (;;) {
    Result<std::size_t> got = file->read_some(block);
    if (!got) return read_error(std::move(got).error());
    if (*got == 0) break;
    total += *got;
    // Counts the bytes really read, not the size from stat_path, so a file that grows meanwhile is
    // still stopped; exactly 1 GiB passes, one byte more fails.
    if (total > kExecutableCap)
      return read_error(Error(fmt::format("input too large: {} > {}", total, kExecutableCap)));
    hash.update(ByteView(block.data(), *got));
  }
  const crypto::Sha256Digest digest = hash.finish();
  ExeDigest out;
  out.sha256 = codec::hex_encode(ByteView(digest.data(), digest.size()));
  out.path = path;
  out.size = total;
  out.marker = fmt::format("version=2\nsha256={}\npath={}\nsize={}\nmodified_ms={}\n", out.sha256,
                           shown, total, modified_ms(path));
  return out;
}

Result<ExeDigest> current_exe_sha256() {
  // The release check and the manifest check both need this digest, and the executable is
  // megabytes: it is read once per run. A run that failed to read it tries again next time.
  static std::mutex guard;
  static std::optional<ExeDigest> cached;
  // Held during the hashing too, so a second thread waits and, if the first succeeded, takes the
  // cached digest instead of reading the file again.
  const std::lock_guard<std::mutex> lock(guard);
  if (cached) return *cached;
  Result<std::filesystem::path> path = platform::executable_path();
  if (!path) return fail_with(std::move(path).error(), "current executable path");
  ExeDigest digest = ZUB_TRY(file_sha256(*path));
  cached = digest;
  return digest;
}

}  // namespace zub::release
