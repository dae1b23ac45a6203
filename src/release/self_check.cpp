#include "release/self_check.hpp"
#include "release/notices.hpp"

#include <atomic>
#include <cstdio>
#include <future>
#include <system_error>

#include <fmt/format.h>

#include "codec/text.hpp"
#include "platform/clock.hpp"
#include "platform/paths.hpp"
#include "platform/terminal.hpp"
#include "release/archive.hpp"
#include "release/cli_state.hpp"
#include "release/executable.hpp"
#include "release/history.hpp"
#include "release/local_manifest.hpp"
#include "release/status.hpp"
#include "secure_fs/ui_lang.hpp"

namespace zub::release {

namespace {

bool digest_matches(std::string_view listed, std::string_view digest) {
  return listed.size() == digest.size() && codec::equals_ignore_ascii_case(listed, digest);
}

bool record_expired(const CliReleaseHistoryRecord& record) {
  return record.expires_at != 0 && platform::unix_now_secs() >= record.expires_at;
}

// What the archive remembers of a blocked release refuses it: the texts of the archive's own
// refusals.
Error archive_refusal(const CliIntegrityArchiveEntry& entry, std::string_view digest) {
  if (release_status_normalize(entry.status) == "expired")
    return Error(fmt::format("SECURITY: cached release metadata expired for {}", entry.artifact));
  return Error(fmt::format("CLI release is blocked in local verified archive: {}", digest));
}

ReleaseCheckOutcome outcome_from_history(std::string_view digest,
                                         const std::vector<CliReleaseHistoryRecord>& history) {
  ReleaseCheckOutcome out;
  out.source = ReleaseCheckSource::history;
  const CliReleaseHistoryRecord* record = nullptr;
  for (const CliReleaseHistoryRecord& r : history)
    if (digest_matches(r.sha256, digest)) {
      record = &r;
      break;
    }
  // A history that answers is final: no archive or manifest can overrule it.
  if (record == nullptr) {
    out.verdict = fail("CLI SHA256 is not present in ZUB release history: {}", digest);
    return out;
  }
  out.record = *record;
  if (!release_status_usable(record->status)) {
    out.remember = ReleaseCheckOutcome::Remember::blocked;
    out.blocked_status = std::string(release_status_normalize(record->status));
    out.verdict = fail("CLI release is blocked: {}", record->version);
    return out;
  }
  if (Status metadata = release_metadata_check(*record); !metadata) {
    if (record->release_epoch != 0 && record_expired(*record)) {
      out.remember = ReleaseCheckOutcome::Remember::blocked;
      out.blocked_status = "expired";
    }
    out.verdict = std::move(metadata);
    return out;
  }
  // A revocation or expiry seen earlier stays until a newer record lifts it.
  if (std::optional<CliIntegrityArchiveEntry> entry = integrity_archive_lookup(digest);
      entry && !release_status_usable(entry->status) && !archive_block_lifted_by(*entry, *record)) {
    out.verdict = std::unexpected(archive_refusal(*entry, digest));
    return out;
  }
  out.remember = ReleaseCheckOutcome::Remember::verified;
  out.epoch = record->release_epoch;
  return out;
}

}  // namespace

ReleaseCheckOutcome release_check_outcome(std::string_view digest, const HistoryResult& history,
                                          const LocalManifestCheck& local_manifest) {
  if (history) return outcome_from_history(digest, *history);
  ReleaseCheckOutcome out;
  // Only the outermost text of the history failure is quoted ("connect to ZUB release history").
  out.history_error = history.error().message();
  if (std::optional<CliIntegrityArchiveEntry> entry = integrity_archive_lookup(digest)) {
    out.source = ReleaseCheckSource::archive;
    if (!release_status_usable(entry->status)) {
      out.verdict = std::unexpected(archive_refusal(*entry, digest));
      return out;
    }
    out.verdict = cached_release_metadata_check(*entry);
    if (out.verdict) out.epoch = entry->release_epoch;
    return out;
  }
  out.source = ReleaseCheckSource::local_manifest;
  Result<std::filesystem::path> accepted =
      local_manifest ? local_manifest() : Result<std::filesystem::path>(fail("no local manifest check"));
  if (!accepted) {
    std::string refusal = fmt::format(
        "CLI cannot verify file authenticity: release history unavailable ({}), no verified local "
        "cache, and no valid local signed release manifest for {}",
        out.history_error, digest);
    // Each manifest the search found and why it failed (one that cannot be read: the file and the
    // system's reason); nothing more when none was there.
    if (const Error* why = accepted.error().cause())
      out.verdict = std::unexpected(Error(std::move(refusal), *why));
    else
      out.verdict = std::unexpected(Error(std::move(refusal)));
    return out;
  }
  // Said after the console ended, in the language it was in.
  constexpr secure_fs::UiText kAccepted{
      "warning: release history unavailable ({}); accepted local signed CLI release manifest: {}\n",
      "предупреждение: история релизов недоступна ({}); принят локальный подписанный манифест релиза "
      "CLI: {}\n"};
  out.warning = fmt::format(fmt::runtime(kAccepted.now()), out.history_error,
                            platform::path_text(*accepted));
  return out;
}

Status release_check_decide(std::string_view digest, HistoryResult history,
                            const LocalManifestCheck& local_manifest) {
  ReleaseCheckOutcome out = release_check_outcome(digest, history, local_manifest);
  if (out.record && out.remember == ReleaseCheckOutcome::Remember::verified)
    release_history_record_verified(*out.record);
  if (out.record && out.remember == ReleaseCheckOutcome::Remember::blocked)
    release_history_record_blocked(*out.record, out.blocked_status);
  if (out.epoch) cli_state_save_epoch(*out.epoch);
  if (!out.warning.empty()) notice(out.warning);
  return std::move(out.verdict);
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
  // Shown in the console, so through its terminal, which keeps every row inside the window.
  auto& term = platform::console();
  Result<ExeDigest> exe = current_exe_sha256();
  if (!exe) {
    (void)term.write(fmt::format("zub_cli SHA256 error: {}\n", exe.error().render()));
    (void)term.flush();
    return;
  }
  // The name of the file that was hashed, as it is on this machine.
  auto path = platform::executable_path();
  const std::string name = path && !path->filename().empty() ? platform::path_text(path->filename())
                                                             : std::string("zub_cli");
  (void)term.write(fmt::format("{} SHA256: {}\n", name, exe->sha256));
  (void)term.write(fmt::format("{}\n", english ? "Compare this SHA256 with the public release history:"
                                               : "Сверяйте этот SHA256 с публичной историей релизов:"));
  (void)term.write(fmt::format("{}\n", release_history_url()));
  (void)term.flush();
}

}  // namespace zub::release
