#pragma once
// The file a download of the `nft` family is saved to (`--out`): begun before the node is asked,
// so that a name already taken or a folder that cannot be written is found while the content is
// still on the node, then written under a temporary name beside it and renamed into place only
// when whole. A failure, an interrupt or a terminate leaves nothing under the name, nor a folder
// made for it, and a retry finds it free.

#include <cstdint>
#include <optional>
#include <string>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "secure_fs/arriving_file.hpp"
#include "secure_fs/new_folder.hpp"

namespace zub::nft_cli {

class SavedFile {
 public:
  // Creates the missing folders above `out`, then starts the file. Errors: a folder under the
  // name ("that is a folder; --out names the new file to create ..."), those of NewFolder::make
  // and ArrivingFile::start ("output file already exists: {}").
  static Result<SavedFile> begin(const std::string& out);

  // Whether the volume has room for `size` bytes (the size the node states for its reply): "not
  // enough free space: the node sends {size} bytes, {free} are free" (the caller names the file).
  // No size, or a volume that does not tell its free space, passes: the write itself then reports
  // a full disk.
  Status room_for(std::optional<std::uint64_t> size) const;

  // Writes the bytes and renames the file into place. Errors name `out`, never the temporary name.
  Status save(ByteView bytes);

 private:
  std::string out_;
  // Declared before the file: the unfinished file goes first, then the folders made for it.
  secure_fs::NewFolder made_;
  secure_fs::ArrivingFile file_;
};

}  // namespace zub::nft_cli
