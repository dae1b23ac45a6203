#pragma once
// The output folder of a command that places files (a download, a received transfer), when the
// command has to make it: the folders of its path that did not exist are made owner-only, and
// they go again, innermost first, when the command ends without having placed anything in them:
// on a failure (the object is dropped before keep()), and on an interrupt or terminate
// (remove_new_empty_folders, from the signal thread, after the unfinished files are gone). Each
// folder is recorded (unfinished.hpp's record_new_folder) before it is made, until then: after a
// kill, the next run removes it once the files it took back are gone, while it is still the
// folder made and empty. A folder whose record cannot be written is not made. A folder that was
// there before is never touched, and a folder that holds anything is never removed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace zub::secure_fs {

class NewFolder {
 public:
  NewFolder() = default;
  NewFolder(NewFolder&& other) noexcept;
  NewFolder& operator=(NewFolder&& other) noexcept;
  NewFolder(const NewFolder&) = delete;
  NewFolder& operator=(const NewFolder&) = delete;
  // Removes the folders it made while they are empty, unless kept.
  ~NewFolder() { drop(); }

  // Makes `folder` and every missing folder above it, then `inner` inside it one element at a
  // time, adding the folders it creates to those this object made; a folder it creates is new and
  // owner-only, never a link. Of what was already there, a link on `folder` is followed (the
  // path the user named, so a link on it is the user's own), and a link on `inner` (folders
  // named by a peer inside the user's) is refused, so nothing is placed outside; inside a kept
  // folder the whole path is judged first (refuse_foreign_folder). Errors: refuse_foreign_folder's,
  // "create dir {}" (the element quoted whole: the user's part by quoted_path, a peer's part by
  // shown_name) around the system error or "refusing symlink path", not_a_folder's, or the error
  // of a record that cannot be written.
  Status make(const std::filesystem::path& folder, const std::filesystem::path& inner = {});
  // What the command came for is in place (or it places nothing by design): the folders stay.
  void keep();

 private:
  // One element of the path: made (and listed) when missing, else checked as a folder. `shown` is
  // the element as its errors quote it, `target` the whole folder being made.
  Status make_element(const std::filesystem::path& partial, const std::string& shown, bool follow_links,
                      const std::filesystem::path& target);
  void drop();
  std::uint64_t id_ = 0;
};

// The refusal of a folder to be made where a file stands: "{file} is a file, not a folder", and
// when the file stands above the folder wanted, "create dir {wanted}: {file} is a file, not a
// folder" (both paths as quoted_path gives them; Russian alike), for every command that makes a
// folder it writes into, rather than the system's bare "Not a directory".
Error not_a_folder(const std::filesystem::path& wanted, const std::filesystem::path& file);
// not_a_folder of the first element of `wanted`, outermost first, that stands there and is no
// folder (a link followed), or none: for a folder made in one call whose failure names no path.
std::optional<Error> file_in_the_way(const std::filesystem::path& wanted);

// Removes every folder that a NewFolder of this process made and still holds, where it is empty,
// and stops new ones from being listed. Run on the way out of an interrupted or terminated
// process, after remove_unfinished_files.
void remove_new_empty_folders();

}  // namespace zub::secure_fs
