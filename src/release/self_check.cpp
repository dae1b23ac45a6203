#include "release/self_check.hpp"

#include <atomic>
#include <cstdio>
#include <future>
#include <system_error>

#include <fmt/format.h>

#include "codec/text.hpp"
#include "platform/paths.hpp"
#include "release/archive.hpp"
#include "release/cli_state.hpp"
#include "release/executable.hpp"
#include "release/history.hpp"
#include "release/local_manifest.hpp"
#include "release/status.hpp"

namespace zub::release {

namespace {

bool digest_matches(std::string_view listed, std::string_view digest) {
  return listed.size() == digest.size() && codec::equals_ignore_ascii_case(listed, digest);
}

Status decide_from_history(std::string_view digest,
                           const std::vector<CliReleaseHistoryRecord>& history) {
  const CliReleaseHistoryRecord* record = nullptr;
  for (const CliReleaseHistoryRecord& r : history)
    if (digest_matches(r.sha256, digest)) {
      record = &r;
      break;
    }
  // A history that answers is final: no archive or manifest can overrule it.
  if (record == nullptr) return fail("CLI SHA256 is not present in ZUB release history: {}", digest);
  if (!release_status_usable(record->status)) return fail("CLI release is blocked: {}", record->version);
  ZUB_TRY(release_metadata_check(*record));
  release_history_record_verified(*record);
  cli_state_save_epoch(record->release_epoch);
  return {};
}

}  // namespace

Status release_check_decide(std::string_view digest, HistoryResult history,
                            const LocalManifestCheck& local_manifest) {
  if (history) return decide_from_history(digest, *history);
  // Only the outermost text of the history failure is quoted ("connect to ZUB release history").
  const std::string unavailable = history.error().message();
  if (std::optional<CliIntegrityArchiveEntry> entry = integrity_archive_lookup(digest)) {
    if (!release_status_usable(entry->status))
      return fail("CLI release is blocked in local verified archive: {}", digest);
    ZUB_TRY(cached_release_metadata_check(*entry));
    cli_state_save_epoch(entry->release_epoch);
    return {};
  }
  Result<std::filesystem::path> accepted = local_manifest();
  if (!accepted)
    return fail(
        "CLI cannot verify file authenticity: release history unavailable ({}), no verified local "
        "cache, and no valid local signed release manifest for {}",
        unavailable, digest);
  const std::string line =
      fmt::format("warning: release history unavailable ({}); accepted local signed CLI release "
                  "manifest: {}\n",
                  unavailable, platform::path_text(*accepted));
  std::fflush(stdout);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  return {};
}

Status cli_release_self_check() {
  // One verdict per run: once the file has been vouched for, a later check in the same process
  // (another family, the console's integrity task) neither hashes again nor repeats its warning.
  static std::atomic<bool> vouched{false};
  if (vouched.load()) return {};
  // The digest and the history answer do not depend on each other: the executable (megabytes)
  // is hashed on a second thread while this one loads the HTTP library and asks the history.
  // A failed digest still ends the check first, whatever the history said. When no thread can
  // be started, the digest is taken here, before the request, as it used to be.
  std::future<Result<ExeDigest>> hashing;
  try {
    hashing = std::async(std::launch::async, [] { return current_exe_sha256(); });
  } catch (const std::system_error&) {
    hashing = std::async(std::launch::deferred, [] { return current_exe_sha256(); });
    hashing.wait();
  }
  HistoryResult history = release_history_fetch();
  const ExeDigest exe = ZUB_TRY(hashing.get());
  Status decided = release_check_decide(exe.sha256, std::move(history),
                                        [] { return local_release_manifest_check(); });
  if (decided) vouched.store(true);
  return decided;
}

Status cli_integrity_task() { return cli_release_self_check(); }

void release_sha_display(bool english) {
  Result<ExeDigest> exe = current_exe_sha256();
  if (!exe) {
    fmt::print("zub_cli SHA256 error: {}\n", exe.error().render());
    std::fflush(stdout);
    return;
  }
  // The name of the file that was hashed, as it is on this machine.
  auto path = platform::executable_path();
  const std::string name = path && !path->filename().empty() ? platform::path_text(path->filename())
                                                             : std::string("zub_cli");
  fmt::print("{} SHA256: {}\n", name, exe->sha256);
  fmt::print("{}\n", english ? "Compare this SHA256 with the public release history:"
                             : "Сверяйте этот SHA256 с публичной историей релизов:");
  fmt::print("{}\n", release_history_url());
  std::fflush(stdout);
}

}  // namespace zub::release
