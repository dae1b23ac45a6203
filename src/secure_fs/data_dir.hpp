#pragma once
// Where the client keeps its files: the data folder, its two relocatable sub-folders, and
// portable strict mode. Nothing here touches the disk beyond resolving paths for the
// containment check and make_data_dir; the folders below are created by the owner-only writers
// on first write.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zub::secure_fs {

namespace fs = std::filesystem;

inline constexpr std::string_view kDataDirVar = "ZUB_DATA_DIR";
inline constexpr std::string_view kPortableStrictVar = "ZUB_PORTABLE_STRICT";
inline constexpr std::string_view kVaultDirVar = "ZUB_VAULT_DIR";
inline constexpr std::string_view kProfileDirVar = "ZUB_PROFILE_DIR";

// ZUB_PORTABLE_STRICT switched on.
bool portable_strict_mode();

// The data folder: ZUB_DATA_DIR; else in portable strict mode "data" beside the executable; else
// "zub" in the per-user application data folder ("." in its place when there is none).
fs::path data_dir();

// Makes the data folder, and each missing folder above it, owner-only (0700), as the writers do:
// whichever command happens to be first to need the folder (the language file, the lock, a
// flag), it is never made open to other users. The one way to make it that is not a write.
Status make_data_dir();

// Refuses a data folder that is an existing folder shared with other users, rather than narrow it
// to owner-only under them: one that another user owns, or that others may write into (a group or
// other write bit, or the sticky bit, as on /tmp), whatever it holds. A missing folder, or one of
// the user's own that others could merely read, passes (and is made owner-only as before). A
// data folder given through a link is the folder the link names, judged as above; the link itself
// is refused where another user may have made or may change it: one another user made, or one in
// a folder others may write into (such as /tmp, sticky or not) or another user's but the system's.
// Error: "the data folder {} is shared with other users (another user owns it, or others may
// write into it): set ZUB_DATA_DIR to a folder of your own", or for such a link "the data folder
// {} is a link another user may have made or may change (…)" (Russian alike).
Status refuse_shared_data_dir();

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
