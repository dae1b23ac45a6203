#include "secure_fs/new_folder.hpp"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/checkpoints.hpp"
#include "platform/files.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/unfinished.hpp"

namespace zub::secure_fs {

namespace new_folder_detail {

namespace fs = std::filesystem;

struct Made {
  fs::path folder;
  fs::path record;
};

struct Registry {
  std::mutex mutex;
  std::map<std::uint64_t, std::vector<Made>> made;  // outermost first
  std::uint64_t next_id = 1;
  bool ending = false;
};

// Never destroyed: the signal thread may still reach it while the process exits.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

// Innermost first; rmdir itself refuses a folder that holds anything. The folders are settled
// either way: their records go.
void remove_empty(const std::vector<Made>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    (void)platform::remove_empty_dir(it->folder);
    if (!it->record.empty()) (void)platform::remove_file(it->record);
  }
}

constexpr UiText kFileNotFolder{"{0} is a file, not a folder", "{0} — файл, а не папка"};
constexpr UiText kFileAboveFolder{"create dir {0}: {1} is a file, not a folder",
                                  "create dir {0}: {1} — файл, а не папка"};

}  // namespace new_folder_detail

namespace nfd = new_folder_detail;

Error not_a_folder(const std::filesystem::path& wanted, const std::filesystem::path& file) {
  // "out/" and "out" name one folder.
  const auto bare = [](const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
  };
  if (bare(wanted) == bare(file))
    return Error(fmt::format(fmt::runtime(nfd::kFileNotFolder.now()), quoted_path(file)));
  return Error(fmt::format(fmt::runtime(nfd::kFileAboveFolder.now()), quoted_path(wanted), quoted_path(file)));
}

NewFolder::NewFolder(NewFolder&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

NewFolder& NewFolder::operator=(NewFolder&& other) noexcept {
  if (this != &other) {
    drop();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Status NewFolder::make(const std::filesystem::path& folder, const std::filesystem::path& inner) {
  const std::filesystem::path target = inner.empty() ? folder : folder / inner;
  ZUB_TRY(refuse_foreign_folder(target));
  std::filesystem::path partial;
  for (const std::filesystem::path& element : folder) {
    partial /= element;
    if (element.empty() || element == "/" || element == "." || element == "..") continue;
    ZUB_TRY(make_element(partial, quoted_path(partial), true, target));
  }
  for (const std::filesystem::path& element : inner) {
    partial /= element;
    if (element.empty()) continue;  // a closing separator
    // A peer's name was checked to be a plain one; these would leave the folder all the same.
    if (element == "/" || element == "." || element == "..")
      return fail("create dir {}: not a plain folder name", shown_name(partial.native()));
    ZUB_TRY(make_element(partial, shown_name(partial.native()), false, target));
  }
  return {};
}

Status NewFolder::make_element(const std::filesystem::path& partial, const std::string& shown, bool follow_links,
                               const std::filesystem::path& target) {
  nfd::Registry& reg = nfd::registry();
  // Made and listed in one step, so that an interrupt finds every folder this run made.
  std::unique_lock lock(reg.mutex);
  if (reg.ending) return fail("create dir {}: the run is ending", shown);
  auto present = ZUB_TRY_CTX(platform::lstat_if_present(partial), "create dir {}", shown);
  if (!present) {
    // Recorded before it is made, as a file is: a kill between the two would otherwise leave a
    // folder that nothing takes back. No record (a full data folder), no folder.
    const fs::path record = ZUB_TRY_CTX(record_new_folder(partial), "create dir {}", shown);
    platform::checkpoint("new-folder-recorded");
    auto created = platform::make_dir_owner_only(partial);
    if (!created || !*created) (void)platform::remove_file(record);
    if (!created) return fail_with(std::move(created).error(), "create dir {}", shown);
    if (*created) {
      platform::checkpoint("new-folder-made");
      // A record the data folder does not take (or confirm) is a failure of the run, as any
      // record's: the folder, still empty, goes again with it.
      auto info = platform::lstat_path(partial);
      Status identified = info ? identify_new_folder(record, partial, *info) : Status(std::unexpected(info.error()));
      if (!identified) {
        identified = with_context(std::move(identified), "create dir {}", shown);
        (void)platform::remove_empty_dir(partial);
        (void)platform::remove_file(record);
        return identified;
      }
      if (id_ == 0) id_ = reg.next_id++;
      reg.made[id_].push_back({partial, record});
      return {};
    }
    // Made by someone else meanwhile: theirs, looked at as any folder that was there.
  }
  lock.unlock();
  auto info = follow_links ? platform::stat_path(partial) : platform::lstat_path(partial);
  if (!info) return fail_with(std::move(info).error(), "create dir {}", shown);
  if (info->type == platform::FileType::symlink) return fail("create dir {}: refusing symlink path", shown);
  if (info->type != platform::FileType::directory) return fail(not_a_folder(target, partial));
  return {};
}

std::optional<Error> file_in_the_way(const std::filesystem::path& wanted) {
  std::filesystem::path partial;
  for (const std::filesystem::path& element : wanted) {
    partial /= element;
    if (element.empty() || element == "/" || element == "." || element == "..") continue;
    auto info = platform::stat_path(partial);
    if (!info) return std::nullopt;
    if (info->type != platform::FileType::directory) return not_a_folder(wanted, partial);
  }
  return std::nullopt;
}

void NewFolder::keep() {
  if (id_ == 0) return;
  nfd::Registry& reg = nfd::registry();
  std::lock_guard lock(reg.mutex);
  if (auto it = reg.made.find(id_); it != reg.made.end()) {
    for (const nfd::Made& made : it->second)
      if (!made.record.empty()) (void)platform::remove_file(made.record);
    reg.made.erase(it);
  }
  id_ = 0;
}

void NewFolder::drop() {
  if (id_ == 0) return;
  nfd::Registry& reg = nfd::registry();
  std::lock_guard lock(reg.mutex);
  if (auto it = reg.made.find(id_); it != reg.made.end()) {
    nfd::remove_empty(it->second);
    reg.made.erase(it);
  }
  id_ = 0;
}

void remove_new_empty_folders() {
  nfd::Registry& reg = nfd::registry();
  std::lock_guard lock(reg.mutex);
  reg.ending = true;
  for (const auto& [id, made] : reg.made) nfd::remove_empty(made);
  reg.made.clear();
}

}  // namespace zub::secure_fs
