#pragma once
// The local archive of releases verified against the published history, cli_integrity.json in
// the data folder: newest first, at most 100 entries. It lets the client vouch for itself when the
// history cannot be reached, and it remembers a release the history showed revoked or expired. It
// never causes a failure: a missing or broken file is an empty archive, and a failed write is
// dropped.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "release/api_records.hpp"

namespace zub::release {

inline constexpr std::size_t kArchiveMaxEntries = 100;
inline constexpr std::uint64_t kArchiveCap = 1024 * 1024;

struct CliIntegrityArchiveEntry {
  std::string sha256;
  std::string version;
  std::string created_at;
  std::string status;
  std::string artifact;
  std::uint64_t release_epoch = 0;
  std::uint64_t expires_at = 0;
  std::string verified_at;
  std::string source;
};

struct CliIntegrityArchive {
  std::uint32_t schema = 1;
  std::vector<CliIntegrityArchiveEntry> verified_releases;
};

constexpr auto json_record(json::Tag<CliIntegrityArchiveEntry>) {
  using R = CliIntegrityArchiveEntry;
  return json::describe("CliIntegrityArchiveEntry", json::field("sha256", &R::sha256),
                        json::field("version", &R::version),
                        json::field("created_at", &R::created_at),
                        json::field("status", &R::status), json::field("artifact", &R::artifact),
                        json::field("release_epoch", &R::release_epoch).or_default(),
                        json::field("expires_at", &R::expires_at).or_default(),
                        json::field("verified_at", &R::verified_at),
                        json::field("source", &R::source));
}
constexpr auto json_record(json::Tag<CliIntegrityArchive>) {
  using R = CliIntegrityArchive;
  return json::describe(
      "CliIntegrityArchive",
      json::field("schema", &R::schema).or_else([] { return std::uint32_t{1}; }),
      json::field("verified_releases", &R::verified_releases).or_default());
}

// Creates the data folder when missing (a failure to do so is ignored).
std::filesystem::path cli_integrity_archive_path();
CliIntegrityArchive cli_integrity_archive_load();
// The pretty text of one entry, as the archive writer lays it out.
std::string integrity_archive_entry_serialize(const CliIntegrityArchiveEntry& entry);
// The first entry whose sha256 equals `digest` (same length, ASCII case ignored).
std::optional<CliIntegrityArchiveEntry> integrity_archive_lookup(std::string_view digest);
// Puts a record that matched the executable and passed its metadata check at the head of the
// archive (replacing an entry of the same digest). Silent about every failure.
void release_history_record_verified(const CliReleaseHistoryRecord& record);
// Remembers that the history showed these bytes revoked or expired (`status` "revoked" or
// "expired"), so that a history that later cannot be reached, or answers with what it said
// before, does not bring the release back. The entry keeps the latest expiry seen for the bytes.
void release_history_record_blocked(const CliReleaseHistoryRecord& record, std::string_view status);
// A remembered block is lifted only by a newer record: one that expires later than the entry.
bool archive_block_lifted_by(const CliIntegrityArchiveEntry& entry,
                             const CliReleaseHistoryRecord& record);

}  // namespace zub::release
