#pragma once
// Well-known folders, the executable's own path, and path texts for messages.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zub::platform {

namespace fs = std::filesystem;

// The per-user application data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; none when neither is usable.
std::optional<fs::path> local_app_data_dir();
// The path of the running executable (/proc/self/exe).
Result<fs::path> executable_path();
// The folder for temporary files: $TMPDIR when set and absolute, else /tmp.
fs::path temp_dir();
// The absolute form of a path with "." and ".." folded and the links of its existing leading
// part resolved; the part that does not exist yet is kept as written. For containment checks.
Result<fs::path> resolve_path(const fs::path& path);
// The path joined to the working folder when it is relative, as written otherwise: no link
// followed, no "." or ".." folded (for a caller that walks the path one element at a time).
Result<fs::path> absolute_path(const fs::path& path);
// The absolute path of an existing file or folder with every link resolved; the system's error
// when any part of it does not exist.
Result<fs::path> canonical_path(const fs::path& path);
// A path as the user typed it (at a prompt or in a command-line option): a leading "~/", or a
// lone "~", stands for their home folder ($HOME, when it is set and absolute), as a shell would
// read it; "~user" and everything else stay as typed.
std::string typed_path(std::string_view typed);
// A path as text for messages; bytes that are no part of a character are shown as every output
// shows them (`\x{ff}`, core/utf8.hpp).
std::string path_text(const fs::path& path);

}  // namespace zub::platform
