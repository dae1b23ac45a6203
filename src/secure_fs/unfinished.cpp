#include "secure_fs/unfinished.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "codec/text.hpp"
#include "platform/checkpoints.hpp"
#include "platform/host.hpp"
#include "platform/paths.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/set_saved_note.hpp"
#include "secure_fs/swept_folder.hpp"
#include "secure_fs/ui_lang.hpp"

namespace zub::secure_fs {

namespace unfinished_detail {

constexpr std::uint64_t kRecordCap = 65536;
// A set's record names every file of the set: a folder of many thousand files fits.
constexpr std::uint64_t kSetRecordCap = 64u << 20;
constexpr std::string_view kRecordSuffix = ".rec";
constexpr std::string_view kSetSuffix = ".set";
// A folder made for the user (new_folder.hpp).
constexpr std::string_view kFolderSuffix = ".dir";
static_assert(kSetSuffix.size() == kRecordSuffix.size() && kFolderSuffix.size() == kRecordSuffix.size());
// What the atomic writer adds to the name of the temporary file of a record it writes.
constexpr std::string_view kTempInfix = ".tmp-";
// How a kept file's record begins (a record of a file to remove begins with a number).
constexpr std::string_view kKeptMark = "kept ";

struct Listed {
  fs::path file;
  std::optional<WorkEnd> end;  // the step that ends the work the file is part of
  fs::path record;  // empty when it could not be written (and for a file listed as kept)
  fs::path keep_as;  // a kept file's own name; empty for a file removed when cut short
  std::string note;
  platform::FileInfo identity;  // once identified
};

struct Registry {
  std::mutex mutex;
  std::map<std::uint64_t, Listed> files;
  std::uint64_t next_id = 1;
  bool ending = false;
  // An interrupt's cleanup has begun: it takes the lock as soon as it is free.
  std::atomic<bool> cleanup_waits = false;
  // What to tell of a set placed while the cleanup waited: the set's own run never will.
  std::string waited_set_note;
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

// Once the cleanup of an interrupted run has begun, the thread that meets it waits here for the
// process to end: whatever it would do next (create, rename or remove a listed file) could only
// race the cleanup.
[[noreturn]] void hold_until_the_end() {
  platform::checkpoint("held-until-the-end");
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// "{pid}-{start}-{serial}.rec" (one file) or ".set" (a set placed together); the writer, or none
// for any other name.
std::optional<Writer> record_writer(std::string_view name) {
  if (!name.ends_with(kRecordSuffix) && !name.ends_with(kSetSuffix) && !name.ends_with(kFolderSuffix))
    return std::nullopt;
  name.remove_suffix(kRecordSuffix.size());
  const std::size_t first = name.find('-');
  const std::size_t second = name.find('-', first == std::string_view::npos ? 0 : first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
  auto pid = decimal(name.substr(0, first));
  auto start = decimal(name.substr(first + 1, second - first - 1));
  if (!pid || !start || !decimal(name.substr(second + 1))) return std::nullopt;
  return Writer{*pid, *start};
}

// ".{record name}.tmp-{pid}-{noise}": a record's temporary file, as a writer killed while writing
// the record leaves it; the record's writer, or none for any other name.
std::optional<Writer> record_temp_writer(std::string_view name) {
  if (!name.starts_with('.')) return std::nullopt;
  const std::size_t infix = name.rfind(kTempInfix);
  if (infix == std::string_view::npos || infix < 1) return std::nullopt;
  return record_writer(name.substr(1, infix - 1));
}

bool writer_runs(const Writer& writer) {
  if (writer.start == 0) return platform::process_alive(writer.pid);
  auto start = platform::process_start_ticks(writer.pid);
  return start && *start == writer.start;
}

// The file is named by the caller (a temporary name means nothing to the user), the record by
// its folder, and the system's reason ends it.
std::unexpected<Error> record_error(const Error& error) {
  return fail("its record in the data folder ({}) cannot be written: {}",
              platform::path_text(unfinished_records_dir()), error.root().message());
}

// "{device} {inode}\n{path}", and for a file of a piece of work that ends in one step
// "\0{device} {inode}\n{target}" of that step (a path holds no NUL).
std::string record_text(const fs::path& file, const platform::FileInfo& info, const std::optional<WorkEnd>& end) {
  std::string text = fmt::format("{} {}\n", info.device, info.inode) + file.native();
  if (end) {
    text.push_back('\0');
    text += fmt::format("{} {}\n", end->file.device, end->file.inode);
    text += platform::resolve_path(end->target).value_or(end->target).native();
  }
  return text;
}

struct Record {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string_view rest;  // what follows the identity's line
};

// "{device} {inode}\n" and what follows.
std::optional<Record> parse_identity(std::string_view text) {
  const std::size_t line_end = text.find('\n');
  if (line_end == std::string_view::npos) return std::nullopt;
  const std::string_view head = text.substr(0, line_end);
  const std::size_t blank = head.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  auto device = decimal(head.substr(0, blank));
  auto inode = decimal(head.substr(blank + 1));
  if (!device || !inode) return std::nullopt;
  return Record{*device, *inode, text.substr(line_end + 1)};
}

// "kept {device} {inode}\n{path}\0{target}\0{label}": the record of a kept file.
std::string kept_record_text(const Listed& listed, const fs::path& target, std::string_view label) {
  std::string text = fmt::format("{}{} {}\n", kKeptMark, listed.identity.device, listed.identity.inode);
  text += listed.file.native();
  text.push_back('\0');
  text += target.native();
  text.push_back('\0');
  text += label;
  return text;
}

std::optional<LeftKeptFile> parse_kept_record(std::string_view text) {
  if (!text.starts_with(kKeptMark)) return std::nullopt;
  auto record = parse_identity(text.substr(kKeptMark.size()));
  if (!record) return std::nullopt;
  const std::size_t first = record->rest.find('\0');
  const std::size_t second =
      first == std::string_view::npos ? std::string_view::npos : record->rest.find('\0', first + 1);
  if (second == std::string_view::npos || first == 0 || second == first + 1) return std::nullopt;
  LeftKeptFile left;
  left.file = std::string(record->rest.substr(0, first));
  left.target = std::string(record->rest.substr(first + 1, second - first - 1));
  left.label = std::string(record->rest.substr(second + 1));
  left.identity.device = record->device;
  left.identity.inode = record->inode;
  return left;
}

// The file's path and the step that ends its work, when the record names one; none for a record
// that says neither.
struct FileAndEnd {
  fs::path file;
  std::optional<WorkEnd> end;
};
std::optional<FileAndEnd> parse_file_and_end(std::string_view rest) {
  const std::size_t nul = rest.find('\0');
  FileAndEnd parsed;
  parsed.file = std::string(rest.substr(0, nul));
  if (parsed.file.empty()) return std::nullopt;
  if (nul == std::string_view::npos) return parsed;
  auto end = parse_identity(rest.substr(nul + 1));
  if (!end || end->rest.empty() || end->rest.find('\0') != std::string_view::npos) return std::nullopt;
  parsed.end = WorkEnd{fs::path(std::string(end->rest)), platform::FileInfo{}};
  parsed.end->file.device = end->device;
  parsed.end->file.inode = end->inode;
  return parsed;
}

// Whether the step that ends a piece of work is done: its file under its name. An error when the
// name cannot be looked at (its folder away for now, no right): the record then stays.
Result<bool> work_finished(const WorkEnd& end) {
  auto info = ZUB_TRY(platform::lstat_if_present(end.target));
  return info && info->type == platform::FileType::regular && platform::same_file(*info, end.file);
}

// A record that cannot be read keeps what it names: the user is told which, and what stays.
constexpr UiText kUnreadableSet{
    "cannot read the record {} ({}): the files of a set that a run cut short was placing stay as "
    "they are, some perhaps under their names, until it can be read",
    "не удаётся прочитать запись {} ({}): файлы набора, который размещал прерванный запуск, "
    "остаются как есть (часть, возможно, уже под своими именами), пока её нельзя прочитать"};
constexpr UiText kUnreadableFolder{
    "cannot read the record {} ({}): the folder that a run cut short made stays, empty or not, "
    "until it can be read",
    "не удаётся прочитать запись {} ({}): папка, созданная прерванным запуском, остаётся, пустая "
    "или нет, пока её нельзя прочитать"};
constexpr UiText kUnreadableFile{
    "cannot read the record {} ({}): the file that a run cut short left under a temporary name "
    "stays as it is until it can be read",
    "не удаётся прочитать запись {} ({}): файл, оставленный прерванным запуском под временным "
    "именем, остаётся как есть, пока её нельзя прочитать"};

// A set's record that is settled (its set placed, or taken back) and cannot be removed.
constexpr UiText kRecordStays{
    "cannot remove the record {} ({}): it names nothing to take back; a later start removes it",
    "не удаётся удалить запись {} ({}): по ней ничего не забирается назад; её удалит следующий "
    "запуск"};

std::atomic<RecordNotice> record_notice = nullptr;

void tell_record_stays(const std::string& note) {
  if (RecordNotice notice = record_notice.load()) notice(note);
}

// Empties a set's record that cannot be removed, so that no later run takes anything back by
// it; true when done.
bool empty_record(const fs::path& record) {
  auto file = platform::open_read_write_nofollow(record);
  return file && file->truncate(0) && file->sync();
}

// One that can be read but not made out (garbage: cut, overwritten) says nothing of the file it
// stood for: that stays too, and the record with it, for the user to look at.
constexpr UiText kGarbledRecord{
    "the record {} cannot be made out: whatever files a run cut short left, that it stood for, "
    "stay as they are; remove the record once you have looked at it",
    "запись {} не удаётся разобрать: файлы, оставленные прерванным запуском, о которых она, "
    "остаются как есть; удалите запись, когда посмотрите её"};

constexpr UiText kGarbledFolder{
    "the record {} cannot be made out: the folder that a run cut short made, that it stood for, "
    "stays as it is, empty or not; remove the record once you have looked at it",
    "запись {} не удаётся разобрать: папка, созданная прерванным запуском, о которой она, остаётся "
    "как есть, пустая или нет; удалите запись, когда посмотрите её"};

std::string garbled_note(const fs::path& record) {
  const UiText& text = record.native().ends_with(kFolderSuffix) ? kGarbledFolder : kGarbledRecord;
  return fmt::format(fmt::runtime(text.now()), platform::path_text(record));
}

std::string unreadable_note(const fs::path& record, const Error& error) {
  const UiText& text = record.native().ends_with(kSetSuffix)      ? kUnreadableSet
                       : record.native().ends_with(kFolderSuffix) ? kUnreadableFolder
                                                                  : kUnreadableFile;
  return fmt::format(fmt::runtime(text.now()), platform::path_text(record), error.render());
}

// What became of a file to take back, and for one unsettled, the system's reason.
struct TakeBack {
  TakenBack taken = TakenBack::not_there;
  std::string why;
};

// A record's file removed while `recorded` says it is still the file recorded; the record stays
// for the next run while the outcome is unsettled.
TakeBack take_back(const fs::path& path, const std::function<bool(const platform::FileInfo&)>& recorded) {
  auto info = platform::lstat_if_present(path);
  if (!info) return {TakenBack::unsettled, info.error().root().message()};
  if (!*info || (*info)->type != platform::FileType::regular || !recorded(**info)) return {};
  if (Status removed = platform::remove_file(path); !removed)
    return {TakenBack::unsettled, removed.error().root().message()};
  return {TakenBack::removed, {}};
}

TakeBack take_back_set_place(const SetPlace& place) {
  return take_back(place.target, [&](const platform::FileInfo& info) {
    if (!platform::same_file(info, place.file) || info.size != place.file.size) return false;
    auto modified = platform::modified_unix_nanos(place.target);
    return modified && *modified == place.modified_ns;
  });
}

// The names a sweep could not take back a file from (they could not be looked at, or the file not
// removed): what is there stays, and so do their records, for a later start. The start names the
// first and how many: a set cut short counts each of its files twice, under its temporary name
// and under the name it was to take.
struct LeftFiles {
  std::size_t count = 0;
  fs::path first;
  std::string why;

  void add(const fs::path& file, const std::string& reason) {
    if (count++ == 0) {
      first = file;
      why = reason;
    }
  }
};

constexpr UiText kFileLeft{
    "cannot take back what a run cut short left under the name {} ({}): it stays as it is, and so "
    "does its record in {}, until a later start can",
    "не удаётся забрать назад то, что прерванный запуск оставил под именем {} ({}): оно остаётся "
    "как есть, как и его запись в {}, пока это не удастся при следующем запуске"};
constexpr UiText kFilesLeft{
    "cannot take back what a run cut short left under {} names, {} among them ({}): it stays as it "
    "is, and so do the records in {}, until a later start can",
    "не удаётся забрать назад то, что прерванный запуск оставил под именами ({}), среди них {} "
    "({}): всё остаётся как есть, как и записи в {}, пока это не удастся при следующем запуске"};

std::string left_files_note(const LeftFiles& left) {
  const std::string dir = platform::path_text(unfinished_records_dir());
  if (left.count == 1)
    return fmt::format(fmt::runtime(kFileLeft.now()), platform::path_text(left.first), left.why, dir);
  return fmt::format(fmt::runtime(kFilesLeft.now()), left.count, platform::path_text(left.first), left.why, dir);
}

// A folder a killed run made that could not be looked at or removed, though empty.
constexpr UiText kFolderLeft{
    "cannot remove the folder {} that a run cut short made ({}): it stays, and so does its record "
    "{}, until a later start can",
    "не удаётся удалить папку {}, созданную прерванным запуском ({}): она остаётся, как и её "
    "запись {}, пока это не удастся при следующем запуске"};

// "{device} {inode} {size} {modified_ns} {target}\0" for each file of a set: a path holds no NUL.
// The target is absolute, as the path of a single file's record is.
std::string set_record_text(std::span<const SetPlace> places) {
  std::string text;
  for (const SetPlace& place : places) {
    text += fmt::format("{} {} {} {} ", place.file.device, place.file.inode, place.file.size, place.modified_ns);
    text += platform::resolve_path(place.target).value_or(place.target).native();
    text.push_back('\0');
  }
  return text;
}

struct SetTakenBack {
  std::size_t removed = 0;
  std::vector<SetPlace> places;  // every file the record names, for the note
  bool settled = true;  // every target dealt with
  bool garbled = false;  // an entry that cannot be made out: what it named is not known
};

// Removes each target of a set's record that is still the file placed there, adding to `left`
// each that could not be dealt with; one in a folder the folder rule refuses stays, unsettled, and
// `notes` says so once. An error when the record cannot be read.
Result<SetTakenBack> remove_placed_set(const fs::path& record_path, LeftFiles& left,
                                       std::vector<std::string>& notes) {
  const Bytes bytes = ZUB_TRY(read_file_capped(record_path, kSetRecordCap));
  std::string_view text = as_text(bytes);
  SetTakenBack result;
  while (!text.empty()) {
    const std::size_t end = text.find('\0');
    // Records are written whole (atomic_write): a tail that is no entry is garbage.
    if (end == std::string_view::npos) {
      result.garbled = true;
      break;
    }
    const std::string_view entry = text.substr(0, end);
    text.remove_prefix(end + 1);
    // Four numbers, then the path (which may hold blanks).
    std::array<std::uint64_t, 4> numbers{};
    std::string_view rest = entry;
    bool whole = true;
    for (std::uint64_t& number : numbers) {
      const std::size_t blank = rest.find(' ');
      auto value = blank == std::string_view::npos ? std::nullopt : decimal(rest.substr(0, blank));
      if (!value) {
        whole = false;
        break;
      }
      number = *value;
      rest.remove_prefix(blank + 1);
    }
    if (!whole || rest.empty()) {
      result.garbled = true;
      continue;
    }
    SetPlace place;
    place.target = std::string(rest);
    place.modified_ns = static_cast<std::int64_t>(numbers[3]);
    place.file.device = numbers[0];
    place.file.inode = numbers[1];
    place.file.size = numbers[2];
    // In a folder the rule refuses, what is there is left, and said once for the folder.
    if (!sweep_may_enter(place.target.parent_path(), notes)) {
      result.settled = false;
      result.places.push_back(std::move(place));
      continue;
    }
    const TakeBack taken = take_back_set_place(place);
    if (taken.taken == TakenBack::removed) ++result.removed;
    if (taken.taken == TakenBack::unsettled) {
      result.settled = false;
      left.add(place.target, taken.why);
    }
    result.places.push_back(std::move(place));
  }
  return result;
}

// Serials of folder records: their names differ from the others' by the suffix alone.
std::atomic<std::uint64_t> next_folder_serial = 1;

// A folder a killed run made, as its record names it.
struct LeftFolder {
  fs::path record;
  fs::path folder;
  platform::FileInfo identity;  // device and inode
  Writer writer;
};

// Removes a killed run's folder while it is still the folder made and empty: by its identity, or,
// for a record written before the folder was made and never given one, any folder there (the run
// was killed in between, so it may have made it). One that holds anything is the user's now. An
// error, and the record stays, when it could not be looked at, or is empty and was not removed.
Status remove_left_folder(const LeftFolder& left) {
  auto info = platform::lstat_if_present(left.folder);
  if (!info) return std::unexpected(std::move(info).error());
  const bool identified = left.identity.device != 0 || left.identity.inode != 0;
  if (!*info || (*info)->type != platform::FileType::directory ||
      (identified && !platform::same_file(**info, left.identity)))
    return {};
  Status removed = platform::remove_empty_dir(left.folder);
  if (removed) return {};
  auto inside = platform::list_dir_names(left.folder);
  if (inside && !inside->empty()) return {};
  return removed;
}

// Removes the recorded file while it is still the file recorded.
TakeBack remove_recorded_file(const Record& record, const fs::path& file) {
  const bool identified = record.device != 0 || record.inode != 0;
  return take_back(file, [&](const platform::FileInfo& info) {
    return identified ? info.device == record.device && info.inode == record.inode : info.size == 0;
  });
}

// Whether a kept file is under its own name already: gone from where it was kept, and its target
// the very file recorded. A file never identified is never taken for one found there.
bool named_already(const fs::path& file, const fs::path& target, const platform::FileInfo& identity) {
  if (identity.device == 0 && identity.inode == 0) return false;
  auto kept = platform::lstat_if_present(file);
  if (!kept || *kept) return false;
  auto there = platform::lstat_if_present(target);
  return there && *there && (*there)->type == platform::FileType::regular && platform::same_file(**there, identity);
}

}  // namespace unfinished_detail

namespace ud = unfinished_detail;

TakenBack take_back_placed(const SetPlace& place) { return ud::take_back_set_place(place).taken; }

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

void set_record_notice(RecordNotice notice) { ud::record_notice.store(notice); }

Result<UnfinishedFile> UnfinishedFile::list(const fs::path& path, const std::optional<WorkEnd>& end) {
  static std::once_flag swept;
  std::call_once(swept, [] { (void)sweep_unfinished_files(); });

  const fs::path file = platform::resolve_path(path).value_or(path);
  const ud::Writer me = ud::own_writer();
  ud::Registry& reg = ud::registry();
  std::uint64_t id = 0;
  fs::path record;
  // The record is written under the lock: the cleanup of an interrupt either comes first (and
  // nothing is listed or created after it) or finds the record whole, never one being written.
  std::lock_guard lock(reg.mutex);
  if (reg.ending) return UnfinishedFile();
  id = reg.next_id++;
  record = unfinished_records_dir() / fmt::format("{}-{}-{}{}", me.pid, me.start, id, ud::kRecordSuffix);
  // No file without its record: after a kill, nothing else would take it back.
  if (Status written =
          write_atomic_owner_only(record, as_bytes(ud::record_text(file, platform::FileInfo{}, end)));
      !written) {
    // One the disk did not confirm may stand there all the same: it lists nothing.
    (void)platform::remove_file(record);
    return ud::record_error(written.error());
  }
  reg.files[id] = {file, end, record};
  return UnfinishedFile(id);
}

UnfinishedFile UnfinishedFile::list_kept(const fs::path& path, const fs::path& target, std::string note) {
  ud::Registry& reg = ud::registry();
  std::lock_guard lock(reg.mutex);
  if (reg.ending) return {};
  const std::uint64_t id = reg.next_id++;
  reg.files[id] = {path, std::nullopt, fs::path(), target, std::move(note)};
  return UnfinishedFile(id);
}

Status UnfinishedFile::keep(const fs::path& target, std::string note, std::string label) {
  ud::Registry& reg = ud::registry();
  std::unique_lock lock(reg.mutex);
  if (reg.ending) {
    lock.unlock();
    ud::hold_until_the_end();
  }
  auto it = reg.files.find(id_);
  if (it == reg.files.end()) return {};
  ud::Listed& entry = it->second;
  if (!entry.record.empty()) {
    // Under the lock, and in one step over the same name: a kill after this leaves no record that
    // would have the next run remove the file. One the disk did not take (or did not confirm)
    // leaves the listing as it was, a file to take back, for the caller, which learns why.
    const fs::path absolute_target = platform::resolve_path(target).value_or(target);
    if (Status written =
            write_atomic_owner_only(entry.record, as_bytes(ud::kept_record_text(entry, absolute_target, label)));
        !written)
      return ud::record_error(written.error());
  }
  entry.keep_as = target;
  entry.note = std::move(note);
  return {};
}

Status UnfinishedFile::identify(const platform::FileInfo& info) {
  ud::Registry& reg = ud::registry();
  std::lock_guard lock(reg.mutex);
  auto it = reg.files.find(id_);
  if (it == reg.files.end()) return {};
  it->second.identity = info;
  if (it->second.record.empty()) return {};
  if (Status written = write_atomic_owner_only(it->second.record,
                                               as_bytes(ud::record_text(it->second.file, info, it->second.end)));
      !written)
    return ud::record_error(written.error());
  return {};
}

Status UnfinishedFile::create(const std::function<Status()>& step) {
  ud::Registry& reg = ud::registry();
  std::unique_lock lock(reg.mutex);
  if (reg.ending) {
    lock.unlock();
    ud::hold_until_the_end();
  }
  Status made = step();
  // The file is there now: a kill from here on must find it recorded already (list()).
  platform::checkpoint("unfinished-created");
  return made;
}

Status UnfinishedFile::settle(const std::function<Status()>& step) {
  ud::Registry& reg = ud::registry();
  Status result;
  fs::path record;
  {
    std::unique_lock lock(reg.mutex);
    if (reg.ending) {
      lock.unlock();
      ud::hold_until_the_end();
    }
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

void UnfinishedFile::leave() {
  if (id_ == 0) return;
  ud::Registry& reg = ud::registry();
  {
    std::lock_guard lock(reg.mutex);
    reg.files.erase(id_);
  }
  id_ = 0;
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

Status settle_together(std::span<UnfinishedFile* const> listings, std::span<const SetPlace> places,
                       const std::function<Status()>& step) {
  ud::Registry& reg = ud::registry();
  std::string saved_note = set_saved_note(places);
  Status result;
  std::optional<std::string> record_stays;
  bool cleanup_waited = false;
  {
    std::unique_lock lock(reg.mutex);
    if (reg.ending) {
      lock.unlock();
      ud::hold_until_the_end();
    }
    const ud::Writer me = ud::own_writer();
    const fs::path set_record =
        unfinished_records_dir() / fmt::format("{}-{}-{}{}", me.pid, me.start, reg.next_id++, ud::kSetSuffix);
    // No name taken without the record: a kill in the middle would leave a part of the set for
    // good. The listings stay, for the caller to discard.
    if (Status written = write_atomic_owner_only(set_record, as_bytes(ud::set_record_text(places))); !written) {
      // One the disk did not confirm may stand there all the same: nothing is placed under it.
      (void)platform::remove_file(set_record);
      // An interrupt that came meanwhile removes the files, and ends the run.
      if (reg.cleanup_waits.load()) {
        lock.unlock();
        ud::hold_until_the_end();
      }
      return fail("nothing is placed: the record of the set in the data folder ({}) cannot be written: {}",
                  platform::path_text(unfinished_records_dir()), written.error().root().message());
    }
    result = step();
    platform::checkpoint("set-record-removing");
    if (Status removed = platform::remove_file(set_record); !removed) {
      // A record that stays must never take back a set this run reports as placed: emptied, it
      // names nothing. When it can be neither, the set is taken back now, as the next start would.
      if (ud::empty_record(set_record)) {
        record_stays = fmt::format(fmt::runtime(ud::kRecordStays.now()), platform::path_text(set_record),
                                   removed.error().root().message());
      } else if (result) {
        for (const SetPlace& place : places) (void)take_back_placed(place);
        result = fail("the record of the set {} can be neither removed nor emptied ({}): nothing is placed",
                      platform::path_text(set_record), removed.error().root().message());
      }
    }
    // Under the lock: an interrupt that waited for the set finds no record of it left behind.
    for (UnfinishedFile* listing : listings) {
      if (auto it = reg.files.find(listing->id_); it != reg.files.end()) {
        if (!it->second.record.empty()) (void)platform::remove_file(it->second.record);
        reg.files.erase(it);
      }
      listing->id_ = 0;
    }
    // Looked at last, under the lock: a cleanup that came at any moment of the set waits for it,
    // and is told of the set here, since this run says nothing more.
    cleanup_waited = reg.cleanup_waits.load();
    if (cleanup_waited && result) reg.waited_set_note = std::move(saved_note);
  }
  // The interrupt that waited for the set ends the run now, and says what became of the set: the
  // run's own report (or error) after it would only race that.
  if (cleanup_waited) ud::hold_until_the_end();
  if (record_stays) ud::tell_record_stays(*record_stays);
  return result;
}

Status finish_together(std::span<UnfinishedFile* const> listings, const std::function<Status()>& step) {
  ud::Registry& reg = ud::registry();
  std::vector<fs::path> records;
  {
    std::unique_lock lock(reg.mutex);
    if (reg.ending) {
      lock.unlock();
      ud::hold_until_the_end();
    }
    ZUB_TRY(step());
    // From here on the work is done: neither an interrupt nor, after a kill, the next run removes
    // any of its files.
    for (UnfinishedFile* listing : listings) {
      if (auto it = reg.files.find(listing->id_); it != reg.files.end()) {
        if (!it->second.record.empty()) records.push_back(std::move(it->second.record));
        reg.files.erase(it);
      }
      listing->id_ = 0;
    }
  }
  for (const fs::path& record : records) {
    platform::checkpoint("work-record-removing");
    (void)platform::remove_file(record);
  }
  return {};
}

std::vector<std::string> remove_unfinished_files() {
  ud::Registry& reg = ud::registry();
  // Said before the lock is tried: a set that holds it now sees this before it lets it go.
  reg.cleanup_waits.store(true);
  std::unique_lock lock(reg.mutex, std::try_to_lock);
  platform::checkpoint("cleanup-lock-tried");
  if (!lock.owns_lock()) {
    // A file is being listed or created, or a set placed: that ends first.
    platform::checkpoint("cleanup-waits");
    lock.lock();
  }
  reg.ending = true;
  std::vector<std::string> notes;
  // A set the interrupt let finish is all there: the user is told so, and where.
  if (!reg.waited_set_note.empty()) notes.push_back(std::move(reg.waited_set_note));
  // The names kept files take here: the work each ends is done once it has it, and its files stay
  // with it, as the next run after a kill would leave them.
  std::set<fs::path> kept_names;
  for (const auto& [id, listed] : reg.files)
    if (!listed.keep_as.empty()) kept_names.insert(listed.keep_as);
  for (const auto& [id, listed] : reg.files) {
    if (listed.keep_as.empty() && listed.end && kept_names.contains(listed.end->target)) continue;
    if (!listed.keep_as.empty()) {
      auto placed = platform::rename_if_free(listed.file, listed.keep_as);
      // One its owner gave its name already, before the run was cut short, is there.
      const bool named_before = (!placed || !*placed) && ud::named_already(listed.file, listed.keep_as, listed.identity);
      std::string note =
          listed.note + platform::path_text((placed && *placed) || named_before ? listed.keep_as : listed.file);
      if (placed && *placed)
        if (Status synced = platform::sync_dir(listed.keep_as.parent_path()); !synced)
          note += unconfirmed_suffix(synced.error());
      notes.push_back(std::move(note));
      // The user is told where it is now: no later run needs to.
      if (!listed.record.empty()) (void)platform::remove_file(listed.record);
      continue;
    }
    (void)platform::remove_file(listed.file);
    if (!listed.record.empty()) (void)platform::remove_file(listed.record);
  }
  reg.files.clear();
  lock.unlock();
  platform::checkpoint("cleanup-done");
  return notes;
}

Swept sweep_unfinished_files() {
  const fs::path dir = unfinished_records_dir();
  // Records in a folder that is not the user's own name nothing of theirs: the run that writes
  // one is refused instead.
  Swept swept;
  if (!sweep_may_enter(dir, swept.notes)) return swept;
  auto names = platform::list_dir_names(dir);
  if (!names) return swept;
  const ud::Writer me = ud::own_writer();
  // Folders go last, the innermost first, and only those of runs whose files are all dealt with:
  // a file that stays (unsettled, unreadable or kept) may be in one of them.
  std::vector<ud::LeftFolder> folders;
  std::set<std::pair<std::uint64_t, std::uint64_t>> files_stay;
  const auto stays = [&](const ud::Writer& writer) { files_stay.insert({writer.pid, writer.start}); };
  // Whatever stays is named: the user learns of a file or a record left for good only here.
  ud::LeftFiles left_files;
  const auto remove_record = [&](const fs::path& record) {
    if (Status removed = platform::remove_file(record); !removed)
      swept.notes.push_back(fmt::format(fmt::runtime(ud::kRecordStays.now()), platform::path_text(record),
                                        removed.error().root().message()));
  };
  for (const std::string& name : *names) {
    const auto temp_writer = ud::record_temp_writer(name);
    auto writer = temp_writer ? temp_writer : ud::record_writer(name);
    if (!writer || (writer->pid == me.pid && writer->start == me.start)) continue;
    if (ud::writer_runs(*writer)) continue;
    const fs::path record = dir / name;
    if (temp_writer) {
      // Half written: nothing in it is acted on.
      if (auto info = platform::lstat_path(record); info && info->type == platform::FileType::regular)
        (void)platform::remove_file(record);
      continue;
    }
    if (name.ends_with(ud::kSetSuffix)) {
      const auto taken = ud::remove_placed_set(record, left_files, swept.notes);
      if (!taken) {
        swept.notes.push_back(ud::unreadable_note(record, taken.error()));
        stays(*writer);
        continue;
      }
      swept.removed += taken->removed;
      // What a set had placed goes with a word of where, whatever else the record says.
      if (taken->removed > 0) swept.notes.push_back(set_taken_back_note(taken->places, taken->removed));
      if (taken->garbled) {
        swept.notes.push_back(ud::garbled_note(record));
        stays(*writer);
        continue;
      }
      if (!taken->settled) {
        stays(*writer);
        continue;
      }
      remove_record(record);
      continue;
    }
    auto bytes = read_file_capped(record, ud::kRecordCap);
    if (!bytes) {
      swept.notes.push_back(ud::unreadable_note(record, bytes.error()));
      stays(*writer);
      continue;
    }
    if (name.ends_with(ud::kFolderSuffix)) {
      auto recorded = ud::parse_identity(as_text(*bytes));
      // The folder it stood for stays, empty or not, and so does the record, for the user.
      if (!recorded || recorded->rest.empty() || recorded->rest.find('\0') != std::string_view::npos) {
        swept.notes.push_back(ud::garbled_note(record));
        continue;
      }
      platform::FileInfo identity;
      identity.device = recorded->device;
      identity.inode = recorded->inode;
      folders.push_back({record, fs::path(std::string(recorded->rest)), identity, *writer});
      continue;
    }
    const std::string_view text = as_text(*bytes);
    // A kept file is its owner's to name (left_kept_files), never removed here; a record of one
    // that cannot be made out is named, as any other.
    if (text.starts_with(ud::kKeptMark)) {
      if (!ud::parse_kept_record(text)) swept.notes.push_back(ud::garbled_note(record));
      stays(*writer);
      continue;
    }
    auto recorded = ud::parse_identity(text);
    auto named = recorded ? ud::parse_file_and_end(recorded->rest) : std::nullopt;
    // Whatever file it stood for stays, as for one that cannot be read: garbage says nothing of it.
    if (!named) {
      swept.notes.push_back(ud::garbled_note(record));
      stays(*writer);
      continue;
    }
    // A file in a folder the rule refuses stays, and its record with it; the folder is said once.
    if (!sweep_may_enter(named->file.parent_path(), swept.notes)) {
      stays(*writer);
      continue;
    }
    Result<bool> finished = false;
    if (named->end) finished = ud::work_finished(*named->end);
    // The work the file is part of is done: the file is where its owner left it, for good.
    const ud::TakeBack taken = !finished   ? ud::TakeBack{TakenBack::unsettled, finished.error().root().message()}
                               : *finished ? ud::TakeBack{}
                                           : ud::remove_recorded_file(*recorded, named->file);
    if (taken.taken == TakenBack::removed) ++swept.removed;
    if (taken.taken != TakenBack::unsettled) {
      remove_record(record);
    } else {
      left_files.add(named->file, taken.why);
      stays(*writer);
    }
  }
  if (left_files.count > 0) swept.notes.push_back(ud::left_files_note(left_files));
  std::sort(folders.begin(), folders.end(), [](const ud::LeftFolder& a, const ud::LeftFolder& b) {
    return std::distance(a.folder.begin(), a.folder.end()) > std::distance(b.folder.begin(), b.folder.end());
  });
  for (const ud::LeftFolder& left : folders) {
    if (files_stay.contains({left.writer.pid, left.writer.start})) continue;
    if (!sweep_may_enter(left.folder.parent_path(), swept.notes)) continue;
    if (Status removed = ud::remove_left_folder(left); !removed) {
      swept.notes.push_back(fmt::format(fmt::runtime(ud::kFolderLeft.now()), platform::path_text(left.folder),
                                        removed.error().root().message(), platform::path_text(left.record)));
      continue;
    }
    remove_record(left.record);
  }
  return swept;
}

Result<fs::path> record_new_folder(const fs::path& folder) {
  const ud::Writer me = ud::own_writer();
  const fs::path record = unfinished_records_dir() / fmt::format("{}-{}-{}{}", me.pid, me.start,
                                                                 ud::next_folder_serial++, ud::kFolderSuffix);
  const fs::path absolute = platform::resolve_path(folder).value_or(folder);
  if (Status written =
          write_atomic_owner_only(record, as_bytes(ud::record_text(absolute, platform::FileInfo{}, std::nullopt)));
      !written) {
    (void)platform::remove_file(record);
    return ud::record_error(written.error());
  }
  return record;
}

Status identify_new_folder(const fs::path& record, const fs::path& folder, const platform::FileInfo& info) {
  const fs::path absolute = platform::resolve_path(folder).value_or(folder);
  if (Status written = write_atomic_owner_only(record, as_bytes(ud::record_text(absolute, info, std::nullopt)));
      !written)
    return ud::record_error(written.error());
  return {};
}

std::vector<LeftKeptFile> left_kept_files() {
  std::vector<LeftKeptFile> left;
  const fs::path dir = unfinished_records_dir();
  // Records in a folder the rule refuses name nothing of the user's: the sweep says it left them.
  if (!refuse_foreign_folder(dir)) return left;
  auto names = platform::list_dir_names(dir);
  if (!names) return left;
  const ud::Writer me = ud::own_writer();
  for (const std::string& name : *names) {
    if (!name.ends_with(ud::kRecordSuffix)) continue;
    auto writer = ud::record_writer(name);
    if (!writer || (writer->pid == me.pid && writer->start == me.start) || ud::writer_runs(*writer)) continue;
    auto bytes = read_file_capped(dir / name, ud::kRecordCap);
    if (!bytes) continue;
    auto kept = ud::parse_kept_record(as_text(*bytes));
    if (!kept) continue;
    kept->record = dir / name;
    left.push_back(std::move(*kept));
  }
  return left;
}

std::vector<std::string> unclaimed_kept_files(const std::function<bool(std::string_view label)>& claimed) {
  static constexpr UiText kUnclaimed{
      "the record {} keeps a file that a run cut short left ({}), of a kind this program does not know ({}): "
      "the file stays as it is; remove the record once you have looked at it",
      "запись {} хранит файл, оставленный прерванным запуском ({}), неизвестного программе вида ({}): файл "
      "остаётся как есть; удалите запись, когда посмотрите её"};
  std::vector<std::string> notes;
  for (const LeftKeptFile& left : left_kept_files()) {
    if (claimed(left.label)) continue;
    notes.push_back(fmt::format(fmt::runtime(kUnclaimed.now()), platform::path_text(left.record),
                                platform::path_text(left.file), codec::quoted(left.label)));
  }
  return notes;
}

Result<std::optional<fs::path>> place_left_kept_file(const LeftKeptFile& left,
                                                     const std::function<bool(const fs::path&)>& take,
                                                     std::optional<Error>* unconfirmed) {
  // Neither looked at nor named through a folder the rule refuses: it stays, and so does its record.
  ZUB_TRY(sweep_refusal(left.file.parent_path()));
  ZUB_TRY(sweep_refusal(left.target.parent_path()));
  auto info = ZUB_TRY_CTX(platform::lstat_if_present(left.file), "look at {}", platform::path_text(left.file));
  // A file is gone only from a folder that is there: one moved away for now may come back with it.
  if (!info) {
    const fs::path folder = left.file.parent_path();
    auto found = ZUB_TRY_CTX(platform::stat_path(folder), "look at {}", platform::path_text(folder));
    if (found.type != platform::FileType::directory)
      return fail("look at {}: Not a directory", platform::path_text(folder));
  }
  const bool identified = left.identity.device != 0 || left.identity.inode != 0;
  // Its owner gave it its name and was cut short before it said so: it is there, to be named.
  if (!info && ud::named_already(left.file, left.target, left.identity)) {
    if (take && !take(left.target)) return left.target;
    (void)platform::remove_file(left.record);
    return left.target;
  }
  // Under its name a file that is not the one recorded (the data folder copied after it took it)
  // is named there once, when its owner takes it for what was kept.
  if (!info && identified && take) {
    auto there = platform::lstat_if_present(left.target);
    if (there && *there && (*there)->type == platform::FileType::regular && take(left.target)) {
      (void)platform::remove_file(left.record);
      return left.target;
    }
  }
  if (!info) {
    (void)platform::remove_file(left.record);
    return std::nullopt;
  }
  // Something else in its place (a folder, a link): nothing to name, and nothing to drop unsaid.
  if (info->type != platform::FileType::regular)
    return fail("look at {}: not a file", platform::path_text(left.file));
  // A file there that is not the one recorded (the data folder copied, say) may still be what was
  // kept: named once, under its name when its owner takes it for that (else where it is).
  if (identified && !platform::same_file(*info, left.identity)) {
    fs::path at = left.file;
    if (take && take(left.file)) {
      auto placed = platform::rename_if_free(left.file, left.target);
      if (placed && *placed) {
        at = left.target;
        if (Status synced = platform::sync_dir(left.target.parent_path()); !synced && unconfirmed)
          *unconfirmed = std::move(synced).error();
      }
    }
    (void)platform::remove_file(left.record);
    return at;
  }
  if (take && !take(left.file)) return left.file;
  auto placed = platform::rename_if_free(left.file, left.target);
  const bool named = placed && *placed;
  if (named)
    if (Status synced = platform::sync_dir(left.target.parent_path()); !synced && unconfirmed)
      *unconfirmed = std::move(synced).error();
  (void)platform::remove_file(left.record);
  return named ? left.target : left.file;
}

Result<platform::File> create_recorded(const fs::path& path, UnfinishedFile& listing,
                                       const std::optional<WorkEnd>& end) {
  const std::string shown = platform::path_text(path);
  ZUB_TRY(refuse_foreign_folder(path.parent_path()));
  listing = ZUB_TRY_CTX(UnfinishedFile::list(path, end), "create {}", shown);
  Result<platform::File> created;
  (void)UnfinishedFile::create([&]() -> Status {
    created = platform::create_new_owner_only(path);
    return {};
  });
  if (!created) {
    listing.forget();
    return fail_with(std::move(created).error(), "create {}", shown);
  }
  return created;
}

}  // namespace zub::secure_fs
