#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/env.hpp"
#include "platform/host.hpp"

namespace zub::platform {

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::uint32_t user_id() { return static_cast<std::uint32_t>(::geteuid()); }

namespace {

bool fits_pid(std::uint64_t pid) {
  return pid != 0 && pid <= static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max());
}

// What /proc tells of the process: its start, or that it has ended (a zombie: state "Z", or "X"
// on its way out: its parent has not waited for it yet), or nothing (no such process, or no
// /proc to tell).
struct ProcStat {
  bool ended = false;
  std::optional<std::uint64_t> start;
};

ProcStat read_proc_stat(std::uint64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  // The command name (second field) may hold blanks and parentheses: count from the last ")".
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  // Fields 3 to 21, then the start time (field 22).
  for (int i = 3; i <= 21; ++i) {
    if (!(fields >> field)) return {};
    if (i == 3 && (field == "Z" || field == "X")) return {true, std::nullopt};
  }
  std::uint64_t ticks = 0;
  if (!(fields >> ticks)) return {};
  return {false, ticks};
}

}  // namespace

bool process_alive(std::uint64_t pid) {
  if (!fits_pid(pid)) return false;
  // Signal 0 checks only: EPERM means the process exists but belongs to someone else.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // One that has ended runs no more, though its id stays taken until its parent waits for it.
  return !read_proc_stat(pid).ended;
}

std::optional<std::uint64_t> process_start_ticks(std::uint64_t pid) {
  if (!fits_pid(pid)) return std::nullopt;
  return read_proc_stat(pid).start;
}

std::optional<std::string> computer_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name);
}

std::optional<std::string> user_name() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name && found->pw_name[0] != '\0')
    return std::string(found->pw_name);
  auto user = env_text("USER");
  if (user && !user->empty()) return user;
  return std::nullopt;
}

}  // namespace zub::platform
