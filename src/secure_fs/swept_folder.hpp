#pragma once
// The sweeps of what runs cut short left (the start of a run that holds the data folder's lock)
// look into a folder only where the folder rule (refuse_foreign_folder) lets them: one it refuses
// (a link, another user's folder) is left as it is, and the user is told so once.

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace zub::secure_fs {

namespace fs = std::filesystem;

// Whether a sweep may look into `folder`. When not, the folder and all in it are left as they
// are, and the first time in this run that a folder is left for that refusal, `notes` receives one
// line for the user: "what runs cut short left in {folder} is left as it is: {the refusal}"
// (Russian alike).
bool sweep_may_enter(const fs::path& folder, std::vector<std::string>& notes);

// For a sweep that names what it leaves itself (a kept file, with what it is): the refusal of
// `folder`, which then counts as told.
Status sweep_refusal(const fs::path& folder);

}  // namespace zub::secure_fs
