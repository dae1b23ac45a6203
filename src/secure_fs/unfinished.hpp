#pragma once
// Files that must not outlive the run that writes them: a file arriving under its temporary name
// (arriving_file.hpp), or any other file kept under a temporary name until it is renamed into
// place. Each is listed twice: in memory, so that an interrupt or terminate removes it before the
// process ends, and as a small record in the data folder's "unfinished" folder, so that the next
// run removes what a killed process (SIGKILL, a crash, power loss) left behind.
//
// A record names the file by path and by identity (device and inode), and its own name carries
// the writer's process id and start time: a record is stale once no process of that id and start
// runs any more, and its file is removed only while it is still the very file recorded. A record
// written before its file was created and never completed (the writer was killed in between)
// removes the file only while it is still empty: nothing was written to it yet.
//
// A set of files placed together (arriving_file.hpp's commit_all) has one more record, written
// before the first of them takes its name: each target with the identity of the file that goes
// there. Should the run be killed before the last one is in place, the next run removes those
// already placed, each only while it is still the very file placed there. A set whose record
// cannot be written is not placed. Once the set is settled its record goes; one that cannot be
// removed is emptied first, so that it never takes back a set the run reported as placed, and
// the user is told which record stays.
//
// A piece of work of many files that ends in one step (one of them taking its name, WorkEnd) has
// each of its records name that step: once the file is under that name, the work is finished and
// its files stay, whichever of its records are still there; before, they all go. So a kill, or a
// record that cannot be removed, never leaves part of such work behind.
//
// Every path in a record is absolute: the next run may start in any folder. A record goes only
// once each file it names is dealt with (removed, gone, or no longer the file recorded); one whose
// file could not be looked at or removed (no right, an unreachable folder) stays for the run after.
//
// A file kept when cut short (keep()) keeps its record too, turned into one that says so: after a
// kill the next run never removes that file, but its owner finds it there (left_kept_files) to
// give it its name and tell the user where it is.
//
// Once an interrupt's cleanup has begun (remove_unfinished_files), nothing listed is created,
// renamed or removed any more by the thread that listed it: that thread waits for the process to
// end, so the cleanup never races it and no file appears after it. A set being placed is let
// finish first: the cleanup waits for it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "platform/files.hpp"

namespace zub::secure_fs {

namespace fs = std::filesystem;

// Where one file of a set goes, and the file that goes there (its identity, size and time): a
// file put under the name later, even one given the same inode number again, is told apart.
struct SetPlace {
  fs::path target;
  platform::FileInfo file;
  std::int64_t modified_ns = 0;
};

// What became of a name to take back: its file removed; no file of the record's there (nothing at
// all, or another file); or neither known, since the name could not be looked at or the file not
// removed.
enum class TakenBack { removed, not_there, unsettled };

// Removes the file under `place.target` only while it is still the very file placed there (the
// same identity, size and time): a file the user has put under the name since stays. The one
// check of both a set that fails while taking its names and the next run's sweep after a kill.
TakenBack take_back_placed(const SetPlace& place);

// The step that ends a piece of work of many files: the file `file` (its identity) taking the name
// `target`. Every file listed with it stays once that is done, and goes with the rest until then.
struct WorkEnd {
  fs::path target;
  platform::FileInfo file;
};

// One listed file. Dropping the handle forgets the listing without touching the file: the owner
// settles the file (renames it into place or removes it) first.
class UnfinishedFile {
 public:
  UnfinishedFile() = default;
  UnfinishedFile(UnfinishedFile&& other) noexcept;
  UnfinishedFile& operator=(UnfinishedFile&& other) noexcept;
  UnfinishedFile(const UnfinishedFile&) = delete;
  UnfinishedFile& operator=(const UnfinishedFile&) = delete;
  ~UnfinishedFile() { forget(); }

