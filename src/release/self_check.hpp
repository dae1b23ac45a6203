#pragma once
// The proof, before certain commands and before the interactive mode, that the running
// executable is a published, unrevoked, unexpired release: its SHA-256 is looked up in the public
// release history; only when the history cannot be had, in the local archive of releases verified
// earlier, and then in a signed manifest beside the executable. There is no switch that skips it.

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "release/api_records.hpp"

namespace zub::release {

using HistoryResult = Result<std::vector<CliReleaseHistoryRecord>>;
using LocalManifestCheck = std::function<Result<std::filesystem::path>()>;

// The decision itself, for a digest and the outcome of the history request. `local_manifest` is
// consulted only when the history failed and the archive has no entry. Prints the fall-back
// warning and the anti-rollback notice on standard error; writes the archive and the epoch.
Status release_check_decide(std::string_view digest, HistoryResult history,
                            const LocalManifestCheck& local_manifest);

// The check before `version`, `update`, `qip` and the validator words.
Status cli_release_self_check();
// The same decision as the interactive mode's first task.
Status cli_integrity_task();

// `--verify`: prints the executable's SHA-256 and where to compare it.
void release_sha_display(bool english);

}  // namespace zub::release
