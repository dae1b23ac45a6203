#pragma once
// The proof, before certain commands and before the interactive mode, that the running
// executable is a published, unrevoked, unexpired release: its SHA-256 is looked up in the public
// release history; only when the history cannot be had, in the local archive of releases verified
// earlier, and then in a signed manifest beside the executable. There is no switch that skips it.

#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "release/api_records.hpp"

namespace zub::release {

using HistoryResult = Result<std::vector<CliReleaseHistoryRecord>>;
using LocalManifestCheck = std::function<Result<std::filesystem::path>()>;

enum class ReleaseCheckSource { history, archive, local_manifest };

// What the check decides and what it would change, before anything is changed: `doctor` reports
// the same verdict without writing.
struct ReleaseCheckOutcome {
  enum class Remember { nothing, verified, blocked };
  Status verdict;
  ReleaseCheckSource source = ReleaseCheckSource::history;
  std::string history_error;                      // the outermost text, when it failed
  std::optional<CliReleaseHistoryRecord> record;  // the history's record of the executable
  Remember remember = Remember::nothing;          // what the archive is to keep of `record`
  std::string blocked_status;                     // "revoked" or "expired" for Remember::blocked
  std::optional<std::uint64_t> epoch;             // to store
  std::string warning;                            // the line for standard error, or empty
};
ReleaseCheckOutcome release_check_outcome(std::string_view digest, const HistoryResult& history,
                                          const LocalManifestCheck& local_manifest);

// The decision itself, for a digest and the outcome of the history request. `local_manifest` is
// consulted only when the history failed and the archive has no entry. Prints the fall-back
// warning and the anti-rollback notice on standard error; writes the archive (the release verified,
// or revoked or expired as the history showed it) and the epoch.
Status release_check_decide(std::string_view digest, HistoryResult history,
                            const LocalManifestCheck& local_manifest);

// The check before `version`, `update`, `qip` and the validator words.
Status cli_release_self_check();
// The same decision as the interactive mode's first task.
Status cli_integrity_task();

// `--verify`: prints the executable's SHA-256 and where to compare it.
void release_sha_display(bool english);

}  // namespace zub::release