  // Lists `path` before the file is created, so that no moment exists in which the file is there
  // and not listed; identify() then records the created file's identity. The first listing of a
  // process sweeps the data folder first (sweep_unfinished_files). A record that cannot be
  // written (a full data folder) lists nothing and fails ("its record in the data folder ({})
  // cannot be written: {}", the records' folder and the system's reason; the caller names the
  // file), and the caller creates no file, since after a kill nothing would take it back. Once the
  // cleanup of an interrupted run has begun, nothing is listed (listed() is false) and create()
  // waits for the end. With `end`, the file is part of the work that step ends (WorkEnd): the
  // next run removes it only while that step is not done.
  static Result<UnfinishedFile> list(const fs::path& path, const std::optional<WorkEnd>& end = std::nullopt);
  // Lists an existing file that must outlive an interrupt: when the run is cut short before the
  // owner settles it, it is renamed to `target` (where that name is free) and `note` followed by
  // the path where it then is joins what remove_unfinished_files gives. Nothing is recorded on
  // disk: a later run never removes it.
  static UnfinishedFile list_kept(const fs::path& path, const fs::path& target, std::string note);
  // Turns this listing into one of a kept file (as list_kept) in one step, and its record into
  // one of a kept file, with `label` (the owner's word for what the file is): from here on neither
  // an interrupt nor the next run removes the file, and after a kill the next run finds it through
  // left_kept_files. Once the cleanup of an interrupted run has begun, the listed file is already
  // gone: the calling thread then waits for the process to end, so that nothing that needed the
  // file is done after it. When the record cannot be rewritten (a full or sick data folder), the
  // listing stays one of a file to take back, and the error says why ("its record in the data
  // folder ({}) cannot be written: {}"): the caller takes the file back (settle) before anything
  // that would need it kept; a kill meanwhile leaves a record that takes it back, or names it when
  // the disk took the record but did not confirm it. A kept file that its owner gives its name later is named as
  // there, by an interrupt and after a kill alike, until its listing is forgotten.
  [[nodiscard]] Status keep(const fs::path& target, std::string note, std::string label);
  // Records the created file's identity. When the record cannot be rewritten, the one written by
  // list() stays (it takes back only an empty file) and the error says why: the caller removes the
  // file before writing anything into it.
  Status identify(const platform::FileInfo& info);
  // Creates the listed file through `step`, unless the cleanup of an interrupted run has begun:
  // then the calling thread waits for the process to end, and nothing is created. Called only
  // once the file is listed (list()): a kill between the two then leaves a record and no file,
  // never a file that nothing records.
  static Status create(const std::function<Status()>& step);

  // Forgets a kept listing (keep()) and leaves its record: a later start gives the file its name
  // (left_kept_files), as after a kill. For a file this run could not give its name, which must
  // not stay unnamed and unsaid.
  void leave();

  bool listed() const { return id_ != 0; }
  // Runs `step` (the rename into place, or the removal) while no interrupt can remove the file
  // under it, then forgets the listing, whatever the step gave.
  Status settle(const std::function<Status()>& step);
  void forget();

