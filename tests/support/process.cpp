/*
 * Starts child programs with piped standard streams, collects their output and reports how they
 * ended. The other ways of starting a program lead to start_child, which makes the pipes, launches
 * the child by posix_spawn or, for another user, by fork and exec, and hands the parent's pipe
 * ends to a reader thread running drain. That thread fills the strings in Shared while the test
 * goes on; wait() may read them only after the child has been reaped and the thread joined.
 * CliSandbox adds an environment whose folders lie under one temporary root.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace zub::test {

namespace fs = std::filesystem;

// Kept on the heap because the reader thread holds references to both strings: moving a
// RunningProcess moves only the pointer, and the strings stay where the thread writes.
struct RunningProcess::Shared {
  std::thread reader;
  std::string out;
  std::string err;
};

namespace {

// Owns the descriptors it is given and closes each one when its stream ends. It returns once both
// outputs have ended, whether or not all the input was taken; a descriptor of -1 means there is no
// such stream.
void drain(int out_fd, int err_fd, int in_fd, std::string input, std::string& out,
           std::string& err) {
  std::size_t written = 0;
  // With nothing to send, closing at once lets a child that reads its standard input see end of
  // file.
  if (in_fd >= 0 && input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  char buffer[8192];
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    // Positions in `fds` for this round, -1 for a stream no longer polled. With standard output
    // ended and the other two open, err_at is 0, in_at is 1 and n is 2.
    int out_at = -1, err_at = -1, in_at = -1;
    if (out_fd >= 0) fds[out_at = n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[err_at = n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[in_at = n++] = {in_fd, POLLOUT, 0};
    // No timeout is needed here: the limit belongs to wait(), whose kill closes the child's pipe
    // ends and so wakes this poll.
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto read_into = [&](int& fd, int at, std::string& sink) {
      // Any event counts, not just POLLIN: a hang-up without data is reported as POLLHUP, and only
      // the read that follows it returns 0 and ends the stream.
      if (at < 0 || fds[at].revents == 0) return;
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        sink.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
      }
    };
    read_into(out_fd, out_at, out);
    read_into(err_fd, err_at, err);
    if (in_at >= 0 && fds[in_at].revents != 0) {
      ssize_t put = ::write(in_fd, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      // A failed write usually means that the child closed its input (EPIPE, as SIGPIPE is
      // ignored); the rest of the input is then dropped, while the outputs are still read.
      if (put < 0 || written == input.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
}

}  // namespace

RunningProcess::RunningProcess(RunningProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), shared_(std::move(other.shared_)) {}

RunningProcess::~RunningProcess() {
  // The kill comes before the join, because the reader ends only when the write ends of the output
  // pipes are closed.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (shared_ && shared_->reader.joinable()) shared_->reader.join();
}

void RunningProcess::send_signal(int signal_number) const {
  if (pid_ > 0) ::kill(pid_, signal_number);
}

ProcessResult RunningProcess::wait(std::chrono::milliseconds limit) {
  ProcessResult result;
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    // WNOHANG keeps the deadline in this loop's hands; the child's end is noticed at the next
    // look, about 5 ms later at most on an idle machine.
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timed_out = true;
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Once reaped, the number may be given to another process; -1 keeps send_signal() and the
  // destructor from reaching it.
  pid_ = -1;
  // The join comes before the strings are moved out: output still in the pipes when the child
  // ended is read first, and the thread no longer writes to them.
  if (shared_->reader.joinable()) shared_->reader.join();
  // A child that exits by itself between the deadline check and the kill still counts as timed
  // out, so its exit code stays -1.
  if (WIFEXITED(status) && !result.timed_out) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  result.out = std::move(shared_->out);
  result.err = std::move(shared_->err);
  return result;
}

RunningProcess start_process(const fs::path& program, const std::vector<std::string>& args,
                             const EnvMap& env, const std::string& input, const fs::path& folder) {
  return start_child(program, args, env, input, folder, nullptr);
}

RunningProcess start_process_as(const RunAs& user, const fs::path& program,
                                const std::vector<std::string>& args, const EnvMap& env) {
  return start_child(program, args, env, "", {}, &user);
}

RunningProcess start_child(const fs::path& program, const std::vector<std::string>& args,
                           const EnvMap& env, const std::string& input, const fs::path& folder,
                           const RunAs* user, Streams streams) {
  // A child that exits before reading its input must not take the test down with SIGPIPE.
  static std::once_flag ignore_sigpipe;
  std::call_once(ignore_sigpipe, [] { ::signal(SIGPIPE, SIG_IGN); });
  int out_pipe[2], err_pipe[2], in_pipe[2];
  // O_CLOEXEC keeps these ends out of every program executed from here; dup2 clears it on the
  // copies made for the child's standard streams. If the child inherited in_pipe[1], it would hold
  // its own input open and never see end of file.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(in_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  // Nobody reads there from before the child's start: its first write finds the reader gone.
  if (streams != Streams::captured) {
    ::close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  if (streams == Streams::both_readers_gone) {
    ::close(err_pipe[0]);
    // The -1 tells drain to leave this stream out. With both outputs at -1 its loop does not run
    // at all, so no input is written and the child's standard input is just closed.
    err_pipe[0] = -1;
  }

  std::vector<std::string> argv_text;
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // Pointers are taken only after argv_text is complete, since a growing vector would move its
  // strings and leave them dangling. The environment below is built in the same order.
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = 0;
  if (user == nullptr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    // The child starts with every signal unblocked and at its default action, whatever the test
    // runner's threads have set.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    // An ignored signal stays ignored across an exec, so without this the child would inherit the
    // ignored SIGPIPE set above.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    rc = posix_spawn(&pid, argv_text[0].c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  } else {
    // posix_spawn has no attribute for switching to another user's ids, hence the fork. The
    // argument and environment arrays were built beforehand, so the child allocates nothing.
    pid = ::fork();
    if (pid == 0) {
      // Only calls that are safe in the child of a threaded process, up to the exec.
      ::dup2(in_pipe[0], STDIN_FILENO);
      ::dup2(out_pipe[1], STDOUT_FILENO);
      ::dup2(err_pipe[1], STDERR_FILENO);
      struct sigaction default_action {};
      default_action.sa_handler = SIG_DFL;
      // SIGKILL and SIGSTOP refuse a new action, so failures are expected and ignored.
      for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        (void)::sigaction(signal_number, &default_action, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      // The user id goes last: once root is given up, the groups can no longer be changed.
      if (::setgroups(0, nullptr) != 0 || ::setgid(user->gid) != 0 || ::setuid(user->uid) != 0)
        ::_exit(126);
      ::execve(argv_text[0].c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    // Only a failed fork is reported here; in this branch a program that cannot be executed shows
    // up later as exit code 127, not as an exception.
    rc = pid < 0 ? errno : 0;
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    if (out_pipe[0] >= 0) ::close(out_pipe[0]);
    if (err_pipe[0] >= 0) ::close(err_pipe[0]);
    throw std::runtime_error("start " + argv_text[0] + ": " + std::strerror(rc));
  }

  RunningProcess process;
  process.pid_ = pid;
  process.shared_ = std::make_unique<RunningProcess::Shared>();
  RunningProcess::Shared* shared = process.shared_.get();
  // The parent's copies of the child's ends are closed by now, otherwise the reader would never
  // see end of file. From here on the three descriptors belong to drain.
  shared->reader = std::thread(drain, out_pipe[0], err_pipe[0], in_pipe[1], input,
                               std::ref(shared->out), std::ref(shared->err));
  return process;
}

ProcessResult run_process(const fs::path& program, const std::vector<std::string>& args,
                          const EnvMap& env, const std::string& input,
                          std::chrono::milliseconds limit) {
  return start_process(program, args, env, input).wait(limit);
}

pid_t ended_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  // Until it is waited for, the ended child remains a zombie and its pid still exists.
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// The data folder is only named, not made, so a program's first run finds none unless the test
// creates it.
CliSandbox::CliSandbox() {
  fs::create_directories(home());
  fs::create_directories(xdg_data_home());
  fs::create_directories(temp());
  env_["HOME"] = home().string();
  env_["TMPDIR"] = temp().string();
  env_["XDG_DATA_HOME"] = xdg_data_home().string();
  env_["ZUB_DATA_DIR"] = data_dir().string();
  // `node install` and `node join` write their attestation records before anything else, and
  // look for an earlier install among the machine's own folders: both inside the sandbox.
  env_["ZUB_INSTALL_ATTESTATION_DIR"] = install_attestation_dir().string();
  env_["ZUB_INSTALL_SCAN_ROOT"] = install_scan_root().string();
  env_["ZUB_CLI_NO_ERROR_PAUSE"] = "1";
  env_["LANG"] = "C.UTF-8";
  env_["PATH"] = "/usr/local/bin:/usr/bin:/bin";
}

ProcessResult CliSandbox::run(const fs::path& program, const std::vector<std::string>& args,
                              const std::string& input) const {
  return run_process(program, args, env_, input);
}

RunningProcess CliSandbox::start(const fs::path& program, const std::vector<std::string>& args,
                                 const std::string& input) const {
  return start_process(program, args, env_, input);
}

ProcessResult CliSandbox::run_readers_gone(const fs::path& program, const std::vector<std::string>& args,
                                           Streams streams) const {
  return start_child(program, args, env_, "", {}, nullptr, streams).wait();
}

ProcessResult CliSandbox::run_in(const fs::path& folder, const fs::path& program,
                                 const std::vector<std::string>& args) const {
  return start_process(program, args, env_, "", folder).wait();
}

// `env` replaces the sandbox's own environment and is not merged with it; a map without HOME gives
// a child without HOME.
RunningProcess CliSandbox::start_in(const fs::path& folder, const fs::path& program,
                                    const std::vector<std::string>& args, const EnvMap& env) const {
  return start_process(program, args, env, "", folder);
}

}  // namespace zub::test
