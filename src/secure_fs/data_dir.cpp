#include "secure_fs/data_dir.hpp"

#include <algorithm>
#include <vector>

#include "codec/text.hpp"
#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/paths.hpp"
#include "secure_fs/env.hpp"
#include "secure_fs/ui_lang.hpp"

namespace zub::secure_fs {
namespace {

constexpr UiText kSharedDataDir{
    "the data folder {} is shared with other users (another user owns it, or others may write "
    "into it): set ZUB_DATA_DIR to a folder of your own",
    "папка данных {} общая с другими пользователями (она чужая, или в неё могут писать другие): "
    "укажите в ZUB_DATA_DIR папку, которая только ваша"};

constexpr UiText kPlantedLink{
    "the data folder {} is a link another user may have made or may change (the link, or the "
    "folder {} it lies in, is another user's, or others may write into that folder): set "
    "ZUB_DATA_DIR to a folder of your own",
    "папка данных {} — ссылка, которую мог сделать или подменить другой пользователь (ссылка или "
    "папка {}, где она лежит, чужая, или в эту папку могут писать другие): укажите в ZUB_DATA_DIR "
    "папку, которая только ваша"};

constexpr std::uint32_t kSticky = 01000;
constexpr std::uint32_t kGroupOrOthersWrite = 022;
constexpr std::uint32_t kSystemOwner = 0;
// Links followed at most, as the system does.
constexpr int kMaxLinks = 40;

// A folder where others may add, remove or change names: one others may write into (the sticky
// bit keeps no one from adding a name of their own), or another user's but the system's.
bool others_may_name_in(const platform::FileInfo& folder) {
  return (folder.owner != platform::user_id() && folder.owner != kSystemOwner) ||
         (folder.mode & (kSticky | kGroupOrOthersWrite)) != 0;
}

// The non-empty elements of a resolved path ("/a/b/" and "/a/b" give the same list).
std::vector<fs::path> elements(const fs::path& path) {
  std::vector<fs::path> out;
  for (const fs::path& e : path)
    if (!e.empty()) out.push_back(e);
  return out;
}

}  // namespace

bool portable_strict_mode() { return env_switch_on(kPortableStrictVar); }

fs::path data_dir() {
  if (auto explicit_dir = env_path(kDataDirVar)) return *explicit_dir;
  if (portable_strict_mode()) {
    if (auto exe = platform::executable_path(); exe && exe->has_parent_path())
      return exe->parent_path() / "data";
  }
  fs::path base = platform::local_app_data_dir().value_or(fs::path("."));
  return base / "zub";
}

Status make_data_dir() { return platform::create_dirs_owner_only(data_dir()); }

Status refuse_shared_data_dir() {
  const fs::path dir = data_dir();
  // A link is followed: the folder it names is the data folder, the one that would be narrowed.
  // Each link on the way is the user's only where no one else can have put it there or change
  // it: one in a folder such as /tmp could send the data, and the narrowing, anywhere.
  // A link that cannot be judged (its folder unreadable, its target unreadable, a chain too long)
  // is refused as one another user may have made.
  fs::path at = dir;
  for (int hop = 0;; ++hop) {
    auto link = platform::lstat_path(at);
    if (!link || link->type != platform::FileType::symlink) break;
    const fs::path folder = at.has_parent_path() ? at.parent_path() : fs::path(".");
    const auto refused = [&] {
      return fail("{}", fmt::format(fmt::runtime(kPlantedLink.now()), platform::path_text(dir),
                                    platform::path_text(folder)));
    };
    auto around = platform::stat_path(folder);
    if (hop >= kMaxLinks || !around) return refused();
    if ((link->owner != platform::user_id() && link->owner != kSystemOwner) || others_may_name_in(*around))
      return refused();
    auto next = platform::read_link(at);
    if (!next) return refused();
    at = next->is_absolute() ? *next : folder / *next;
  }
  auto info = platform::stat_path(dir);
  if (!info || info->type != platform::FileType::directory) return {};
  // Whatever it holds now, a folder another user owns or others may write into is theirs too:
  // narrowing it would lock them out of their own files, or take a folder such as /tmp.
  const bool shared = info->owner != platform::user_id() ||
                      (info->mode & (kSticky | kGroupOrOthersWrite)) != 0;
  if (!shared) return {};
  return fail("{}", fmt::format(fmt::runtime(kSharedDataDir.now()), platform::path_text(dir)));
}

fs::path data_subdir(std::string_view override_var, std::string_view default_name) {
  fs::path base = data_dir();
  auto override_dir = env_path(override_var);
  if (!override_dir) return base / default_name;
  if (!portable_strict_mode()) return *override_dir;
  if (path_within(*override_dir, base)) return *override_dir;
  return base / default_name;
}

bool path_within(const fs::path& candidate, const fs::path& base) {
  auto resolved_candidate = platform::resolve_path(candidate);
  auto resolved_base = platform::resolve_path(base);
  if (!resolved_candidate || !resolved_base) return false;
  auto inner = elements(*resolved_candidate);
  auto outer = elements(*resolved_base);
  return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

std::string normalize_path_text(const fs::path& path) {
  std::string text = platform::path_text(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return codec::to_ascii_lower(text);
}

}  // namespace zub::secure_fs
