#pragma once
// What `share create` writes before the service holds the share: the share's folder of chunks
// ("share_chunks/{share id}", with its transport manifest) and its state file. Until done(), each
// file is listed as unfinished from before it is created (secure_fs/unfinished.hpp) and the
// folders are new ones (secure_fs/new_folder.hpp): a failure removes them (the object is dropped
// before done()), an interrupt or terminate removes them on the way out, and after a kill the
// next run takes the files back and then the emptied folder (remove_left_share_folders). A file
// whose record cannot be written (a full data folder) is never made.

#include <filesystem>
#include <vector>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "secure_fs/new_folder.hpp"
#include "secure_fs/unfinished.hpp"

namespace zub::share {

namespace fs = std::filesystem;

class ShareCreateWork {
 public:
  ShareCreateWork() = default;
  ShareCreateWork(const ShareCreateWork&) = delete;
  ShareCreateWork& operator=(const ShareCreateWork&) = delete;
  // Removes every file written and the folders made, unless done().
  ~ShareCreateWork();

  // Makes `folder` and the missing folders above it (NewFolder::make, its errors).
  Status make_folder(const fs::path& folder);
  // Writes `bytes` to a new owner-only file at `path`, flushed to the disk. Errors: "create {}"
  // around the system's error or the record's ("its record in the data folder ... cannot be
  // written"), "write {}".
  Status write_new(const fs::path& path, ByteView bytes);
  // The service holds the share: everything written stays.
  void done();

 private:
  struct Written {
    fs::path path;
    secure_fs::UnfinishedFile listing;
  };
  secure_fs::NewFolder folder_;
  std::vector<Written> files_;
};

// Removes each empty folder in the data folder's "share_chunks": what a share create killed
// before it ended leaves once its files are taken back (sweep_unfinished_files runs first). A
// finished share's folder always holds its chunks and transport manifest. Run at the start, with
// the data folder's lock held.
void remove_left_share_folders();

}  // namespace zub::share
