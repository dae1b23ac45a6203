#pragma once
// The storage history: a private log, kept only on this machine in "storage_history.json" of the
// data folder, of what was uploaded to and downloaded from the storage server. One JSON array,
// newest first, at most 50 entries, written whole through the owner-only atomic writer. A file
// that is missing, unreadable, over 1 MiB or malformed reads as an empty history; a failed
// append is dropped silently.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"

namespace zub::storage {

inline constexpr std::uint64_t kHistoryFileCap = 1048576;
inline constexpr std::size_t kHistoryMaxEntries = 50;

struct HistoryEntry {
  std::string kind;  // "upload" or "download"
  std::string id;    // the server's cid
  std::string name;
  std::uint64_t size = 0;
  std::string timestamp;  // UTC "%Y-%m-%d %H:%M:%S"
};

// Creates the data folder when it is missing (a failure is ignored).
std::filesystem::path storage_history_path();
std::vector<HistoryEntry> storage_history_load();
void storage_history_append(std::string_view kind, std::string_view id, std::string_view name,
                            std::uint64_t size);

}  // namespace zub::storage

template <>
struct zub::json::Record<zub::storage::HistoryEntry> {
  using R = zub::storage::HistoryEntry;
  static constexpr std::string_view name = "HistoryEntry";
  static constexpr auto members =
      std::make_tuple(field("kind", &R::kind), field("id", &R::id), field("name", &R::name),
                      field("size", &R::size), field("timestamp", &R::timestamp));
};
