#pragma once
// Crash-safety tests: a child process that repeats one write step until the test kills it
// (SIGKILL), so the kill lands at an arbitrary point inside a write.

#include <sys/types.h>

#include <functional>

namespace zub::test {

// Forks a child that calls step(0), step(1), ... until it is killed; a step that returns false
// ends the child with exit code 3. Returns once the child runs, so that a slow start on a loaded
// machine does not turn every kill into a kill before the first step; -1 when it cannot start.
pid_t start_looping_child(const std::function<bool(unsigned)>& step);

// Kills the child with SIGKILL and reaps it; true when it was the kill that ended it (not an
// early exit of its own).
bool kill_child(pid_t child);

}  // namespace zub::test
