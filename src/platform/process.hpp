#pragma once
// Starting other programs: a short tool whose output is read (probes such as `uname -r`), a tool
// that shares the console and is waited for (an archiver), and a long-running program started on
// its own (a node), detached from this process's session and console.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace zub::platform {

struct CapturedRun {
  int exit_code = -1;  // -1 when the program ended by a signal
  std::string output;  // standard output, at most the cap (the rest is read and dropped)
};

// Runs `program` (looked up on PATH when it has no "/") with `args`, standard input and error on
// the null device, and waits for it. Fails only when it cannot be started.
Result<CapturedRun> run_capture_output(const std::string& program,
                                       const std::vector<std::string>& args,
                                       std::size_t output_cap = 1024 * 1024);

// Runs `program` with `args` on this process's console and waits; the exit code (-1 for a signal).
Result<int> run_on_console(const std::string& program, const std::vector<std::string>& args);

// Starts `program` with `args` in a session of its own, every standard stream on the null device,
// with this process's environment plus `env` (a later pair of the same name wins). Not waited for.
Status spawn_detached_program(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, std::string>>& env);

// The system this build runs on, in lower case: "linux", "macos", "windows"; and the processor:
// "x86_64", "aarch64", ...
std::string_view os_name();
std::string_view cpu_arch();

}  // namespace zub::platform
