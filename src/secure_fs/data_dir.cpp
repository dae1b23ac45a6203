#include "secure_fs/data_dir.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "codec/text.hpp"
#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/paths.hpp"
#include "secure_fs/env.hpp"
#include "secure_fs/new_folder.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_fs/state_modes.hpp"
#include "secure_fs/ui_lang.hpp"

namespace zub::secure_fs {
namespace {

// Each refusal of a kept folder: {0} its role, {1} the folder, the last the variable that moves it.
constexpr UiText kSharedFolder{
    "the {0} folder {1} is shared with other users (another user owns it, or others may write into "
    "it): set {2} to a folder of your own",
    "папка {0} {1} общая с другими пользователями (она чужая, или в неё могут писать другие): "
    "укажите в {2} папку, которая только ваша"};

constexpr UiText kPlantedLink{
    "the {0} folder {1} is a link another user may have made or may change (the link, or the "
    "folder {2} it lies in, is another user's, or others may write into that folder): set {3} to a "
    "folder of your own",
    "папка {0} {1} — ссылка, которую мог сделать или подменить другой пользователь (ссылка или "
    "папка {2}, где она лежит, чужая, или в эту папку могут писать другие): укажите в {3} папку, "
    "которая только ваша"};

constexpr UiText kLinkOnTheWay{
    "the {0} folder {1} is reached through a link {2} another user may have made or may change (the "
    "link, or the folder it lies in, is another user's, or others may write into that folder): set "
    "{3} to a folder of your own",
    "путь к папке {0} {1} идёт через ссылку {2}, которую мог сделать или подменить другой "
    "пользователь (ссылка или папка, где она лежит, чужая, или в эту папку могут писать другие): "
    "укажите в {3} папку, которая только ваша"};

constexpr UiText kSharedOnTheWay{
    "the {0} folder {1} lies in the folder {2}, which another user owns or others may write into: "
    "set {3} to a folder of your own",
    "папка {0} {1} лежит в папке {2}, которая чужая или в которую могут писать другие: укажите в "
    "{3} папку, которая только ваша"};

constexpr UiText kDangling{
    "the {0} folder {1} is a dangling link: it names {2}, which does not exist: make that folder, "
    "or set {3} to a folder of your own",
    "папка {0} {1} — висячая ссылка: она указывает на {2}, а такого пути нет: создайте эту папку "
    "или укажите в {3} папку, которая только ваша"};

constexpr UiText kDanglingOnTheWay{
    "the {0} folder {1} is reached through a dangling link {2}: it names {3}, which does not exist: "
    "make that folder, or set {4} to a folder of your own",
    "путь к папке {0} {1} идёт через висячую ссылку {2}: она указывает на {3}, а такого пути нет: "
    "создайте эту папку или укажите в {4} папку, которая только ваша"};

constexpr UiText kLinkLoop{
    "the {0} folder {1} cannot be reached: its links make a loop (the link {2} comes round again): "
    "set {3} to a folder",
    "папка {0} {1} недостижима: её ссылки образуют петлю (ссылка {2} встречается снова): укажите "
    "в {3} папку"};

constexpr UiText kLinkChain{
    "the {0} folder {1} cannot be reached: its links make a chain longer than the system follows "
    "(at the link {2}): set {3} to a folder",
    "папка {0} {1} недостижима: её ссылки образуют цепочку длиннее, чем проходит система (на "
    "ссылке {2}): укажите в {3} папку"};

constexpr UiText kLinkToFile{
    "the {0} folder {1} is a link to the file {2}, not a folder: set {3} to a folder of your own",
    "папка {0} {1} — ссылка на файл {2}, а не папка: укажите в {3} папку, которая только ваша"};

constexpr UiText kLinkToFileOnTheWay{
    "the {0} folder {1} is reached through a link {2} to the file {3}, not a folder: set {4} to a "
    "folder of your own",
    "путь к папке {0} {1} идёт через ссылку {2} на файл {3}, а не на папку: укажите в {4} папку, "
    "которая только ваша"};

constexpr UiText kFile{
    "the {0} folder {1} is a file, not a folder: set {2} to a folder of your own",
    "папка {0} {1} — файл, а не папка: укажите в {2} папку, которая только ваша"};

constexpr UiText kFileOnTheWay{
    "the {0} folder {1} lies in {2}, a file, not a folder: set {3} to a folder of your own",
    "папка {0} {1} лежит в {2}, а это файл, а не папка: укажите в {3} папку, которая только ваша"};

constexpr UiText kForeignFolder{
    "{0} is another user's, or a link, where the client keeps its own files: it is neither followed "
    "nor changed; remove it, or set {1} to a folder of your own",
    "{0} — чужая папка или ссылка там, где клиент хранит свои файлы: по ней не переходят и её не "
    "меняют; удалите её или укажите в {1} папку, которая только ваша"};

constexpr UiText kForeignFile{
    "{0} is another user's file, or a link, where the client writes its own: it is neither followed "
    "nor replaced; remove it, or choose another name",
    "{0} — чужой файл или ссылка там, где клиент пишет свой: по ней не переходят и его не заменяют; "
    "удалите его или выберите другое имя"};

constexpr UiText kOpenHoldingOthers{
    "{0} is open to other users and holds another user's file {1}, where the client keeps its own "
    "files: it is left as it is; remove what is not yours and make it owner-only, or set {2} to a "
    "folder of your own",
    "{0} открыта другим пользователям и хранит чужой файл {1} там, где клиент хранит свои файлы: "
    "её не меняют; уберите чужое и закройте её для других или укажите в {2} папку, которая только "
    "ваша"};

constexpr UiText kOpenUnknown{
    "{0} is open to other users and what it holds cannot be looked at ({1}), where the client keeps its "
    "own files: it is left as it is; make it owner-only, or set {2} to a folder of your own",
    "{0} открыта другим пользователям, и что в ней лежит, посмотреть нельзя ({1}), там, где клиент хранит "
    "свои файлы: её не меняют; закройте её для других или укажите в {2} папку, которая только ваша"};

// The roles of the kept folders, as "the {} folder" and "папка {}" name them.
constexpr UiText kDataRole{"data", "данных"};
constexpr UiText kLockRole{"lock", "блокировки"};
constexpr UiText kVaultRole{"vault", "хранилища"};
constexpr UiText kProfileRole{"profile", "профиля"};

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

fs::path per_user_dir() {
  fs::path base = platform::local_app_data_dir().value_or(fs::path("."));
  return base / "zub";
}

fs::path data_dir() {
  if (auto explicit_dir = env_path(kDataDirVar)) return *explicit_dir;
  if (portable_strict_mode()) {
    if (auto exe = platform::executable_path(); exe && exe->has_parent_path())
      return exe->parent_path() / "data";
  }
  return per_user_dir();
}

Status make_data_dir() { return platform::create_dirs_owner_only(data_dir()); }

std::vector<KeptFolder> kept_folders() {
  std::vector<KeptFolder> kept{{data_dir(), kDataRole, kDataDirVar}, {per_user_dir(), kLockRole, kPerUserVar}};
  if (env_path(kVaultDirVar)) kept.push_back({data_subdir(kVaultDirVar, "vault"), kVaultRole, kVaultDirVar});
  if (env_path(kProfileDirVar))
    kept.push_back({data_subdir(kProfileDirVar, "profile"), kProfileRole, kProfileDirVar});
  // One folder kept for two uses is judged once, under the first.
  std::vector<KeptFolder> once;
  for (KeptFolder& folder : kept) {
    const auto same = [&](const KeptFolder& earlier) {
      return earlier.path.lexically_normal() == folder.path.lexically_normal();
    };
    if (std::none_of(once.begin(), once.end(), same)) once.push_back(std::move(folder));
  }
  return once;
}

std::expected<void, FolderRefusal> refuse_shared_folder(const KeptFolder& folder) {
  const fs::path& dir = folder.path;
  auto absolute = platform::absolute_path(dir);
  if (!absolute) return {};
  const std::string_view role = folder.role.now();
  const auto said = [&](FolderRefusal::Kind kind, const UiText& text, const auto&... named) {
    return std::unexpected(FolderRefusal{
        kind, Error(fmt::format(fmt::runtime(text.now()), role, quoted_path(dir), quoted_path(named)...,
                                folder.var))});
  };
  constexpr auto shared = FolderRefusal::Kind::shared;
  // The path is walked one element at a time, as the system would, each link followed by hand:
  // every folder looked into on the way, and every link met, must be such that no one but the
  // user (or the system) can have chosen where the walk goes next. Otherwise whoever could has
  // chosen the folder, and the narrowing that follows would change a folder of their choice.
  std::vector<fs::path> ahead = elements(*absolute);
  std::reverse(ahead.begin(), ahead.end());
  fs::path at = absolute->root_path();
  auto at_info = platform::lstat_path(at);
  if (!at_info) return {};
  std::set<fs::path> links_met;
  bool repeated = false;
  int followed = 0;
  // The links whose words are being walked, innermost last, each with the count of elements that
  // follow its words: a name missing among a link's words is a name that link holds.
  struct Walking {
    fs::path link;
    std::size_t after;
    bool own;  // the folder's own link: the last element of its path, met before any other link
  };
  std::vector<Walking> walking;
  while (!ahead.empty()) {
    const fs::path name = ahead.back();
    ahead.pop_back();
    while (!walking.empty() && walking.back().after > ahead.size()) walking.pop_back();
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
    // reason; what is missing is made owner-only by them, in a folder judged as any other, unless
    // a link named it: the system never makes a folder through a link.
    if (!found) break;
    if (!*found && !walking.empty()) {
      const Walking& dangling = walking.back();
      // What it names, as the system reads it: a relative link from the folder it lies in.
      auto held = platform::read_link(dangling.link);
      const fs::path named = held ? (dangling.link.parent_path() / *held).lexically_normal() : next;
      if (dangling.own) return said(FolderRefusal::Kind::dangling, kDangling, named);
      return said(FolderRefusal::Kind::dangling, kDanglingOnTheWay, dangling.link, named);
    }
    if (*found && (*found)->type == platform::FileType::symlink) {
      // The folder's own link is named with the folder it lies in; any other, the later links of
      // a chain among them, is named itself.
      const bool own_link = followed == 0 && ahead.empty();
      const auto planted = [&] {
        return own_link ? said(shared, kPlantedLink, at) : said(shared, kLinkOnTheWay, next);
      };
      if (((*found)->owner != platform::user_id() && (*found)->owner != kSystemOwner) ||
          others_may_name_in(*at_info))
        return planted();
      // Refused where the system would give up: as a loop when a link came round again.
      repeated = !links_met.insert(next).second || repeated;
      if (++followed > kMaxLinks)
        return said(FolderRefusal::Kind::unreachable, repeated ? kLinkLoop : kLinkChain, next);
      auto held = platform::read_link(next);
      if (!held) return planted();
      const std::vector<fs::path> more = elements(*held);
      walking.push_back({next, ahead.size(), own_link});
      ahead.insert(ahead.end(), more.rbegin(), more.rend());
      if (held->is_absolute()) {
        at = held->root_path();
        at_info = platform::lstat_path(at);
        if (!at_info) return {};
      }
      continue;
    }
    if (!kept_by_its_owner(*at_info)) return said(shared, kSharedOnTheWay, at);
    if (!*found) break;
    if ((*found)->type != platform::FileType::directory) {
      // A file where a folder should be: the system would only say "Not a directory".
      constexpr auto file = FolderRefusal::Kind::not_folder;
      if (!walking.empty() && walking.front().own) return said(file, kLinkToFile, next);
      if (!walking.empty()) return said(file, kLinkToFileOnTheWay, walking.back().link, next);
      return ahead.empty() ? said(file, kFile) : said(file, kFileOnTheWay, next);
    }
    at = next;
    at_info = **found;
  }
  auto info = platform::stat_path(dir);
  if (!info || info->type != platform::FileType::directory) return {};
  // Whatever it holds now, a folder another user owns or others may write into is theirs too:
  // narrowing it would lock them out of their own files, or take a folder such as /tmp.
  const bool others = info->owner != platform::user_id() ||
                      (info->mode & (kSticky | kGroupOrOthersWrite)) != 0;
  if (!others) return {};
  return said(shared, kSharedFolder);
}

Status refuse_shared_folder_in_use(const KeptFolder& folder) {
  auto refused = refuse_shared_folder(folder);
  if (!refused) return std::unexpected(std::move(refused).error().error);
  return {};
}

Status refuse_foreign_folder(const fs::path& folder, std::string_view var) {
  // The innermost kept folder that holds it, as written: the kept folders are judged at start.
  const fs::path full = folder.lexically_normal();
  std::optional<KeptFolder> in;
  std::size_t depth = 0;
  for (KeptFolder& kept : kept_folders()) {
    const std::vector<fs::path> root = elements(kept.path.lexically_normal());
    const std::vector<fs::path> inner = elements(full);
    if (inner.size() <= root.size() || root.size() < depth ||
        !std::equal(root.begin(), root.end(), inner.begin()))
      continue;
    depth = root.size();
    in = std::move(kept);
  }
  if (!in) return {};
  if (var.empty()) var = in->var;
  const std::vector<fs::path> names = elements(full);
  fs::path at = in->path;
  fs::path judged;  // the innermost folder there, all of the way to it judged
  for (std::size_t i = depth; i < names.size(); ++i) {
    at /= names[i];
    auto found = platform::lstat_if_present(at);
    // What cannot be looked at is left to the write, which fails with the system's reason; what
    // is missing is made owner-only by it.
    if (!found || !*found) break;
    const platform::FileInfo& info = **found;
    if (info.type == platform::FileType::symlink ||
        (info.type == platform::FileType::directory && info.owner != platform::user_id()))
      return fail("{}", fmt::format(fmt::runtime(kForeignFolder.now()), quoted_path(at), var));
    if (info.type != platform::FileType::directory) break;
    if ((info.mode & (kSticky | kGroupOrOthersWrite)) != 0) {
      auto others = held_by_others(at);
      // Not known to be only the user's: neither narrowed nor written into. The write alone would
      // not fail there, as it needs no look inside.
      if (!others)
        return fail("{}", fmt::format(fmt::runtime(kOpenUnknown.now()), quoted_path(at),
                                      others.error().root().message(), var));
      if (*others)
        return fail("{}", fmt::format(fmt::runtime(kOpenHoldingOthers.now()), quoted_path(at),
                                      quoted_path(**others), var));
    }
    judged = at;
  }
  // Outermost first, as every state write narrows its way.
  if (!judged.empty()) narrow_state_path(in->path, judged);
  return {};
}

Status refuse_foreign_folders(std::initializer_list<fs::path> folders, const std::vector<fs::path>& files) {
  for (const fs::path& folder : folders) ZUB_TRY(refuse_foreign_folder(folder));
  for (const fs::path& file : files) {
    ZUB_TRY(refuse_foreign_folder(file.parent_path()));
    // A link there would take the write elsewhere; another user's file is theirs to keep. What is
    // missing, or cannot be looked at, is left to the write.
    auto found = platform::lstat_if_present(file);
    if (!found || !*found) continue;
    if ((*found)->type == platform::FileType::symlink || (*found)->owner != platform::user_id())
      return fail("{}", fmt::format(fmt::runtime(kForeignFile.now()), quoted_path(file)));
  }
  return {};
}

Status make_own_folder(const fs::path& folder) {
  ZUB_TRY(refuse_foreign_folder(folder));
  Status made = platform::create_dirs_owner_only(folder);
  if (!made)
    if (std::optional<Error> file = file_in_the_way(folder)) return fail(std::move(*file));
  return made;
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

// A text for comparing, never shown: a byte that is no part of a character is U+FFFD here, so that
// no escape of the shown form (whose backslash would turn into a slash) enters the comparison.
std::string normalize_path_text(const fs::path& path) {
  std::string text = codec::utf8_lossy(path.native());
  std::replace(text.begin(), text.end(), '\\', '/');
  return codec::to_ascii_lower(text);
}

}  // namespace zub::secure_fs
