#pragma once
// Files that arrive (received, restored, decrypted, downloaded, made for the user): written under
// a temporary name in the target's own folder, owner-only, and renamed to the target only when
// whole and checked, never over anything already there. Until then the file is listed as
// unfinished (unfinished.hpp): every failure, an interrupt or a terminate removes it, and the next
// run removes one that a killed process left. So the target either appears whole or not at all,
// and a retry into the same folder finds it as it was.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "platform/files.hpp"
#include "secure_fs/unfinished.hpp"

namespace zub::secure_fs {

namespace fs = std::filesystem;

// What becomes of the temporary file when the run ends without a commit and without a failure
// it saw (an interrupt, a kill): removed (the default), or kept where it is, for a file whose
// loss could cost more than a leftover (a key that may already guard data stored elsewhere).
enum class IfCutShort { remove, keep };

class ArrivingFile {
 public:
  ArrivingFile() = default;
  ArrivingFile(ArrivingFile&& other) noexcept;
  ArrivingFile& operator=(ArrivingFile&& other) noexcept;
  ArrivingFile(const ArrivingFile&) = delete;
  ArrivingFile& operator=(const ArrivingFile&) = delete;
  // Removes the temporary file unless it was committed or kept.
  ~ArrivingFile() { discard(); }

  // Starts the file for `target`. Its folder, inside a kept folder, is judged first
  // (refuse_foreign_folder). Anything under the target's name (a link included) is refused
  // with output_file_exists. The temporary name is `temp_name` in the target's
  // folder when given, free, other than the target's and within a folder entry's 255 bytes, else ".{name}.{12 hex
  // digits}.part" (a name past 200 bytes shortened to its first 200), which fits beside any name
  // the target can have; a file already under a temporary name is someone else's and never touched. Errors: the one above, "create {}"
  // (the target) around the system error. Every error names the target as shown_path gives it:
  // the name the user knows, cut, since it may have come from elsewhere.
  static Result<ArrivingFile> start(const fs::path& target,
                                    std::optional<std::string> temp_name = std::nullopt,
                                    IfCutShort if_cut_short = IfCutShort::remove);

  bool active() const { return !temp_.empty(); }
  const fs::path& target() const { return target_; }
  const fs::path& temp_path() const { return temp_; }
  platform::File& file() { return file_; }
  // "write {}" (the target, as shown_path gives it) around the system error.
  Status write(ByteView bytes);
  // From now on, a run cut short (interrupt, terminate) before commit() or discard() renames the
  // file to its target where that name is free, instead of leaving or removing it, and tells the
  // user `note` followed by where the file is (remove_unfinished_files), and a kill leaves it
  // where it is, no longer for the next run to remove but recorded under `label`, for the next
  // run to name (unfinished.hpp's left_kept_files). For a file whose loss could cost more than
  // an unchecked file (a key that may already guard data stored elsewhere). Called once the
  // cleanup of an interrupt has begun, it waits for the process to end (the file is gone). When
  // the record of it cannot be rewritten, the file is neither removed nor named after a kill:
  // "keep {}" (the target) around UnfinishedFile::keep's error, for the caller to stop before
  // what would need it.
  [[nodiscard]] Status keep_if_cut_short(std::string note, std::string label);
  // Lists the target, with this file's identity, as a file that must not outlive the run
  // (UnfinishedFile::list) once it has taken its name: an interrupt, or after a kill the next
  // run, removes it there while it is still this file, until the caller drops the listing. For a
  // file that is of use only once the run has told the user something (a key that opens it).
  // Called before commit(); errors as UnfinishedFile::list's and identify's, around "create {}".
  // With `end`, the file is part of the work that step ends (UnfinishedFile::list).
  Result<UnfinishedFile> list_as_placed(const std::optional<WorkEnd>& end = std::nullopt);
  // Flushes the written bytes to the disk and closes the file, which stays under its temporary
  // name until commit(): for a set of files committed together, so that they need not all be open
  // at once. Errors as write().
  Status finish_writing();

  // Flushes and closes the file and renames it to the target, unless something has appeared
  // there meanwhile (output_file_exists), then flushes the folder. On failure the
  // temporary file is removed, unless `keep_on_failure`: then it stays where temp_path() says,
  // no longer listed, for the caller to name to the user. A failed rename is "save {}" (the
  // target) around the system error, or "rename {} -> {}" when the temporary file stays. A folder
  // the disk does not confirm after the rename fails too, and the file stays under its target's
  // name (placed()): "{} is saved, but the disk did not confirm it" (the target, whole, as
  // quoted_path gives it) around sync_dir's error.
  Status commit(bool keep_on_failure = false);
  // Whether the file has taken its target's name (commit or commit_all renamed it), whatever
  // they gave after that.
  bool placed() const { return placed_; }
  // Closes and removes the temporary file; nothing when there is none.
  void discard();

 private:
  fs::path target_;
  fs::path temp_;
  platform::File file_;
  UnfinishedFile listing_;
  bool placed_ = false;

  friend Status commit_all(std::span<ArrivingFile> files);
};

// Commits the files as one set: all are flushed first, then renamed in order; when one fails, the
// targets already committed by this call are removed again, each only while it is still the file
// placed there (take_back_placed: a file the user has put under the name meanwhile stays), and
// the rest are discarded, so that either all of them appear or none. An interrupt or terminate
// during the renames lets them end (the cleanup waits, and names the set once it is placed), and
// after a kill in the middle the next run removes those already placed. When the set's record
// cannot be written, no file takes its name and all are discarded (settle_together's error).
// A folder the disk does not confirm once all are placed fails the call, and every file stays
// where it is: "{} is saved, but the disk did not confirm it" for one file, "{n} files are saved
// ({first target} and the rest), but the disk did not confirm them" for more (each target whole,
// as quoted_path gives it), around sync_dir's error.
Status commit_all(std::span<ArrivingFile> files);

// One whole file in one step: start, write, commit.
Status write_arriving_file(const fs::path& target, ByteView bytes);

// The refusal of a file that would take the name of one already there: "output file already
// exists: {}" (the target as quoted_path gives it, whole, as the program's other file errors name
// a path), for every writer that checks before it starts one.
Error output_file_exists(const fs::path& target);

}  // namespace zub::secure_fs
