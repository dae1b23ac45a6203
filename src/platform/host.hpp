#pragma once
// Who and where we run: process id, computer name and user name.

#include <cstdint>
#include <optional>
#include <string>

namespace zub::platform {

std::uint32_t process_id();
// The id of the effective user.
std::uint32_t user_id();
// Whether a process with this id runs now (also one of another user). An id the system could
// not hold (0, or beyond its range) is not alive, and neither is a process that has ended though
// its parent has not waited for it yet: the same rule as process_start_ticks.
bool process_alive(std::uint64_t pid);
// When the process with this id started, in the system's clock ticks since boot; none when there
// is no such process, when it has ended though its parent has not waited for it yet (a killed run
// whose parent is slow to reap it), or the system does not tell. With the id it names one run of one program:
// an id handed to a new process after the old one ended comes with another start.
std::optional<std::uint64_t> process_start_ticks(std::uint64_t pid);
// The host name, or none when the system gives no usable one.
std::optional<std::string> computer_name();
// The login name of the effective user (password database, else $USER), or none.
std::optional<std::string> user_name();

}  // namespace zub::platform
