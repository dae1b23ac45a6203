/*
 * Reads the whole file into memory before trying any backup name, so a file that fails the capped
 * read leaves no copy behind.
 */
#include "secure_fs/backup.hpp"

#include <string>

#include "core/time_format.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::secure_fs {

Result<std::optional<std::filesystem::path>> backup_beside(const std::filesystem::path& path,
                                                           std::uint64_t max_bytes) {
  if (!platform::lstat_path(path)) return std::optional<std::filesystem::path>();
  const Bytes old = ZUB_TRY(read_file_capped(path, max_bytes));
  const std::string stamp =
      format_civil(civil_from_unix(platform::wall_clock_now().secs), "%Y%m%d-%H%M%S");
  const std::string base = path.filename().string() + ".bak-" + stamp;
  // The first try has no suffix and the second ends in "-2"; with both taken the third ends in
  // "-3", up to "-100".
  for (int n = 1; n <= 100; ++n) {
    const std::string name = n > 1 ? base + "-" + std::to_string(n) : base;
    const std::filesystem::path target = path.parent_path() / name;
    if (platform::lstat_path(target)) continue;
    // A failed write ends the call here; only a name seen as taken moves on to the next number.
    ZUB_TRY(write_new_owner_only(target, old));
    return std::optional<std::filesystem::path>(target);
  }
  return fail("no free backup name beside {}", platform::path_text(path));
}

}  // namespace zub::secure_fs
