#pragma once
// Writing the client's own files: owner-only from creation (files 0600, folders 0700), never
// through a symbolic link on the target or on any folder above it, and, for state files, replaced
// whole so that a reader or a crash sees either the old content or the new, never a mix.

#include <filesystem>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "platform/files.hpp"

namespace zub::secure_fs {

namespace fs = std::filesystem;

// Fails with "refusing symlink path: {}" when the path itself is a symbolic link; a missing or
// unreadable path passes (the following create, open or rename reports the real problem).
Status refuse_symlink(const fs::path& path);

// Creates the parent folder and every missing folder above it (owner-only), walking from the
// first element and refusing a symbolic link on every element on the way, before anything is
// created below it; a parent inside a kept folder is judged first (data_dir.hpp's
// refuse_foreign_folder). A bare file name needs nothing. Errors: refuse_foreign_folder's,
// "refusing symlink path: {}", "create dir {}" (the parent) around the system error, and
// new_folder.hpp's not_a_folder where a file stands on the way.
Status ensure_parent_dir(const fs::path& path);

// ensure_parent_dir, and the target must be a name inside that folder (not "", "." or ".."):
// "{} is not in {}" (target, folder).
Status ensure_dir_within(const fs::path& target);

// Owner-only access to an existing file or folder: group and other permissions removed. The
// writers here create everything owner-only already; this serves files made by other means.
// Error: "restrict {}" around the system error (a link is refused, not followed).
Status restrict_to_owner(const fs::path& path);

// The path's own attributes (a link is not followed), failing with "lstat {}" around the system
// error.
Result<platform::FileInfo> ctx_lstat_path(const fs::path& path);

// Moves a finished temporary file over the target in one rename, replacing the target (on this
// platform there is never a moment without the target, so no backup copy is needed), and
// flushes the folder entry. Errors: "rename {} -> {}" (temporary, target); "{} is saved, but the
// disk did not confirm it" (the target, which then holds the new bytes) around sync_dir's error.
Status replace_with_backup(const fs::path& temp, const fs::path& target);

// A fresh name in the target's folder: ".{name}.tmp-{pid}-{16 hex digits}"; "zub.tmp" stands for
// the name when the target has none or it is not valid UTF-8. Fails only when the random source
// fails.
Result<fs::path> temp_path_beside(const fs::path& target);

// The error of a file that has its name, whose folder the disk did not confirm (sync_dir's
// error, the cause): "{} is saved, but the disk did not confirm it" (`shown`, the file as the
// user knows it) around it, in the language chosen. The file stays; the run fails.
Error saved_unconfirmed(Error cause, std::string_view shown);
// The same for a note that names the file already: "; the disk did not confirm it ({})" (the
// cause, rendered), in the language chosen.
std::string unconfirmed_suffix(const Error& cause);

// Removes the temporary files of `target` (temp_path_beside's names) that writers which no longer
// run left beside it: write_atomic_owner_only does so before each write, and an owner whose file
// may go long unwritten (a journal written only during a change) at its own start too.
void remove_dead_temp_files(const fs::path& target);

// Creates a file that must not exist yet and writes `bytes` to it. Errors: those of
// ensure_parent_dir and refuse_symlink, "create_new {}", "write {}". A file created before a
// later failure stays on disk.
Status write_new_owner_only(const fs::path& path, ByteView bytes);

// Replaces (or creates) a state file (checked with ensure_dir_within): the bytes go to a temporary
// file beside the target, which is flushed to the disk and then renamed over the target in one
// step, and the folder entry is flushed. On any failure the previous target is untouched and the
// temporary file is removed. Before writing, state folders and the target found open to other
// users are narrowed to owner-only (state_modes.hpp), and temporary files of the target left
// behind by writers that no longer run are removed. Errors: those of ensure_dir_within and
// refuse_symlink, "create_new {}", "write {}", "sync {}", "rename {} -> {}", and when the folder
// is not confirmed after the rename, replace_with_backup's (the target then holds the new bytes).
Status write_atomic_owner_only(const fs::path& target, ByteView bytes);

}  // namespace zub::secure_fs
