#pragma once
// What a command left standing once it acted (an id or transaction a node gave, a file saved and
// where, a state changed on a node or here), for the run to name when the command's result does
// not get out. A command says it right after the act and before it writes its result; the
// dispatcher, finding the output lost, fails in the family's own form with that text, so that the
// user learns what was done and what to do instead of a bare lost output. The text never holds a
// secret: where the result was the only place a secret would have been seen, it says where the
// secret is kept, or that it stays valid and how to withdraw or replace it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zub::secure_fs {

// Sets what stands now (the last call wins: a command that acts twice names both in one text).
void say_what_stands(std::string what);
// What the run's command said stands, if it said anything; cleared on reading.
std::optional<std::string> take_what_stands();

// Says that a file the user keeps is saved: "{bytes} bytes are saved to {shown}" (`shown`, the
// path as a message quotes it). The one form of every command that saves a file it got.
void say_file_saved(std::string_view shown, std::uint64_t bytes);
// The same for several files saved in one folder: "{count} files are saved in {shown}", "1 file is
// saved in {shown}" (in Russian each of its three forms of a count).
void say_files_saved(std::string_view shown, std::size_t count);

// The failure of a result that did not get out (`lost`, its reason) after `what` was done:
// "{what}, but this could not be shown: {reason}", in the language chosen.
Error lost_with_what_stands(Error lost, std::string_view what);

}  // namespace zub::secure_fs
