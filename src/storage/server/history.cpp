/*
 * Keeps the transfer log as one JSON array that each append loads, changes in memory and writes
 * back whole. Every load failure counts as an empty log, so the append after one starts a new list
 * in place of the old file.
 */
#include "storage/server/history.hpp"

#include "core/time_format.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::storage {

std::filesystem::path storage_history_path() {
  const auto dir = secure_fs::data_dir();
  (void)secure_fs::make_data_dir();
  return dir / "storage_history.json";
}

std::vector<HistoryEntry> storage_history_load() {
  const auto path = storage_history_path();
  if (!platform::lstat_path(path)) return {};
  auto text = secure_fs::read_text_capped(path, kHistoryFileCap);
  if (!text) return {};
  auto entries = json::read<std::vector<HistoryEntry>>(*text);
  if (!entries) return {};
  return std::move(*entries);
}

void storage_history_append(std::string_view kind, std::string_view id, std::string_view name,
                            std::uint64_t size) {
  auto entries = storage_history_load();
  HistoryEntry entry{std::string(kind), std::string(id), std::string(name), size,
                     format_civil(civil_from_unix(platform::wall_clock_now().secs),
                                  "%Y-%m-%d %H:%M:%S")};
  // The newest entry goes to the front so that the cut below drops the oldest: with 50 stored, the
  // insert gives 51 and the resize removes the last one.
  entries.insert(entries.begin(), std::move(entry));
  if (entries.size() > kHistoryMaxEntries) entries.resize(kHistoryMaxEntries);
  const std::string text = json::write_pretty(entries);
  (void)secure_fs::write_atomic_owner_only(storage_history_path(), as_bytes(text));
}

}  // namespace zub::storage
