#pragma once
// Folder trees and plain files outside the client's own state: the current folder, folders made
// with the usual access rights, whole trees removed, and new files written with a chosen mode.

#include <filesystem>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::platform {

namespace fs = std::filesystem;

Result<fs::path> current_dir();

// Creates the folder and every missing one above it (mode 0755 less the umask).
Status create_dirs(const fs::path& path);

// Removes a file, or a folder with everything in it; symbolic links are removed, never followed.
// A missing path is no error.
Status remove_tree(const fs::path& path);

// Creates a file that must not exist yet (a link is never followed) with `mode` (less the umask)
// and writes all bytes to it.
Status write_new_file(const fs::path& path, ByteView bytes, unsigned mode);

}  // namespace zub::platform
