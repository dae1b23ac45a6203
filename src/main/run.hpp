#pragma once

namespace zub::cli {

// The whole process: start-up guards, parsing, dispatch. Returns the exit code.
int run(int argc, char** argv);

}  // namespace zub::cli
