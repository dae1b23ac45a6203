#pragma once
// Named points of a run where the order of two threads decides what is left on disk: the main
// thread placing a set of files, or creating a file, and the signal thread cleaning up; or where
// the run may wait long on another machine (the console's node check at its start). This program
// passes them without a pause; a test build of it links its own definition in place of
// checkpoints.cpp and holds a thread at one of them, so that a signal or a key arrives exactly
// there.

#include <string_view>

namespace zub::platform {

void checkpoint(std::string_view name);

}  // namespace zub::platform
