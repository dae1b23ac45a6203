#pragma once

namespace zub::cli {

// The whole process: start-up guards, parsing, the lock files, then the version, one command or
// the interactive mode. Returns the exit code of a normal end; every failure ends the process
// inside with its own exit code.
int run(int argc, char** argv);

}  // namespace zub::cli
