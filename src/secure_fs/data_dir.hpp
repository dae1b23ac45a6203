#pragma once
// Where the client keeps its files: the data folder, its two relocatable sub-folders, and
// portable strict mode. Nothing here touches the disk beyond resolving paths for the
// containment check and make_data_dir; the folders below are created by the owner-only writers
// on first write.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "secure_fs/ui_lang.hpp"

namespace zub::secure_fs {

namespace fs = std::filesystem;

inline constexpr std::string_view kDataDirVar = "ZUB_DATA_DIR";
inline constexpr std::string_view kPortableStrictVar = "ZUB_PORTABLE_STRICT";
inline constexpr std::string_view kVaultDirVar = "ZUB_VAULT_DIR";
inline constexpr std::string_view kProfileDirVar = "ZUB_PROFILE_DIR";
// The per-user application data folder, and so per_user_dir(), moves with it.
inline constexpr std::string_view kPerUserVar = "XDG_DATA_HOME";

// ZUB_PORTABLE_STRICT switched on.
bool portable_strict_mode();

// The data folder: ZUB_DATA_DIR; else in portable strict mode "data" beside the executable; else
// "zub" in the per-user application data folder ("." in its place when there is none).
fs::path data_dir();

// Makes the data folder, and each missing folder above it, owner-only (0700), as the writers do:
// whichever command happens to be first to need the folder (the language file, the lock, a
// flag), it is never made open to other users. The one way to make it that is not a write.
Status make_data_dir();

// "zub" in the per-user application data folder ("." in its place when there is none): the data
// folder unless one is named, and the folder of the lock that keeps one client per user.
fs::path per_user_dir();

// A folder the client keeps its files or locks in, as its refusals name it: "the {role} folder"
// ("папка {role}" in Russian, the role in the genitive) and the variable that moves it.
struct KeptFolder {
  fs::path path;
  UiText role;
  std::string_view var;
};

// The folders the client keeps its files or locks in: the data folder, the per-user folder of the
// lock, and the vault and profile folders when their variables move them. Each once.
std::vector<KeptFolder> kept_folders();

// Why a kept folder was refused: it is shared, or its path leads nowhere (a dangling link), or
// round in a loop or further than the system follows links, or to a file.
struct FolderRefusal {
  enum class Kind { shared, dangling, unreachable, not_folder };
  Kind kind;
  Error error;
};

// Refuses a kept folder that is an existing folder shared with other users, rather than narrow it
// to owner-only under them: one that another user owns, or that others may write into (a group or
// other write bit, or the sticky bit, as on /tmp), whatever it holds. A missing folder, or one of
// the user's own that others could merely read, passes (and is made owner-only as before). A
// folder given through a link is the folder the link names, judged as above; the link itself
// is refused where another user may have made or may change it: one another user made, or one in
// a folder others may write into (such as /tmp, sticky or not) or another user's but the system's.
// The path is walked from "/" one element at a time, each link followed by hand and judged so,
// and every folder looked into on the way must be the user's or the system's and open to no one
// else's writing, but for a sticky folder such as /tmp (others may add names there, and take or
// replace none of the user's); a loop of links, or a chain longer than the system follows, is
// refused as such, and so is a link that names nothing (the folder could never be made through
// it). Errors, for the data folder (another folder names its role and variable alike; Russian
// alike): "the data folder {} is shared with other users (another user owns it, or others may
// write into it): set ZUB_DATA_DIR to a folder of your own"; for the folder's own link "the data
// folder {} is a link another user may have made or may change (…)", for any other link on the
// way, the later links of a chain among them, "the data folder {} is reached through a link {}
// another user may have made or may change (…)"; for a folder on the way "the data folder {} lies
// in the folder {}, which another user owns or others may write into: …"; "the data folder {} is
// a dangling link: it names {}, which does not exist: …" or "… is reached through a dangling link
// {}: it names {}, …"; for a loop "the data folder {} cannot be reached: its links make a loop
// (…)"; for a path that leads to a file, "the data folder {} is a link to the file {}, not a
// folder: …", "… is reached through a link {} to the file {}, not a folder: …", "… is a file,
// not a folder: …" or "… lies in {}, a file, not a folder: …".
std::expected<void, FolderRefusal> refuse_shared_folder(const KeptFolder& folder);

// For a folder the client keeps files in only when a command uses it (the guard's session, the
// install attestation records), judged there, before anything in it is read, written or made: the
// error of refuse_shared_folder, whatever its kind.
Status refuse_shared_folder_in_use(const KeptFolder& folder);

// The one check of a folder the client makes, writes into or removes from inside a kept folder
// (the data, lock, vault or profile folder: whichever holds it, the innermost). Each element of its
// path below that kept folder, down to the folder itself, is looked at as it is, no link followed:
// one that is a link (or the first link of a chain) or another user's folder is refused, naming it,
// and neither followed nor changed; one of the user's own that is open to others is narrowed to
// owner-only where it and all it holds are the user's, and refused where others may write into it
// and it holds another user's file or what it holds cannot be looked at (left as it is when others
// may only read it). A missing element
// passes (the writers make it owner-only), and so does a path in no kept folder. Errors: "{} is
// another user's, or a link, where the client keeps its own files: …" and "{} is open to other
// users and holds another user's file {}: …" and "{} is open to other users and what it holds
// cannot be looked at ({reason}), …", each ending with the variable that moves the kept
// folder (Russian alike), or `var` when given.
Status refuse_foreign_folder(const fs::path& folder, std::string_view var = {});

// The folders an action will write into, each judged as refuse_foreign_folder judges it, and the
// files it will make or replace by name (a vault and the files beside it), each its folder judged
// so and itself neither a link nor another user's, before the action asks anything or shows a
// secret: a create that shows a seed or a key, or a command that asks a password or a
// confirmation, is refused at once, naming the folder or the file, not after the user wrote down
// what it showed or the service was asked. An action that lists files on their way (ArrivingFile,
// NewFolder, create_recorded) names the records' folder (unfinished_records_dir) among them.
// Errors: refuse_foreign_folder's, for the first folder refused; for a file, "{} is another
// user's file, or a link, where the client writes its own: it is neither followed nor replaced;
// remove it, or choose another name" (Russian alike).
Status refuse_foreign_folders(std::initializer_list<fs::path> folders, const std::vector<fs::path>& files = {});

// refuse_foreign_folder, then makes the folder and each missing folder above it owner-only: the one
// way a command makes a folder of its own inside the data folder. Errors: refuse_foreign_folder's,
// not_a_folder's where a file stands on the way, and the system's.
Status make_own_folder(const fs::path& folder);

// A relocatable sub-folder: the override variable's path, else the data folder joined with
// `default_name`. In portable strict mode an override outside the data folder is dropped
// silently and the default is used.
fs::path data_subdir(std::string_view override_var, std::string_view default_name);

// True when `candidate` is `base` or lies inside it, comparing resolved paths (absolute, links of
// the existing part followed, "." and ".." folded), so "data/../x" does not count as inside.
// False when either path cannot be resolved.
bool path_within(const fs::path& candidate, const fs::path& base);

// A text form of a path for display-level comparisons: invalid UTF-8 as U+FFFD, "\" as "/",
// ASCII letters lower-cased. Never used to open a file or to decide containment.
std::string normalize_path_text(const fs::path& path);

}  // namespace zub::secure_fs
