#include "secure_fs/data_dir.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include "codec/text.hpp"
#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/paths.hpp"
#include "secure_fs/env.hpp"
#include "secure_fs/shown_path.hpp"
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

constexpr UiText kLinkOnTheWay{
    "the data folder {} is reached through a link {} another user may have made or may change (the "
    "link, or the folder it lies in, is another user's, or others may write into that folder): set "
    "ZUB_DATA_DIR to a folder of your own",
    "путь к папке данных {} идёт через ссылку {}, которую мог сделать или подменить другой "
    "пользователь (ссылка или папка, где она лежит, чужая, или в эту папку могут писать другие): "
    "укажите в ZUB_DATA_DIR папку, которая только ваша"};

constexpr UiText kSharedOnTheWay{
    "the data folder {} lies in the folder {}, which another user owns or others may write into: "
    "set ZUB_DATA_DIR to a folder of your own",
    "папка данных {} лежит в папке {}, которая чужая или в которую могут писать другие: укажите в "
    "ZUB_DATA_DIR папку, которая только ваша"};

constexpr UiText kLinkLoop{
    "the data folder {} cannot be reached: its links make a loop (the link {} comes round again): "
    "set ZUB_DATA_DIR to a folder",
    "папка данных {} недостижима: её ссылки образуют петлю (ссылка {} встречается снова): укажите "
    "в ZUB_DATA_DIR папку"};

constexpr UiText kLinkChain{
    "the data folder {} cannot be reached: its links make a chain longer than the system follows "
    "(at the link {}): set ZUB_DATA_DIR to a folder",
    "папка данных {} недостижима: её ссылки образуют цепочку длиннее, чем проходит система (на "
    "ссылке {}): укажите в ZUB_DATA_DIR папку"};

constexpr UiText kForeignFolder{
    "{} is another user's, or a link, where the client keeps its own files: it is neither followed "
    "nor changed; remove it, or set ZUB_DATA_DIR to a folder of your own",
    "{} — чужая папка или ссылка там, где клиент хранит свои файлы: по ней не переходят и её не "
    "меняют; удалите её или укажите в ZUB_DATA_DIR папку, которая только ваша"};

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

// A folder on the way to the data folder that only the user or the system can change: theirs,
// and open to no one else's writing, as a login daemon asks of the folders above a user's keys;
// but for a sticky folder such as /tmp, where others may add names and take or replace none of
// another's, so the next step (judged in turn) stays the user's or the system's.
bool kept_by_its_owner(const platform::FileInfo& folder) {
  if (folder.owner != platform::user_id() && folder.owner != kSystemOwner) return false;
  return (folder.mode & kGroupOrOthersWrite) == 0 || (folder.mode & kSticky) != 0;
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
  auto absolute = platform::absolute_path(dir);
  if (!absolute) return {};
  const auto said = [&](const UiText& text, const fs::path& where) {
    return fail("{}", fmt::format(fmt::runtime(text.now()), quoted_path(dir), quoted_path(where)));
  };
  // The path is walked one element at a time, as the system would, each link followed by hand:
  // every folder looked into on the way, and every link met, must be such that no one but the
  // user (or the system) can have chosen where the walk goes next. Otherwise whoever could has
  // chosen the data folder, and the narrowing below would change a folder of their choice.
  std::vector<fs::path> ahead = elements(*absolute);
  std::reverse(ahead.begin(), ahead.end());
  fs::path at = absolute->root_path();
  auto at_info = platform::lstat_path(at);
  if (!at_info) return {};
  std::set<fs::path> links_met;
  bool repeated = false;
  int followed = 0;
  bool own_link = false;  // the first link met is the data folder's own last element
  while (!ahead.empty()) {
    const fs::path name = ahead.back();
    ahead.pop_back();
    if (name == "." || name == absolute->root_path() || name == absolute->root_directory()) continue;
    if (name == "..") {
      // `at` holds no link: its parent is the folder ".." names.
      at = at.parent_path();
      at_info = platform::lstat_path(at);
      if (!at_info) return {};
      continue;
    }
    const fs::path next = at / name;
    auto found = platform::lstat_if_present(next);
    // What cannot be looked at is left to the writes that follow, which fail with the system's
    // reason; what is missing is made owner-only by them, in a folder judged as any other.
    if (!found) break;
    if (*found && (*found)->type == platform::FileType::symlink) {
      if (followed == 0) own_link = ahead.empty();
      const UiText& planted = own_link ? kPlantedLink : kLinkOnTheWay;
      if (((*found)->owner != platform::user_id() && (*found)->owner != kSystemOwner) ||
          others_may_name_in(*at_info))
        return said(planted, own_link ? at : next);
      // Refused where the system would give up: as a loop when a link came round again.
      repeated = !links_met.insert(next).second || repeated;
      if (++followed > kMaxLinks) return said(repeated ? kLinkLoop : kLinkChain, next);
      auto held = platform::read_link(next);
      if (!held) return said(planted, own_link ? at : next);
      const std::vector<fs::path> more = elements(*held);
      ahead.insert(ahead.end(), more.rbegin(), more.rend());
      if (held->is_absolute()) {
        at = held->root_path();
        at_info = platform::lstat_path(at);
        if (!at_info) return {};
      }
      continue;
    }
    if (!kept_by_its_owner(*at_info)) return said(kSharedOnTheWay, at);
    if (!*found || (*found)->type != platform::FileType::directory) break;
    at = next;
    at_info = **found;
  }
  auto info = platform::stat_path(dir);
  if (!info || info->type != platform::FileType::directory) return {};
  // Whatever it holds now, a folder another user owns or others may write into is theirs too:
  // narrowing it would lock them out of their own files, or take a folder such as /tmp.
  const bool shared = info->owner != platform::user_id() ||
                      (info->mode & (kSticky | kGroupOrOthersWrite)) != 0;
  if (!shared) return {};
  return fail("{}", fmt::format(fmt::runtime(kSharedDataDir.now()), quoted_path(dir)));
}

Status refuse_foreign_folder(const fs::path& folder) {
  auto info = platform::lstat_path(folder);
  if (!info) return {};
  if (info->type == platform::FileType::directory && info->owner == platform::user_id()) return {};
  return fail("{}", fmt::format(fmt::runtime(kForeignFolder.now()), quoted_path(folder)));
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
