#pragma once
// Recovery keys that a killed upload left under their temporary name, in the data folder's
// "uploads" folder or wherever --key-out put them. Until the request may start to go out, the key
// is listed as unfinished (secure_fs/unfinished.hpp), and the sweep of those removes it: the node
// holds nothing of that upload. From that moment on, until the upload's manifest is registered,
// it is recorded as a kept file under the upload's label, and may be the only way to the data the
// node now holds: it is never removed, but given its own name.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zub::storage {

// "uploads" in the data folder, where an upload's recovery key is kept unless --key-out names
// another file.
std::filesystem::path upload_keys_folder();

// The label a key kept for the upload `upload_id` is recorded under.
std::string upload_key_label(std::string_view upload_id);

// Run after sweep_unfinished_files (the start of a run does both), so that a key whose request
// never began is already removed rather than named here. Gives each key recorded as kept under an
// upload's label its own name where that is free, wherever it is, once it reads as a key (it was
// written whole before its record was kept: one that cannot be read, or holds what does not read
// as a key, empty or not, stays where it is, recorded, and is named as below); then each whole key left as
// "uploads/.{id}.key.{hex}.part" without a record (a run before such records, or a full disk) its
// name "{id}.key", and removes one there that is empty (cut before it was written, so nothing
// was sent); one that cannot be read (no right), or holds what does not read as a key (changed,
// cut short, too long), may be all that is left of one, and stays where it is, named. The result says where each kept key now is, one line each, for the user; a key that
// took its name is found there by the next run and not told again; a recorded key that could not
// be looked at (its folder moved away, say) stays recorded for the run after, and is named with
// why. Run while this data folder's lock is held: no
// upload of it is under way.
std::vector<std::string> name_left_upload_keys();
// Whether a kept file's label is an upload key's (upload_key_label).
bool is_upload_key_label(std::string_view label);

}  // namespace zub::storage
