#pragma once
// State files and folders that are found open to other users (a folder at 0777, a wallet at 0644,
// left so by a copy, an archive tool or a hand-made folder) are narrowed to owner-only when the
// client is about to write there, and the user is told once per path.

#include <filesystem>
#include <optional>

#include "core/error.hpp"

namespace zub::secure_fs {

namespace fs = std::filesystem;

// Receives each path that was narrowed (once per path and process). Without one, narrowing
// happens silently.
using NarrowedNotice = void (*)(const fs::path& path);
void set_narrowed_notice(NarrowedNotice notice);

// When `path` (a file or folder; a link is left alone) grants group or others any permission,
// takes those away and gives true. A missing path, one that cannot be changed (someone else's),
// or a folder that holds anything of another user's (narrowing it would lock them out of their
// own) or whose content cannot be looked at gives false; nothing here fails the write that follows.
bool narrow_found_mode(const fs::path& path);

// The first thing directly in `folder` that is not the user's, or none; the system's error when
// the folder cannot be listed or a thing in it looked at: what it holds is then not known, and
// counts as nobody's own.
Result<std::optional<fs::path>> held_by_others(const fs::path& folder);

// Narrows every existing folder from `root` down to the folder of `target`, then `target`
// itself, when `target` lies lexically inside `root`; otherwise nothing. A link is left alone,
// but for the data folder given through a link: that is narrowed as the folder it names.
void narrow_state_path(const fs::path& root, const fs::path& target);

// narrow_state_path with the client's state roots: the data folder and the vault and profile
// folders.
void narrow_state_target(const fs::path& target);

}  // namespace zub::secure_fs
