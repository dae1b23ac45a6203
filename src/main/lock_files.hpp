#pragma once
// The two CLI lock files: one running client per user of this computer ("pc", under the per-user
// application data folder) and one per data folder ("data_dir"). Each is an exclusive,
// non-waiting whole-file lock; the file records its holder.

#include <expected>
#include <filesystem>
#include <string_view>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace zub::cli {

struct HeldLock {
  std::filesystem::path path;
  std::string scope;
  platform::File file;
};

struct CliLockSet {
  std::vector<HeldLock> locks;  // "pc" first, then "data_dir"
};

// A refused lock, ready for fail_with_code.
struct LockFailure {
  std::string code;
  std::string message;
  int exit_code = 1;
};

// {LocalAppData}/zub/session/zub_cli.global.lock ("." in place of the folder when there is none).
std::filesystem::path pc_lock_path();
// {data folder}/session/zub_cli.instance.lock
std::filesystem::path data_dir_lock_path();

// Takes one lock file and writes the holder lines into it. The folders from `state_root` (by
// default the lock file's own folder) down to the file, and the file, are narrowed to owner-only
// when found open to others.
std::expected<HeldLock, LockFailure> try_acquire_lock_file(
    const std::filesystem::path& path, std::string_view scope,
    const std::filesystem::path& state_root = {});

// For tests: runs after each open of a lock file and before its lock is asked for, the moment
// at which another client may delete or replace the file.
using LockRaceHook = void (*)(const std::filesystem::path& path);
void set_lock_race_hook_for_tests(LockRaceHook hook);
// The five holder lines (each ended by a line feed).
std::string lock_holder_text(std::string_view scope);

// Both locks, or the process ends through fail_with_code (exit code 1, or 9 when another client
// holds one).
CliLockSet acquire_cli_locks(bool json);
// Deletes each lock file and then unlocks it; errors are ignored.
void release_cli_locks(CliLockSet& set);

}  // namespace zub::cli
