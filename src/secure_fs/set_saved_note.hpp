#pragma once
// What an interrupted run tells the user of a set of files it let finish: the interrupt came while
// the files were taking their names, the cleanup waited for them, so the whole set is there, and
// the user should not take the interrupt for a failure and look for nothing.

#include <cstddef>
#include <span>
#include <string>

#include "secure_fs/unfinished.hpp"

namespace zub::secure_fs {

// The note, in the interface language of this moment, naming the number of files and the
// innermost folder that holds them all (as shown_path gives it). Formed before the set takes its
// names, so that the signal thread only passes it on.
std::string set_saved_note(std::span<const SetPlace> places);

// What a start tells of a set a killed run was placing, which it took back: the innermost folder
// that held it, how many of its files had their names and were taken back, and how many it had.
// Files gone without a word would leave the user looking for a result they saw in place.
std::string set_taken_back_note(std::span<const SetPlace> places, std::size_t taken_back);

}  // namespace zub::secure_fs
