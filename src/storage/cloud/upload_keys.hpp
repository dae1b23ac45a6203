#pragma once
// Recovery keys that a killed upload left under their temporary name in the data folder's
// "uploads" folder. Until the request may start to go out, the key is listed as unfinished
// (secure_fs/unfinished.hpp), and the sweep of those removes it: the node holds nothing of that
// upload. After that moment it is listed no more, and may be the only way to the data the node
// now holds: it is never removed, but given its own name.

#include <string>
#include <vector>

namespace zub::storage {

// Run after sweep_unfinished_files (the start of a run does both), so that a key whose request
// never began is already removed rather than named here. Gives each whole key left as
// "uploads/.{id}.key.{hex}.part" its name "{id}.key" where that is free, and removes one that
// holds no key (cut before it was written, so nothing was sent). The
// result says where each kept key now is, one line each, for the user; a key that took its name
// is found there by the next run and not told again. Run while this data folder's lock is held:
// no upload of it is under way.
std::vector<std::string> name_left_upload_keys();

}  // namespace zub::storage
