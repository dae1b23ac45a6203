#pragma once
// A copy of a state file beside itself before something replaces or removes it.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/error.hpp"

namespace zub::secure_fs {

// Copies `path` beside itself as "{name}.bak-YYYYmmdd-HHMMSS" (a "-N" suffix when that name is
// taken), owner-only and never over an existing file. Nothing when there is no file yet; a file
// larger than `max_bytes` is an error, so the caller replaces nothing.
Result<std::optional<std::filesystem::path>> backup_beside(const std::filesystem::path& path,
                                                           std::uint64_t max_bytes);

}  // namespace zub::secure_fs
