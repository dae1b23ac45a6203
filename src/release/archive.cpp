/*
 * Keeps the release archive by reading and rewriting the whole JSON file. Recording a release
 * normalizes its digest, loads the archive, builds an entry and passes both to archive_put, which
 * reorders, trims and writes. Lookups load the file afresh, so no state lives in memory between
 * calls. Records without a bare digest are dropped before the file is touched.
 */
#include "release/archive.hpp"

#include <algorithm>

#include "codec/text.hpp"
#include "core/time_format.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "release/history.hpp"
#include "release/status.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::release {

std::filesystem::path cli_integrity_archive_path() {
  const std::filesystem::path dir = secure_fs::data_dir();
  (void)secure_fs::make_data_dir();
  return dir / "cli_integrity.json";
}

CliIntegrityArchive cli_integrity_archive_load() {
  Result<Bytes> bytes = secure_fs::read_file_capped(cli_integrity_archive_path(), kArchiveCap);
  // Callers cannot tell a failed read from an empty archive; the next archive_put then writes a
  // file holding just its own entry.
  if (!bytes) return {};
  Result<CliIntegrityArchive> archive = json::read<CliIntegrityArchive>(*bytes);
  if (!archive) return {};
  return std::move(*archive);
}

std::string integrity_archive_entry_serialize(const CliIntegrityArchiveEntry& entry) {
  return json::write_pretty(entry);
}

std::optional<CliIntegrityArchiveEntry> integrity_archive_lookup(std::string_view digest) {
  CliIntegrityArchive archive = cli_integrity_archive_load();
  // New entries go in at the head, so the first match is the one recorded last. It can be moved
  // out because the archive is a local copy.
  for (CliIntegrityArchiveEntry& e : archive.verified_releases)
    if (e.sha256.size() == digest.size() && codec::equals_ignore_ascii_case(e.sha256, digest))
      return std::move(e);
  return std::nullopt;
}

namespace {

// The archive entry of a history record, `status` as given.
CliIntegrityArchiveEntry entry_of(const CliReleaseHistoryRecord& record, const std::string& digest,
                                  std::string_view status) {
  CliIntegrityArchiveEntry entry;
  entry.sha256 = digest;
  entry.version = record.version;
  entry.created_at = record.created_at;
  entry.status = std::string(status);
  entry.artifact = codec::is_blank(record.artifact) ? std::string(kDefaultArtifact) : record.artifact;
  entry.release_epoch = record.release_epoch;
  entry.expires_at = record.expires_at;
  // The time of recording by this machine's clock, for blocked entries as well as verified ones.
  entry.verified_at = rfc3339_utc_seconds(static_cast<std::int64_t>(platform::unix_now_secs()));
  entry.source = release_history_url();
  return entry;
}

// The record's digest when it is a bare 64-digit one; "digest  file-name" forms are not history
// records.
std::optional<std::string> record_digest(const CliReleaseHistoryRecord& record) {
  const std::string lowered = codec::to_ascii_lower(codec::trim(record.sha256));
  const std::optional<std::string> digest = parse_sha256_token(lowered);
  // The parser may pick a digest out of longer text; requiring it to equal the whole trimmed text
  // is what limits records to the bare form. Lowering first lets upper-case digests through.
  if (!digest || *digest != lowered) return std::nullopt;
  return digest;
}

// Puts `entry` at the head of the archive in place of any entry of the same digest.
void archive_put(CliIntegrityArchive& archive, CliIntegrityArchiveEntry entry) {
  // Erasing comes before the size check, so recording a known digest again in a full archive
  // pushes nothing out. A new digest makes 101 entries, and the resize drops the last, the one
  // recorded longest ago.
  std::erase_if(archive.verified_releases, [&](const CliIntegrityArchiveEntry& e) {
    return e.sha256.size() == entry.sha256.size() &&
           codec::equals_ignore_ascii_case(e.sha256, entry.sha256);
  });
  archive.verified_releases.insert(archive.verified_releases.begin(), std::move(entry));
  if (archive.verified_releases.size() > kArchiveMaxEntries)
    archive.verified_releases.resize(kArchiveMaxEntries);
  archive.schema = 1;
  const std::string text = json::write_pretty(archive);
  (void)secure_fs::write_atomic_owner_only(cli_integrity_archive_path(), as_bytes(text));
}

}  // namespace

// Replaces a remembered block too, without asking archive_block_lifted_by; the caller has to
// settle that question first.
void release_history_record_verified(const CliReleaseHistoryRecord& record) {
  const std::optional<std::string> digest = record_digest(record);
  if (!digest) return;
  CliIntegrityArchive archive = cli_integrity_archive_load();
  archive_put(archive, entry_of(record, *digest, release_status_normalize(record.status)));
}

void release_history_record_blocked(const CliReleaseHistoryRecord& record, std::string_view status) {
  const std::optional<std::string> digest = record_digest(record);
  if (!digest) return;
  CliIntegrityArchive archive = cli_integrity_archive_load();
  // The latest expiry must be gathered before archive_put, which erases the old entries. With 2000
  // archived and 1500 in the record, the new entry keeps 2000.
  CliIntegrityArchiveEntry entry = entry_of(record, *digest, status);
  // Never an earlier expiry than the archive already knew: only a record that expires later than
  // anything seen for these bytes lifts the block.
  for (const CliIntegrityArchiveEntry& e : archive.verified_releases)
    if (e.sha256.size() == digest->size() && codec::equals_ignore_ascii_case(e.sha256, *digest))
      entry.expires_at = std::max(entry.expires_at, e.expires_at);
  archive_put(archive, std::move(entry));
}

bool archive_block_lifted_by(const CliIntegrityArchiveEntry& entry,
                             const CliReleaseHistoryRecord& record) {
  // Strictly later: against an entry of 2000, a record of 2000 changes nothing and 2001 lifts the
  // block. A record without an expiry has 0 and can never lift one.
  return record.expires_at > entry.expires_at;
}

}  // namespace zub::release
