#include "secure_fs/state_modes.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/paths.hpp"
#include "secure_fs/data_dir.hpp"

namespace zub::secure_fs {
namespace {

constexpr std::uint32_t kGroupAndOthers = 077;

std::atomic<NarrowedNotice> g_notice{nullptr};
std::mutex g_told_mutex;
std::set<fs::path> g_told;

void tell_once(const fs::path& path) {
  NarrowedNotice notice = g_notice.load();
  if (notice == nullptr) return;
  {
    std::lock_guard lock(g_told_mutex);
    if (!g_told.insert(path.lexically_normal()).second) return;
  }
  notice(path);
}

fs::path without_trailing_separator(fs::path path) {
  path = path.lexically_normal();
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// The folders from `root` down to the folder of `target` (root first), or none when `target`
// is not below `root`.
std::optional<std::vector<fs::path>> folders_down_to(const fs::path& root, const fs::path& target) {
  const fs::path base = without_trailing_separator(root);
  const fs::path full = target.lexically_normal();
  auto at = full.begin();
  for (const fs::path& element : base) {
    if (at == full.end() || *at != element) return std::nullopt;
    ++at;
  }
  if (at == full.end()) return std::nullopt;  // the root itself is no file inside it
  std::vector<fs::path> folders{base};
  fs::path partial = base;
  for (auto last = std::prev(full.end()); at != last; ++at) {
    if (at->empty() || *at == "." || *at == "..") return std::nullopt;
    partial /= *at;
    folders.push_back(partial);
  }
  return folders;
}

// The folder to narrow for the root: the data folder given through a link is the folder the
// link names (refuse_shared_folder has judged the links on the way); any other link is left
// alone, as every link below the root is.
fs::path root_folder(const fs::path& root) {
  if (root != without_trailing_separator(data_dir())) return root;
  auto info = platform::lstat_path(root);
  if (!info || info->type != platform::FileType::symlink) return root;
  auto named = platform::canonical_path(root);
  return named ? *named : root;
}

}  // namespace

void set_narrowed_notice(NarrowedNotice notice) { g_notice.store(notice); }

bool narrow_found_mode(const fs::path& path) {
  auto info = platform::lstat_path(path);
  if (!info || info->type == platform::FileType::symlink) return false;
  if ((info->mode & kGroupAndOthers) == 0) return false;
  // Another user's file or folder is theirs to keep open, even where the system would let this
  // user change it.
  if (info->owner != platform::user_id()) return false;
  // One whose content cannot be looked at may hold another user's file as well: left as it is.
  if (info->type == platform::FileType::directory) {
    auto others = held_by_others(path);
    if (!others || *others) return false;
  }
  if (!platform::set_owner_only(path)) return false;
  tell_once(path);
  return true;
}

Result<std::optional<fs::path>> held_by_others(const fs::path& folder) {
  const std::vector<std::string> names = ZUB_TRY(platform::list_dir_names(folder));
  for (const std::string& name : names) {
    // One gone since the listing holds nothing of anybody's.
    auto info = ZUB_TRY(platform::lstat_if_present(folder / name));
    if (info && info->owner != platform::user_id()) return folder / name;
  }
  return std::nullopt;
}

void narrow_state_path(const fs::path& root, const fs::path& target) {
  auto folders = folders_down_to(root, target);
  if (!folders) return;
  (void)narrow_found_mode(root_folder(folders->front()));
  for (std::size_t i = 1; i < folders->size(); ++i) (void)narrow_found_mode((*folders)[i]);
  (void)narrow_found_mode(target);
}

void narrow_state_target(const fs::path& target) {
  for (const fs::path& root :
       {data_dir(), data_subdir(kVaultDirVar, "vault"), data_subdir(kProfileDirVar, "profile")}) {
    if (folders_down_to(root, target)) {
      narrow_state_path(root, target);
      return;
    }
  }
}

}  // namespace zub::secure_fs
