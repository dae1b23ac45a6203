#pragma once
// Free space of the volume that holds a folder.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/error.hpp"

namespace zub::platform {

// Bytes available to this user on the volume of `folder` (an existing path).
Result<std::uint64_t> free_space(const std::filesystem::path& folder);

// Tests may replace the query (for example to report a nearly full disk); pass an empty
// function to restore the system's answer.
using FreeSpaceQuery = std::function<Result<std::uint64_t>(const std::filesystem::path&)>;
void set_free_space_for_tests(FreeSpaceQuery query);

}  // namespace zub::platform
