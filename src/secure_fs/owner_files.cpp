#include "secure_fs/owner_files.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "codec/hex.hpp"
#include "core/utf8.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/new_folder.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_fs/state_modes.hpp"
#include "secure_fs/ui_lang.hpp"

namespace zub::secure_fs {
namespace {

using platform::FileType;

Status check_folder(const fs::path& partial, const fs::path& parent, FileType type) {
  if (type == FileType::symlink) return fail("refusing symlink path: {}", quoted_path(partial));
  if (type != FileType::directory) return fail(not_a_folder(parent, partial));
  return {};
}

// Writes all bytes to a freshly created file; with `durable` they must reach the disk too.
Status write_and_sync(platform::File& file, const fs::path& path, ByteView bytes, bool durable) {
  ZUB_TRY_CTX(file.write_all(bytes), "write {}", quoted_path(path));
  auto synced = file.sync();
  if (durable && !synced) return fail_with(std::move(synced).error(), "sync {}", quoted_path(path));
  return {};
}

// The name part of the temporary names beside `target`.
std::string temp_name_part(const fs::path& target) {
  std::string name = target.filename().native();
  if (name.empty() || !is_valid_utf8(name)) name = "zub.tmp";
  return name;
}

// The process id in a temporary name ".{name}.tmp-{pid}-{16 hex digits}" of `name`, or none
// when `entry` is no such name.
std::optional<std::uint64_t> temp_name_pid(std::string_view entry, std::string_view name) {
  const std::string prefix = fmt::format(".{}.tmp-", name);
  if (!entry.starts_with(prefix)) return std::nullopt;
  entry.remove_prefix(prefix.size());
  const std::size_t dash = entry.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 10) return std::nullopt;
  std::uint64_t pid = 0;
  for (char c : entry.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
  }
  const std::string_view noise = entry.substr(dash + 1);
  if (noise.size() != 16) return std::nullopt;
  for (char c : noise)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return pid;
}

}  // namespace

// A writer killed between creating its temporary file and renaming it leaves the file behind,
// often holding a whole copy of the state (a wallet under a new password). The next write of the
// same file removes those of processes that no longer exist; a live writer's file stays.
void remove_dead_temp_files(const fs::path& target) {
  const fs::path folder = target.parent_path();
  auto names = platform::list_dir_names(folder);
  if (!names) return;
  const std::string name = temp_name_part(target);
  for (const std::string& entry : *names) {
    auto pid = temp_name_pid(entry, name);
    if (!pid || platform::process_alive(*pid)) continue;
    const fs::path path = folder / entry;
    auto info = platform::lstat_path(path);
    if (info && info->type != FileType::directory) (void)platform::remove_file(path);
  }
}

namespace {

Result<platform::File> create_new(const fs::path& path) {
  return with_context(platform::create_new_owner_only(path), "create_new {}", quoted_path(path));
}

}  // namespace

Status refuse_symlink(const fs::path& path) {
  auto info = platform::lstat_path(path);
  if (info && info->type == FileType::symlink)
    return fail("refusing symlink path: {}", quoted_path(path));
  return {};
}

Status ensure_parent_dir(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return {};
  ZUB_TRY(refuse_foreign_folder(parent));
  // One element at a time, so a planted link is refused before anything is created through it.
  fs::path partial;
  for (const fs::path& element : parent) {
    if (element.empty()) continue;
    partial /= element;
    if (auto info = platform::lstat_path(partial)) {
      ZUB_TRY(check_folder(partial, parent, info->type));
      continue;
    }
    auto created = platform::make_dir_owner_only(partial);
    if (!created) return fail_with(std::move(created).error(), "create dir {}", quoted_path(parent));
    if (!*created) {
      // Someone else created it between our look and our mkdir: look again.
      auto info = platform::lstat_path(partial);
      if (!info) return fail_with(std::move(info).error(), "create dir {}", quoted_path(parent));
      ZUB_TRY(check_folder(partial, parent, info->type));
    }
  }
  return {};
}

Status ensure_dir_within(const fs::path& target) {
  ZUB_TRY(ensure_parent_dir(target));
  const fs::path name = target.filename();
  if (name.empty() || name == "." || name == "..") {
    const fs::path parent = target.parent_path();
    return fail("{} is not in {}", quoted_path(target), quoted_path(parent.empty() ? "." : parent));
  }
  return {};
}

Status restrict_to_owner(const fs::path& path) {
  return with_context(platform::set_owner_only(path), "restrict {}", quoted_path(path));
}

Result<platform::FileInfo> ctx_lstat_path(const fs::path& path) {
  return with_context(platform::lstat_path(path), "lstat {}", quoted_path(path));
}

Status replace_with_backup(const fs::path& temp, const fs::path& target) {
  // rename(2) replaces the target in one step: there is no moment without a whole target file,
  // and a link planted under the target name is replaced, not followed.
  ZUB_TRY_CTX(platform::rename_replace(temp, target), "rename {} -> {}", quoted_path(temp),
              quoted_path(target));
  // The target holds the new bytes now; a folder the disk does not confirm is still a failure.
  if (Status synced = platform::sync_dir(target.parent_path()); !synced)
    return std::unexpected(saved_unconfirmed(std::move(synced).error(), quoted_path(target)));
  return {};
}

Error saved_unconfirmed(Error cause, std::string_view shown) {
  static constexpr UiText kSavedUnconfirmed{"{} is saved, but the disk did not confirm it",
                                            "{} сохранён, но диск не подтвердил запись"};
  return std::move(cause).context(fmt::format(fmt::runtime(kSavedUnconfirmed.now()), shown));
}

std::string unconfirmed_suffix(const Error& cause) {
  static constexpr UiText kUnconfirmedSuffix{"; the disk did not confirm it ({})",
                                             "; диск не подтвердил запись ({})"};
  return fmt::format(fmt::runtime(kUnconfirmedSuffix.now()), cause.render());
}

Result<fs::path> temp_path_beside(const fs::path& target) {
  const std::string name = temp_name_part(target);
  std::array<std::uint8_t, 8> noise{};
  ZUB_TRY_CTX(platform::random_fill(noise), "temporary name for {}", quoted_path(target));
  return target.parent_path() /
         fmt::format(".{}.tmp-{}-{}", name, platform::process_id(), codec::hex_encode(noise));
}

Status write_new_owner_only(const fs::path& path, ByteView bytes) {
  ZUB_TRY(ensure_parent_dir(path));
  ZUB_TRY(refuse_symlink(path));
  platform::File file = ZUB_TRY(create_new(path));
  return write_and_sync(file, path, bytes, false);
}

Status write_atomic_owner_only(const fs::path& target, ByteView bytes) {
  ZUB_TRY(ensure_dir_within(target));
  ZUB_TRY(refuse_symlink(target));
  narrow_state_target(target);
  remove_dead_temp_files(target);
  fs::path temp = ZUB_TRY(temp_path_beside(target));
  // The errors name the target, the file the user knows; the temporary one is gone with them.
  platform::File file = ZUB_TRY_CTX(platform::create_new_owner_only(temp), "create {}", quoted_path(target));
  auto written = write_and_sync(file, target, bytes, true);
  file.close();
  if (!written) {
    (void)platform::remove_file(temp);
    return written;
  }
  auto replaced = replace_with_backup(temp, target);
  if (!replaced) (void)platform::remove_file(temp);
  return replaced;
}

}  // namespace zub::secure_fs
