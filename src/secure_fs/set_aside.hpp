#pragma once
// A state file that exists but cannot be read back (damaged, cut short, too large) is never
// silently replaced by a fresh one: it is renamed aside first, where the user can still look at
// it, and the user is told.

#include <filesystem>

#include "core/error.hpp"

namespace zub::secure_fs {

// Receives each file set aside: where it was and where it is now.
using SetAsideNotice = void (*)(const std::filesystem::path& from, const std::filesystem::path& to);
// Without one, setting aside happens silently.
void set_set_aside_notice(SetAsideNotice notice);

// Renames `path` to "{name}.unreadable-YYYYmmdd-HHMMSS" beside it ("-N" appended while that name
// is taken; an earlier file set aside is never replaced) and tells the notice. The new path.
// Errors: refuse_foreign_folder's for the folder that holds it (nothing renamed), "set aside {} ->
// {}" around the system error, "no free name to set {} aside".
Result<std::filesystem::path> set_aside_unreadable(const std::filesystem::path& path);

}  // namespace zub::secure_fs
