#include "main/lock_files.hpp"

#include <array>

#include <fmt/format.h>

#include "core/bytes.hpp"

#include "core/time_format.hpp"
#include "main/errors.hpp"
#include "main/shell_hooks.hpp"
#include "platform/clock.hpp"
#include "platform/host.hpp"
#include "platform/paths.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_fs/state_modes.hpp"

namespace zub::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kHolderReadCap = 64 * 1024;
// A holder that finishes between our open and our lock deletes the file we opened; we then lock
// an orphan and must open the path again. Bounded so a hostile loop cannot keep us spinning.
constexpr int kLockAttempts = 16;

LockRaceHook g_race_hook = nullptr;

std::string read_pid_line(platform::File& file) {
  std::string text;
  std::array<std::uint8_t, 4096> block{};
  while (text.size() < kHolderReadCap) {
    auto n = file.read_some(block);
    if (!n || *n == 0) break;
    text.append(reinterpret_cast<const char*>(block.data()), *n);
  }
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("pid=")) return std::string(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  return "pid=unknown";
}

std::string already_running_message(std::string_view scope, const std::string& pid_line,
                                    const fs::path& path, const Error& os_error) {
  std::string_view head =
      ui_english() ? "ZUB CLI is already running on this PC" : "ZUB CLI уже запущен на этом ПК";
  return fmt::format("{}. scope={}. {}. Lock: {}. OS error: {}", head, scope, pid_line,
                     platform::path_text(path), os_error.render());
}

void write_holder(platform::File& file, std::string_view scope) {
  // The lock holds whatever happens to the content, so write failures are not failures.
  (void)file.truncate(0);
  std::string text = lock_holder_text(scope);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start) + 1;
    (void)file.write_all(as_bytes(std::string_view(text).substr(start, end - start)));
    start = end;
  }
}

}  // namespace

fs::path pc_lock_path() { return secure_fs::per_user_dir() / "session" / "zub_cli.global.lock"; }

fs::path data_dir_lock_path() {
  return secure_fs::data_dir() / "session" / "zub_cli.instance.lock";
}

std::string lock_holder_text(std::string_view scope) {
  auto exe = platform::executable_path();
  std::string exe_text = exe ? platform::path_text(*exe) : "unknown";
  platform::WallTime now = platform::wall_clock_now();
  return fmt::format("pid={}\nscope={}\nexe={}\ndata_dir={}\ncreated_at={}\n",
                     platform::process_id(), scope, exe_text,
                     platform::path_text(secure_fs::data_dir()),
                     rfc3339_utc_auto(now.secs, now.nanos));
}

void set_lock_race_hook_for_tests(LockRaceHook hook) { g_race_hook = hook; }

std::expected<HeldLock, LockFailure> try_acquire_lock_file(const fs::path& path,
                                                           std::string_view scope,
                                                           const fs::path& state_root) {
  fs::path folder = path.parent_path();
  if (folder.empty())
    return std::unexpected(LockFailure{
        "CLI_LOCK_PATH_ERROR", fmt::format("invalid CLI lock path {}", secure_fs::quoted_path(path)),
        exit_code::kFailure});
  // The lock is written into this very folder, never through a link nor into another user's.
  const std::string_view moved_by = scope == "pc" ? secure_fs::kPerUserVar : secure_fs::kDataDirVar;
  if (auto refused = secure_fs::refuse_foreign_folder(folder, moved_by); !refused)
    return std::unexpected(LockFailure{"DATA_DIR_SHARED", refused.error().render(), exit_code::kFailure});
  if (auto made = platform::create_dirs_owner_only(folder); !made)
    return std::unexpected(LockFailure{
        "CLI_LOCK_DIR_ERROR",
        fmt::format("cannot create CLI lock directory {}: {}", secure_fs::quoted_path(folder),
                    made.error().render()),
        exit_code::kFailure});
  secure_fs::narrow_state_path(state_root.empty() ? folder : state_root, path);

  for (int attempt = 0;; ++attempt) {
    auto opened = platform::open_or_create_owner_only(path);
    if (!opened)
      return std::unexpected(LockFailure{
          "CLI_LOCK_OPEN_ERROR",
          fmt::format("cannot open CLI instance lock {}: {}", secure_fs::quoted_path(path),
                      opened.error().render()),
          exit_code::kFailure});
    platform::File file = std::move(*opened);
    if (g_race_hook) g_race_hook(path);
    if (auto locked = file.try_lock_exclusive(); !locked) {
      std::string pid_line = read_pid_line(file);
      return std::unexpected(LockFailure{"CLI_ALREADY_RUNNING",
                                         already_running_message(scope, pid_line, path,
                                                                 locked.error()),
                                         exit_code::kAlreadyRunning});
    }
    if (platform::path_names_file(path, file)) {
      write_holder(file, scope);
      return HeldLock{path, std::string(scope), std::move(file)};
    }
    if (attempt + 1 >= kLockAttempts)
      return std::unexpected(LockFailure{
          "CLI_LOCK_OPEN_ERROR",
          fmt::format("cannot open CLI instance lock {}: {}", secure_fs::quoted_path(path),
                      "the lock file keeps being replaced"),
          exit_code::kFailure});
  }
}

CliLockSet acquire_cli_locks(bool json) {
  CliLockSet set;
  // Before the first lock narrows a folder to owner-only: never under other users' files, whichever
  // folder the client keeps its files or locks in. A folder a dangling link names can never be
  // made, nor one where a file stands: that is the lock folder's failure to be made, said plainly.
  for (const secure_fs::KeptFolder& kept : secure_fs::kept_folders()) {
    auto refused = secure_fs::refuse_shared_folder(kept);
    if (refused) continue;
    using Kind = secure_fs::FolderRefusal::Kind;
    const Kind kind = refused.error().kind;
    const bool unmade = kind == Kind::dangling || kind == Kind::not_folder;
    fail_with_code(json, unmade ? "CLI_LOCK_DIR_ERROR" : "DATA_DIR_SHARED", refused.error().error.render(),
                   exit_code::kFailure);
  }
  struct Want {
    fs::path path;
    std::string_view scope;
  };
  for (const Want& want : {Want{pc_lock_path(), "pc"}, Want{data_dir_lock_path(), "data_dir"}}) {
    // {state root}/session/{lock file}
    auto held = try_acquire_lock_file(want.path, want.scope, want.path.parent_path().parent_path());
    if (!held) fail_with_code(json, held.error().code, held.error().message, held.error().exit_code);
    set.locks.push_back(std::move(*held));
  }
  return set;
}

void release_cli_locks(CliLockSet& set) {
  for (HeldLock& lock : set.locks) {
    // Delete while still holding the lock: a client waiting on this file then finds the path
    // gone when it re-checks, instead of two clients each holding a different inode.
    if (platform::path_names_file(lock.path, lock.file)) (void)platform::remove_file(lock.path);
    lock.file.unlock();
  }
  for (HeldLock& lock : set.locks) lock.file.close();
  set.locks.clear();
}

}  // namespace zub::cli
