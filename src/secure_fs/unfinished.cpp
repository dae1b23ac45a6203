#include "secure_fs/unfinished.hpp"

#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/host.hpp"
#include "platform/paths.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::secure_fs {

namespace unfinished_detail {

constexpr std::uint64_t kRecordCap = 65536;
constexpr std::string_view kRecordSuffix = ".rec";

struct Listed {
  fs::path file;
  fs::path record;  // empty when it could not be written (and for a kept file)
  fs::path keep_as;  // a kept file's own name; empty for a file removed when cut short
  std::string note;
};

struct Registry {
  std::mutex mutex;
  std::map<std::uint64_t, Listed> files;
  std::uint64_t next_id = 1;
  bool ending = false;
};

// Never destroyed: the signal thread may still reach it while the process exits.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

struct Writer {
  std::uint64_t pid = 0;
  std::uint64_t start = 0;  // 0 where the system does not tell
};

Writer own_writer() {
  const std::uint64_t pid = platform::process_id();
  return {pid, platform::process_start_ticks(pid).value_or(0)};
}

std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "{pid}-{start}-{serial}.rec"; the writer, or none for any other name.
std::optional<Writer> record_writer(std::string_view name) {
  if (!name.ends_with(kRecordSuffix)) return std::nullopt;
  name.remove_suffix(kRecordSuffix.size());
  const std::size_t first = name.find('-');
  const std::size_t second = name.find('-', first == std::string_view::npos ? 0 : first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
  auto pid = decimal(name.substr(0, first));
  auto start = decimal(name.substr(first + 1, second - first - 1));
  if (!pid || !start || !decimal(name.substr(second + 1))) return std::nullopt;
  return Writer{*pid, *start};
}

bool writer_runs(const Writer& writer) {
  if (writer.start == 0) return platform::process_alive(writer.pid);
  auto start = platform::process_start_ticks(writer.pid);
  return start && *start == writer.start;
}

// "{device} {inode}\n{path}".
std::string record_text(const fs::path& file, const platform::FileInfo& info) {
  return fmt::format("{} {}\n", info.device, info.inode) + file.native();
}

struct Record {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  fs::path file;
};

std::optional<Record> parse_record(std::string_view text) {
  const std::size_t line_end = text.find('\n');
  if (line_end == std::string_view::npos) return std::nullopt;
  const std::string_view head = text.substr(0, line_end);
  const std::size_t blank = head.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  auto device = decimal(head.substr(0, blank));
  auto inode = decimal(head.substr(blank + 1));
  const std::string_view path = text.substr(line_end + 1);
  if (!device || !inode || path.empty()) return std::nullopt;
  return Record{*device, *inode, fs::path(std::string(path))};
}

// Removes the recorded file while it is still the file recorded; true when it was removed.
bool remove_recorded_file(const fs::path& record_path) {
  auto bytes = read_file_capped(record_path, kRecordCap);
  if (!bytes) return false;
  auto record = parse_record(as_text(*bytes));
  if (!record) return false;
  auto info = platform::lstat_path(record->file);
  if (!info || info->type != platform::FileType::regular) return false;
  const bool identified = record->device != 0 || record->inode != 0;
  if (identified ? (info->device != record->device || info->inode != record->inode) : info->size != 0)
    return false;
  return platform::remove_file(record->file).has_value();
}

}  // namespace unfinished_detail

namespace ud = unfinished_detail;

UnfinishedFile::UnfinishedFile(UnfinishedFile&& other) noexcept
    : id_(std::exchange(other.id_, 0)) {}

UnfinishedFile& UnfinishedFile::operator=(UnfinishedFile&& other) noexcept {
  if (this != &other) {
    forget();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

fs::path unfinished_records_dir() { return data_dir() / "unfinished"; }

UnfinishedFile UnfinishedFile::list(const fs::path& path) {
  static std::once_flag swept;
  std::call_once(swept, [] { (void)sweep_unfinished_files(); });

  const fs::path file = platform::resolve_path(path).value_or(path);
  const ud::Writer me = ud::own_writer();
  ud::Registry& reg = ud::registry();
  std::uint64_t id = 0;
  fs::path record;
  {
    std::lock_guard lock(reg.mutex);
    if (reg.ending) return {};
    id = reg.next_id++;
    record = unfinished_records_dir() / fmt::format("{}-{}-{}{}", me.pid, me.start, id, ud::kRecordSuffix);
    reg.files[id] = {file, record};
  }
  if (!write_atomic_owner_only(record, as_bytes(ud::record_text(file, platform::FileInfo{})))) {
    std::lock_guard lock(reg.mutex);
    if (auto it = reg.files.find(id); it != reg.files.end()) it->second.record.clear();
  }
  return UnfinishedFile(id);
}

UnfinishedFile UnfinishedFile::list_kept(const fs::path& path, const fs::path& target, std::string note) {
  ud::Registry& reg = ud::registry();
  std::lock_guard lock(reg.mutex);
  if (reg.ending) return {};
  const std::uint64_t id = reg.next_id++;
  reg.files[id] = {path, fs::path(), target, std::move(note)};
  return UnfinishedFile(id);
}

void UnfinishedFile::identify(const platform::FileInfo& info) {
  ud::Registry& reg = ud::registry();
  fs::path file;
  fs::path record;
  {
    std::lock_guard lock(reg.mutex);
    auto it = reg.files.find(id_);
    if (it == reg.files.end() || it->second.record.empty()) return;
    file = it->second.file;
    record = it->second.record;
  }
  (void)write_atomic_owner_only(record, as_bytes(ud::record_text(file, info)));
}

Status UnfinishedFile::settle(const std::function<Status()>& step) {
  ud::Registry& reg = ud::registry();
  Status result;
  fs::path record;
  {
    std::lock_guard lock(reg.mutex);
    result = step();
    if (auto it = reg.files.find(id_); it != reg.files.end()) {
      record = std::move(it->second.record);
      reg.files.erase(it);
    }
  }
  id_ = 0;
  if (!record.empty()) (void)platform::remove_file(record);
  return result;
}

void UnfinishedFile::forget() {
  if (id_ == 0) return;
  ud::Registry& reg = ud::registry();
  fs::path record;
  {
    std::lock_guard lock(reg.mutex);
    if (auto it = reg.files.find(id_); it != reg.files.end()) {
      record = std::move(it->second.record);
      reg.files.erase(it);
    }
  }
  id_ = 0;
  if (!record.empty()) (void)platform::remove_file(record);
}

std::vector<std::string> remove_unfinished_files() {
  ud::Registry& reg = ud::registry();
  std::lock_guard lock(reg.mutex);
  reg.ending = true;
  std::vector<std::string> notes;
  for (const auto& [id, listed] : reg.files) {
    if (!listed.keep_as.empty()) {
      auto placed = platform::rename_if_free(listed.file, listed.keep_as);
      if (placed && *placed) (void)platform::sync_dir(listed.keep_as.parent_path());
      notes.push_back(listed.note + platform::path_text(placed && *placed ? listed.keep_as : listed.file));
      continue;
    }
    (void)platform::remove_file(listed.file);
    if (!listed.record.empty()) (void)platform::remove_file(listed.record);
  }
  reg.files.clear();
  return notes;
}

std::size_t sweep_unfinished_files() {
  const fs::path dir = unfinished_records_dir();
  auto names = platform::list_dir_names(dir);
  if (!names) return 0;
  const ud::Writer me = ud::own_writer();
  std::size_t removed = 0;
  for (const std::string& name : *names) {
    auto writer = ud::record_writer(name);
    if (!writer || (writer->pid == me.pid && writer->start == me.start)) continue;
    if (ud::writer_runs(*writer)) continue;
    const fs::path record = dir / name;
    if (ud::remove_recorded_file(record)) ++removed;
    (void)platform::remove_file(record);
  }
  return removed;
}

}  // namespace zub::secure_fs
