/*
 * Starts other programs through posix_spawn in three ways: with standard output captured up to a
 * cap, on the inherited console, or detached in a session of its own. Each way builds a
 * SpawnSetup, adds its redirections or flags, then calls start, which applies the flags and
 * launches the child. The first two wait for the child and turn its status into an exit code; the
 * detached one returns once the spawn has succeeded. The last two functions name the system and
 * processor, chosen at compile time.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/os_error.hpp"

extern char** environ;

namespace zub::platform {

namespace process_posix_detail {

// The pointers borrow from `program` and `args`, so both must stay alive and unchanged while the
// result is in use. Program "ls" with {"-l"} gives "ls", "-l", nullptr; the null ends the list for
// the spawn call.
std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Owns the two spawn objects from construction to destruction; a copy would destroy them twice, so
// copying is deleted.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The child starts with the default signal mask and dispositions, whatever this process
    // blocks for its own signal thread.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void null_stream(int fd, int mode) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", mode, 0);
  }
  Result<pid_t> start(const std::string& program, const std::vector<std::string>& args,
                      char* const* envp) {
    // Applied here and not in the constructor, so that a flag the caller adds to `flags`
    // beforehand takes effect.
    posix_spawnattr_setflags(&attr, static_cast<short>(flags));
    std::vector<char*> argv = argv_of(program, args);
    pid_t pid = 0;
    // A bare name is looked up in PATH; a name with a slash, such as "./tool", is taken as a path.
    const int rc = program.find('/') == std::string::npos
                       ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp)
                       : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp);
    // The spawn calls return the error number instead of setting errno.
    if (rc != 0) return fail(os_error(rc));
    return pid;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  int flags = 0;
};

// Gives the child's own code when it exited (exit 3 gives 3), and -1 when a signal ended it or the
// wait failed.
int wait_exit_code(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace process_posix_detail

Result<CapturedRun> run_capture_output(const std::string& program,
                                       const std::vector<std::string>& args,
                                       std::size_t output_cap) {
  using namespace process_posix_detail;
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on descriptor 1
  // does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(last_os_error());
  SpawnSetup setup;
  setup.null_stream(0, O_RDONLY);
  setup.null_stream(2, O_WRONLY);
  posix_spawn_file_actions_adddup2(&setup.actions, fds[1], 1);
  // The parent's write end is closed right after this, whether or not the start worked: while it
  // is open, the read loop below would never see end of file.
  auto pid = setup.start(program, args, environ);
  ::close(fds[1]);
  if (!pid) {
    ::close(fds[0]);
    return std::unexpected(std::move(pid).error());
  }
  CapturedRun run;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past the cap the loop goes on reading and drops the bytes, so the child does not block on a
    // full pipe. With a cap of 5000 and 4096 bytes held, room is 904, then 0.
    const std::size_t room = output_cap - std::min(output_cap, run.output.size());
    run.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
  }
  ::close(fds[0]);
  run.exit_code = wait_exit_code(*pid);
  return run;
}

Result<int> run_on_console(const std::string& program, const std::vector<std::string>& args) {
  process_posix_detail::SpawnSetup setup;
  pid_t pid = ZUB_TRY(setup.start(program, args, environ));
  return process_posix_detail::wait_exit_code(pid);
}

Status spawn_detached_program(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, std::string>>& env) {
  std::map<std::string, std::string> merged;
  std::vector<std::string> order;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string name = entry.substr(0, eq);
    // When a name occurs twice in the environment the first entry wins, and `order` lists each
    // name once.
    if (merged.emplace(name, entry.substr(eq + 1)).second) order.push_back(name);
  }
  for (const auto& [name, value] : env) {
    if (merged.find(name) == merged.end()) order.push_back(name);
    // The caller's value replaces the inherited one but keeps its place in the order.
    merged[name] = value;
  }
  std::vector<std::string> entries;
  entries.reserve(order.size());
  for (const std::string& name : order) entries.push_back(name + "=" + merged[name]);
  std::vector<char*> envp;
  // These pointers lead into `entries`, which must not grow or change from here until the spawn.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  process_posix_detail::SpawnSetup setup;
  setup.null_stream(0, O_RDONLY);
  setup.null_stream(1, O_WRONLY);
  setup.null_stream(2, O_WRONLY);
  // A new session has no controlling terminal, so closing this one sends the child no hang-up.
  setup.flags |= POSIX_SPAWN_SETSID;
  ZUB_TRY(setup.start(program, args, envp.data()));
  return {};
}

std::string_view os_name() {
#if defined(__linux__)
  return "linux";
#elif defined(__APPLE__)
  return "macos";
#else
  return "unix";
#endif
}

std::string_view cpu_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#else
  return "unknown";
#endif
}

}  // namespace zub::platform