 private:
  friend Status settle_together(std::span<UnfinishedFile* const>, std::span<const SetPlace>,
                                const std::function<Status()>&);
  friend Status finish_together(std::span<UnfinishedFile* const>, const std::function<Status()>&);
  explicit UnfinishedFile(std::uint64_t id) : id_(id) {}
  std::uint64_t id_ = 0;
};

// Runs `step` (which moves every listed file of a set to its place, or takes back what it moved
// when one fails) with the set recorded: an interrupt's cleanup waits until it ends, and after a
// kill during it the next run removes the files already in `places` that are still the ones
// recorded; a set placed while the cleanup waited is named in what the cleanup gives. Then
// forgets the listings, whatever the step gave. Once the cleanup has begun, the calling thread
// waits for the process to end instead. When the set's record cannot be written, the step never
// runs and the listings stay, for the caller to discard: "nothing is placed: the record of the
// set in the data folder ({}) cannot be written: {}" (the records' folder, the system's reason).
// A record that cannot be removed afterwards is emptied and named to the record notice; when it
// can be neither, the set is taken back and the error says so.
Status settle_together(std::span<UnfinishedFile* const> listings, std::span<const SetPlace> places,
                       const std::function<Status()>& step);

// Receives, for the user, the line that names a set's record that stays though it names nothing
// more (it could not be removed). Without one, nothing is said.
using RecordNotice = void (*)(const std::string& note);
void set_record_notice(RecordNotice notice);

// Runs `step`, the one step that ends a piece of work (its WorkEnd: the file taking its name),
// while no interrupt can remove a listed file; once it succeeded, every listing is forgotten and
// the files stay. Their records go afterwards, one by one: one left by a kill or a failed removal
// names a step that is done, so the next run keeps the file and only drops the record. When the
// step fails, the listings stay, for the owner to settle. Once the cleanup of an interrupted run
// has begun, the calling thread waits for the process to end instead.
Status finish_together(std::span<UnfinishedFile* const> listings, const std::function<Status()>& step);

// The folder of the records: "unfinished" in the data folder.
fs::path unfinished_records_dir();

// Removes every file this process has listed, and their records, and puts each kept file under
// its own name. A file listed as part of the work a kept file's name ends (WorkEnd) stays, with its
// record: that work is done once the kept file has its name, as after a kill. Run on the way out of an interrupted or terminated process (the signal thread);
// nothing can be listed afterwards. Gives the notes for the user: that a set it waited for is
// saved, and where (set_saved_note.hpp), then where each kept file is.
std::vector<std::string> remove_unfinished_files();

// What a sweep did: the files it removed, and for the user, one line for each record it could
// not read (no right, no regular file, too large) or make out (garbage), which names the record
// and what it holds back.
struct Swept {
  std::size_t removed = 0;
  std::vector<std::string> notes;
};

// Removes the files recorded by runs that no longer exist (a file that is no longer the one
// recorded stays), then the empty folders they made (record_new_folder), and each record once
// what it names is dealt with, also a record left half written (its temporary file) by a run
// killed while writing it. Records of kept files are left to left_kept_files. A record that
// cannot be read or made out (a kept file's and a folder's too) stays, and so does what it names.
// The start of a run names all that stays (Swept::notes): such a record; the names that a file
// could not be taken back from (they could not be looked at, or the file not removed), in one
// line with the first of them and how many; a folder that could not be looked at or, though empty, removed; a record dealt
// with that cannot be removed; and, once, each folder the folder rule refuses (sweep_may_enter),
// the records' own among them, where what is there stays, and its record with it. A record is never opened unless it is a regular file, nor read
// past its cap.
Swept sweep_unfinished_files();

// A file kept by a run killed before it settled it: where it is, the name it was to take, and
// the label its owner gave it.
struct LeftKeptFile {
  fs::path record;
  fs::path file;
  fs::path target;
  std::string label;
  platform::FileInfo identity;  // device and inode; none recorded when both are 0
};

// The kept files recorded by runs that no longer exist; none while the records' folder is one the
// folder rule refuses (the sweep says so).
std::vector<LeftKeptFile> left_kept_files();

// For the user, one line for each kept file left by a run that no longer exists whose label no
// owner takes (`claimed` says no): a record whose label is garbage, say. Nothing is done to the
// file or the record: the line names both, and what the label says, quoted.
std::vector<std::string> unclaimed_kept_files(const std::function<bool(std::string_view label)>& claimed);

// Gives a left kept file its target's name where that is free, and says where the file now is;
// none when it is gone. One already under its target's name (its owner was cut short after
// naming it) is there. A file in its place that is not the one recorded (the data folder copied,
// say) is said to be where it is once, its record going: under the target's name when `take`
// takes it (it reads as what was kept) and that name is free, else where it stands; so is a file
// not the one recorded that stands under the target's name already, when `take` takes it. Its record goes then, but stays when
// the file could not be looked at, its folder missing among them (moved away for now, say), or
// something other than a file is in its place, or its folder or its target's is one the folder rule
// refuses (sweep_refusal): the error says why. When `take` is given, it is asked about the file once the file is known to be the one
// recorded: one it refuses (its content does not read as what was kept, say) stays where it is,
// its record too, and the result is where it is; the caller, which knows why, tells the user.
// When the disk does not confirm the folder after the file took its name, the file is named all
// the same and `unconfirmed` receives sync_dir's error, for the note to the user.
Result<std::optional<fs::path>> place_left_kept_file(const LeftKeptFile& left,
                                                     const std::function<bool(const fs::path&)>& take = {},
                                                     std::optional<Error>* unconfirmed = nullptr);

// Records a folder about to be made for the user (new_folder.hpp) by its path, before it is made:
// a kill between the two leaves a record and perhaps the folder, never a folder that nothing
// records. identify_new_folder then adds the identity of the folder made. After a kill the next
// run's sweep removes it, after the files it took back and the innermost first, while it is still
// that folder (any folder there, for a record never given its identity) and empty. The record's
// path, for the maker to remove once the folder is settled (kept, removed, or not made after all).
// A record that cannot be written fails as UnfinishedFile::list does, and no folder is made.
Result<fs::path> record_new_folder(const fs::path& folder);
// Rewrites the record of `folder` with the folder's identity. When it cannot be rewritten, the
// record without it stays: after a kill it removes the folder there only while it is empty.
Status identify_new_folder(const fs::path& record, const fs::path& folder, const platform::FileInfo& info);

// A new owner-only file at `path`, its record made first and left in `listing` (part of the work
// `end` ends, when given): a file whose record cannot be written is never made, and a file that
// cannot be made leaves no record. Its folder, inside a kept folder, is judged first
// (refuse_foreign_folder's error). The other errors say "create <path>: …".
Result<platform::File> create_recorded(const fs::path& path, UnfinishedFile& listing,
                                       const std::optional<WorkEnd>& end = std::nullopt);

}  // namespace zub::secure_fs
