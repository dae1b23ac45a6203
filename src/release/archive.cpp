#include "release/archive.hpp"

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
  (void)platform::create_dirs_owner_only(dir);
  return dir / "cli_integrity.json";
}

CliIntegrityArchive cli_integrity_archive_load() {
  Result<Bytes> bytes = secure_fs::read_file_capped(cli_integrity_archive_path(), kArchiveCap);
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
  for (CliIntegrityArchiveEntry& e : archive.verified_releases)
    if (e.sha256.size() == digest.size() && codec::equals_ignore_ascii_case(e.sha256, digest))
      return std::move(e);
  return std::nullopt;
}

void release_history_record_verified(const CliReleaseHistoryRecord& record) {
  const std::optional<std::string> digest =
      parse_sha256_token(codec::to_ascii_lower(codec::trim(record.sha256)));
  // Only a bare 64-digit digest is recorded; "digest  file-name" forms are not history records.
  if (!digest || *digest != codec::to_ascii_lower(codec::trim(record.sha256))) return;
  CliIntegrityArchive archive = cli_integrity_archive_load();
  std::erase_if(archive.verified_releases, [&](const CliIntegrityArchiveEntry& e) {
    return e.sha256.size() == digest->size() && codec::equals_ignore_ascii_case(e.sha256, *digest);
  });
  CliIntegrityArchiveEntry entry;
  entry.sha256 = *digest;
  entry.version = record.version;
  entry.created_at = record.created_at;
  entry.status = std::string(release_status_normalize(record.status));
  entry.artifact = codec::is_blank(record.artifact) ? std::string(kDefaultArtifact) : record.artifact;
  entry.release_epoch = record.release_epoch;
  entry.expires_at = record.expires_at;
  entry.verified_at =
      rfc3339_utc_seconds(static_cast<std::int64_t>(platform::unix_now_secs()));
  entry.source = release_history_url();
  archive.verified_releases.insert(archive.verified_releases.begin(), std::move(entry));
  if (archive.verified_releases.size() > kArchiveMaxEntries)
    archive.verified_releases.resize(kArchiveMaxEntries);
  archive.schema = 1;
  const std::string text = json::write_pretty(archive);
  (void)secure_fs::write_atomic_owner_only(cli_integrity_archive_path(), as_bytes(text));
}

}  // namespace zub::release
