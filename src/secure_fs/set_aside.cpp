/*
 * Moves a state file that could not be read to a time-stamped name in the same folder, then hands
 * the old and new paths to one process-wide callback. The callback is looked up only after a
 * rename succeeds, so it must be registered before then to hear of it.
 */
#include "secure_fs/set_aside.hpp"

#include <atomic>
#include <string>

#include "core/time_format.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::secure_fs {

namespace set_aside_detail {
std::atomic<SetAsideNotice> notice{nullptr};
}  // namespace set_aside_detail

void set_set_aside_notice(SetAsideNotice notice) { set_aside_detail::notice.store(notice); }

Result<std::filesystem::path> set_aside_unreadable(const std::filesystem::path& path) {
  // The rename writes in the folder that holds the file: it must be the user's own.
  ZUB_TRY(refuse_foreign_folder(path.parent_path()));
  const std::string stamp =
      format_civil(civil_from_unix(platform::wall_clock_now().secs), "%Y%m%d-%H%M%S");
  const std::string base = path.filename().string() + ".unreadable-" + stamp;
  for (int n = 1; n <= 100; ++n) {
    // The first try has the bare stamp, the second ends in "-2", the last in "-100".
    const std::filesystem::path aside =
        path.parent_path() / (n > 1 ? base + "-" + std::to_string(n) : base);
    auto renamed = platform::rename_if_free(path, aside);
    if (!renamed)
      return fail_with(std::move(renamed).error(), "set aside {} -> {}", quoted_path(path),
                       quoted_path(aside));
    // False means the name is taken, so the next number is tried; a system error has already ended
    // the loop above.
    if (!*renamed) continue;
    if (auto notice = set_aside_detail::notice.load()) notice(path, aside);
    return aside;
  }
  return fail("no free name to set {} aside", quoted_path(path));
}

}  // namespace zub::secure_fs
