/*
 * Asks the folder rule before a sweep enters a folder, and keeps one mutex-guarded set of refusals
 * for the process, shared by both functions, so a refusal told through either is not noted again.
 */
#include "secure_fs/swept_folder.hpp"

#include <mutex>
#include <set>

#include <fmt/format.h>

#include "secure_fs/data_dir.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_fs/ui_lang.hpp"

namespace zub::secure_fs {
namespace swept_folder_detail {

constexpr UiText kSweptFolderLeft{"what runs cut short left in {} is left as it is: {}",
                                  "оставленное прерванными запусками в {} остаётся как есть: {}"};

// The refusals told in this run: two folders left for one link or one folder are told once.
std::mutex g_told_mutex;
std::set<std::string> g_told;

// The rendered text is the key, so the same folder refused for another reason is told again.
bool first_told(const Error& refusal) {
  std::lock_guard lock(g_told_mutex);
  return g_told.insert(refusal.render()).second;
}

}  // namespace swept_folder_detail

namespace sfd = swept_folder_detail;

bool sweep_may_enter(const fs::path& folder, std::vector<std::string>& notes) {
  Status refused = refuse_foreign_folder(folder);
  if (refused) return true;
  if (sfd::first_told(refused.error()))
    notes.push_back(
        fmt::format(fmt::runtime(sfd::kSweptFolderLeft.now()), quoted_path(folder), refused.error().render()));
  return false;
}

Status sweep_refusal(const fs::path& folder) {
  Status refused = refuse_foreign_folder(folder);
  // Marked though the result is unused: a later sweep_may_enter meeting the same refusal then adds
  // no note.
  if (!refused) (void)sfd::first_told(refused.error());
  return refused;
}

}  // namespace zub::secure_fs
