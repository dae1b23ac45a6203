#pragma once
// The last fall-back of the release check: a signed release manifest lying beside the executable
// (or named by ZUB_CLI_RELEASE_MANIFEST_PATH, or in the data folder), verified against the pinned
// key set with at least 2 distinct authorities, naming this program's group and listing the
// executable's exact bytes under the CLI's role.

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "release/executable.hpp"

namespace zub::release {

inline constexpr std::uint64_t kManifestFileCap = 1024 * 1024;
inline constexpr std::string_view kManifestPathVar = "ZUB_CLI_RELEASE_MANIFEST_PATH";

// The candidates in the order they are tried, for the executable at `exe_path`.
std::vector<std::filesystem::path> local_manifest_candidates(const std::filesystem::path& exe_path);

// The search for the executable at `exe_path` against the key set text `keyset_text`; the path of
// the first candidate that passes. Errors: "no local signed CLI release manifest found" (none is
// there), or "no valid local signed CLI release manifest found" whose cause names each candidate
// found and why it failed ("{path}: cannot be read: {reason}", "{path}: parse failed: ...", ...),
// joined by "; ".
Result<std::filesystem::path> local_release_manifest_check(const std::filesystem::path& exe_path,
                                                           std::string_view keyset_text);
// The same for an executable already hashed (its path and digest).
Result<std::filesystem::path> local_release_manifest_check(const ExeDigest& exe,
                                                           std::string_view keyset_text);
// The running executable against the key set built into this program.
Result<std::filesystem::path> local_release_manifest_check();

}  // namespace zub::release
