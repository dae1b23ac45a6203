#pragma once
// What `share create` writes before the service holds the share: the share's folder of chunks
// ("share_chunks/{share id}", with its transport manifest) and its state file. The state file is
// begun first, under a temporary name, and the create ends in one step: the state taking its name
// (done()). Until then each file is listed as unfinished from before it is created
// (secure_fs/unfinished.hpp), each record naming that step (secure_fs::WorkEnd), and the folders
// are new ones (secure_fs/new_folder.hpp): a failure removes them (the object is dropped before
// done()), an interrupt or terminate removes them on the way out, and after a kill the next run
// takes the files back and then the emptied folder (remove_left_share_folders). Once the state has
// its name, every file stays, whatever record a kill or a failed removal leaves. A file whose
// record cannot be written (a full data folder) is never made.

#include <filesystem>
#include <string>
#include <vector>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "platform/files.hpp"
#include "secure_fs/new_folder.hpp"
#include "secure_fs/unfinished.hpp"

namespace zub::share {

namespace fs = std::filesystem;

// What an interrupt tells of a share state kept once its request may have gone to the service,
// before the path where the state is then (asking()'s note).
std::string share_state_left_note();

class ShareCreateWork {
 public:
  ShareCreateWork() = default;
  ShareCreateWork(const ShareCreateWork&) = delete;
  ShareCreateWork& operator=(const ShareCreateWork&) = delete;
  // Removes every file written and the folders made, unless done() or registered().
  ~ShareCreateWork();

  // Makes `folder` and the missing folders above it (NewFolder::make, its errors).
  Status make_folder(const fs::path& folder);
  // Begins the share's state file for `path` (its folder made when missing) as an empty owner-only
  // file ".{name}.part" beside it, the file done() gives its name. Called before the first
  // write_new. Errors: make_folder's, "create {}" (the temporary file) as write_new's.
  Status start_state(const fs::path& path);
  // Writes `bytes` to a new owner-only file at `path`, flushed to the disk. Errors: "create {}"
  // around the system's error or the record's ("its record in the data folder ... cannot be
  // written"), "write {}".
  Status write_new(const fs::path& path, ByteView bytes);
  // Writes the sealed state into the file start_state began, flushed to the disk. "write {}".
  Status write_state(ByteView bytes);
  // The request to the service is about to go out, and the service may hold the share from then
  // on: the state is kept (UnfinishedFile::keep) until the user has seen its token. An interrupt
  // gives it its name and says where it is (share_state_left_note()); after a kill the next start
  // names it (name_left_share_states), even once it has its name, and so it does when done()
  // cannot. A failure before registered() still takes all of it back. When its record cannot be
  // rewritten, no request may go out: UnfinishedFile::keep's error.
  Status asking();
  // The service answered that it took the share (called after registered()): from here on an
  // interrupt, and the next start after a kill, say so rather than that the request may have
  // reached it. When the record cannot be rewritten, the one asking() wrote stays, and the error
  // says why ("its record in the data folder ... cannot be written").
  Status taken();
  // The service holds the share, or may (its answer lost, a 5xx): called before done(). From here
  // on nothing of it is removed; the other files stay as they are.
  void registered();
  // The service holds the share: the state takes its name, in one step, and from then on every
  // file written stays. Errors: "save {}" (the state's name) around the system's error; nothing
  // stays then. Once the state has its name (named()), a folder the disk does not confirm still
  // fails: "{} is saved, but the disk did not confirm it" (the state), every file staying.
  Status done();
  // Whether the state has taken its name (done() got that far).
  bool named() const { return named_; }
  // The kept listing of the state, once done() gave it its name: dropped (forgotten) once the
  // user has seen the token, and until then an interrupt, or the next start after a kill, names
  // the state where it is.
  secure_fs::UnfinishedFile shown() { return std::move(state_listing_); }
  // The state's temporary file, where a state that did not take its name stays.
  const fs::path& state_file() const { return state_temp_; }

 private:
  struct Written {
    fs::path path;
    secure_fs::UnfinishedFile listing;
  };
  secure_fs::NewFolder folder_;
  std::vector<Written> files_;
  fs::path state_target_;
  fs::path state_temp_;
  platform::File state_file_;
  std::optional<secure_fs::WorkEnd> end_;
  secure_fs::UnfinishedFile state_listing_;
  bool named_ = false;
  bool registered_ = false;
};

// Removes each empty folder in the data folder's "share_chunks": what a share create killed
// before it ended leaves once its files are taken back (sweep_unfinished_files runs first). A
// finished share's folder always holds its chunks and transport manifest. Run at the start, with
// the data folder's lock held. Gives, for the user, the line that says "share_chunks" is left, when
// the folder rule refuses it (secure_fs::sweep_may_enter).
std::vector<std::string> remove_left_share_folders();

// Gives each share state kept by a run cut short once the service held its share (registered())
// its name where that is free, and gives for the user where each is. Run at the start, with the
// data folder's lock held, before the sweep of unfinished files: the share's other files are
// part of the work its state's name ends, and stay once it has it.
std::vector<std::string> name_left_share_states();
// Whether a kept file's label is a share state's.
bool is_share_state_label(std::string_view label);

}  // namespace zub::share
