#pragma once
// A real terminal for end-to-end runs: tmux runs the program in a pane, a test types with
// send-keys (or pastes with paste-buffer) and reads the screen with capture-pane, and after every
// exit path checks with `stty -a` in the same pane that the terminal is back in its normal mode.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/screen_layout.hpp"
#include "support/env.hpp"

namespace zub::test {

using namespace std::chrono_literals;

// How long a wait for the screen (or a file) may take before it counts as a hang. A limit is there
// to catch a hang, never to time a run: a loaded machine may take many times the usual seconds.
inline constexpr std::chrono::milliseconds kHangLimit = 90s;

inline std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

inline std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

inline bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// A run under the sandbox's environment sets the pane's title each time it waits for a key, after
// all it drew ("zub-key-wait-<run>-<n>"), and again when that wait ends, before it reads a key
// ("zub-key-woke-<run>-<n>"). `run` is 0 for any other title.
struct KeyWaitTitle {
  int run = 0;
  long wait = 0;
  bool waiting = false;
};
inline KeyWaitTitle read_key_wait_title(const std::string& title) {
  KeyWaitTitle read;
  std::string rest;
  if (title.starts_with("zub-key-wait-"))
    read.waiting = true;
  else if (!title.starts_with("zub-key-woke-"))
    return read;
  rest = title.substr(13);
  const auto dash = rest.find('-');
  if (dash == std::string::npos) return read;
  read.run = std::atoi(rest.substr(0, dash).c_str());
  read.wait = std::atol(rest.c_str() + dash + 1);
  return read;
}
// The first child of process `pid` (the program a shell runs), 0 when none.
inline long first_child(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  long child = 0;
  in >> child;
  return child;
}

// The bytes typed into the terminal `tty` that the program has not read yet.
inline int unread_input(const std::string& tty) {
  const int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 0;
  int unread = 0;
  if (::ioctl(fd, FIONREAD, &unread) != 0) unread = 0;
  ::close(fd);
  return unread;
}

// Every thread of `pid` asleep (not running, not waiting for the disk); with `signals`, no
// signal waiting either that it takes (a shell waiting for a pipeline holds a SIGCHLD blocked
// while its other part runs). A process that is gone is asleep. In this process the calling thread
// is left out (a control client's reader, running while output comes, is not).
inline bool process_asleep(long pid, bool signals) {
  const std::string base = "/proc/" + std::to_string(pid);
  const long self = ::gettid();
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(base + "/task", error)) {
    if (pid == ::getpid() && task.path().filename() == std::to_string(self)) continue;
    // A thread that ends while its stat is read fails the read (ESRCH), which the stream buffer
    // throws: a thread that is gone is asleep.
    std::string stat;
    try {
      std::ifstream in(task.path() / "stat");
      stat.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const std::exception&) {
      continue;
    }
    const auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && (stat[close + 2] == 'R' || stat[close + 2] == 'D'))
      return false;
  }
  if (!signals) return true;
  std::ifstream status(base + "/status");
  unsigned long long pending = 0;
  unsigned long long blocked = 0;
  for (std::string line; std::getline(status, line);) {
    const unsigned long long mask = line.size() > 8 ? std::strtoull(line.c_str() + 7, nullptr, 16) : 0;
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) pending |= mask;
    if (line.starts_with("SigBlk:")) blocked = mask;
  }
  return (pending & ~blocked) == 0;
}

// One tmux server of our own (its socket in the test's folder, no configuration file read), one
// pane running sh. The server starts from an empty environment, so nothing of the shell that runs
// the tests (a ZUB_* variable, a proxy, the user's HOME) reaches the pane.
class Pane {
 public:
  Pane() : socket_((dir_.path() / "tmux.sock").string()) {
    data_ = dir_.path() / "data";
    std::filesystem::create_directories(data_);
    std::filesystem::create_directories(temp());
    run("env -i " + base_env() + "HOME=" + shell_quote(dir_.path().string()) + " tmux -f /dev/null -S " +
        shell_quote(socket_) + " new-session -d -x 100 -y 32 -s e2e sh");
    std::this_thread::sleep_for(200ms);
  }
  // The same in a window of `cols` x `rows`, resized to it as a test's first step would.
  Pane(int cols, int rows) : Pane() {
    tmux("resize-window -t e2e -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }
  ~Pane() { tmux("kill-server"); }

  std::string tmux(const std::string& args) const {
    return run("tmux -f /dev/null -S " + shell_quote(socket_) + " " + args);
  }
  // The tmux server's socket (for a control client of one's own, PaneControl).
  const std::string& socket() const { return socket_; }
  void keys(const std::string& keys) const {
    note_input();
    tmux("send-keys -t e2e " + keys);
  }
  // Types `text` as it is. "--" ends send-keys' options, so a text beginning with "-" (a
  // base64url key does one time in 64) is typed instead of read as flags, which makes tmux
  // refuse the command and type nothing; a refused command fails the test at once.
  void literal(const std::string& text) const {
    note_input();
    const std::string refused = tmux("send-keys -t e2e -l -- " + shell_quote(text));
    EXPECT_EQ(refused, "") << "tmux typed nothing of: " << text;
  }
  std::string screen() const { return tmux("capture-pane -p -t e2e"); }
  // The lines of the screen as the program wrote them (rows a line wrapped into joined).
  std::string joined_screen() const { return tmux("capture-pane -p -J -t e2e"); }
  // A real paste: the text goes into a tmux buffer and is pasted into the pane, wrapped in the
  // bracketed-paste markers only when the program asked for them (as a terminal does).
  void paste(const std::string& text) const {
    note_input();
    tmux("set-buffer -b e2epaste -- " + shell_quote(text));
    tmux("paste-buffer -p -d -b e2epaste -t e2e");
  }

  // Runs `bring_prompt` (the keys that make the program show `shown`), then pastes `text` (as
  // paste() does) the moment `shown` is written to the pane: a tmux control client follows the
  // pane's output as it arrives, so the paste goes out within about a millisecond of the text,
  // well before a look at the screen could notice it. False when `shown` did not come in `limit`.
  bool paste_on_sight(const std::string& shown, const std::string& text,
                      const std::function<void()>& bring_prompt,
                      std::chrono::milliseconds limit = kHangLimit) const {
    tmux("set-buffer -b e2epaste -- " + shell_quote(text));
    int to_tmux[2];
    int from_tmux[2];
    if (::pipe(to_tmux) != 0) return false;
    if (::pipe(from_tmux) != 0) {
      ::close(to_tmux[0]);
      ::close(to_tmux[1]);
      return false;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(to_tmux[0], STDIN_FILENO);
      ::dup2(from_tmux[1], STDOUT_FILENO);
      for (int fd : {to_tmux[0], to_tmux[1], from_tmux[0], from_tmux[1]}) ::close(fd);
      ::execlp("tmux", "tmux", "-S", socket_.c_str(), "-C", "attach-session", "-t", "e2e", "-f",
               "ignore-size", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_tmux[0]);
    ::close(from_tmux[1]);
    auto send = [&](std::string_view command) {
      while (!command.empty()) {
        ssize_t n = ::write(to_tmux[1], command.data(), command.size());
        if (n <= 0) return;
        command.remove_prefix(static_cast<std::size_t>(n));
      }
    };
    bool seen = false;
    if (pid > 0) {
      // The client is attached once it answered its own attach (a "%begin"/"%end" pair).
      std::string line;
      std::string output;  // what the pane was sent, decoded, since the client attached
      bool attached = false;
      auto end = std::chrono::steady_clock::now() + limit;
      char buffer[4096];
      while (!seen) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        struct pollfd ready = {from_tmux[0], POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = ::read(from_tmux[0], buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !seen; ++i) {
          if (buffer[i] != '\n') {
            line += buffer[i];
            continue;
          }
          if (!attached && line.starts_with("%end")) {
            attached = true;
            bring_prompt();
          } else if (line.starts_with("%output ")) {
            // "%output %<pane> <data>", the data with "\\" and control bytes as octal escapes.
            std::size_t at = line.find(' ', 8);
            for (at = at == std::string::npos ? line.size() : at + 1; at < line.size(); ++at) {
              if (line[at] == '\\' && at + 3 < line.size()) {
                output += static_cast<char>((line[at + 1] - '0') * 64 + (line[at + 2] - '0') * 8 +
                                            (line[at + 3] - '0'));
                at += 3;
              } else {
                output += line[at];
              }
            }
            seen = output.find(shown) != std::string::npos;
            if (output.size() > 65536) output.erase(0, output.size() - 4096);
          }
          line.clear();
        }
      }
      if (seen) send("paste-buffer -p -d -b e2epaste -t e2e\n");
      send("detach-client\n");
    }
    ::close(to_tmux[1]);
    if (pid > 0) {
      char sink[4096];
      auto end = std::chrono::steady_clock::now() + 5s;
      while (std::chrono::steady_clock::now() < end) {
        struct pollfd ready = {from_tmux[0], POLLIN, 0};
        if (::poll(&ready, 1, 100) > 0 && ::read(from_tmux[0], sink, sizeof sink) <= 0) break;
      }
    }
    ::close(from_tmux[0]);
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    return seen;
  }

  // The command prefix that runs a program in the sandbox: `env -i` with only the variables the
  // sandbox names, after `extra_env` ("NAME=value NAME2=value ", inserted as is).
  std::string sandbox_env(const std::string& extra_env = "") const {
    return "env -i " + base_env() + extra_env + "HOME=" + shell_quote(dir_.path().string()) +
           " XDG_DATA_HOME=" + shell_quote(dir_.path().string()) +
           " ZUB_DATA_DIR=" + shell_quote(data_.string()) + " TMPDIR=" + shell_quote(temp()) +
           " ZUB_CLI_NO_ERROR_PAUSE=1 ZUB_TEST_KEY_WAIT_MARKS=" + std::to_string(runs_) + " ";
  }

  // Starts `program` with a sandboxed environment; when it ends the pane records the exit code
  // and the terminal mode. Every start has a number of its own, and what the pane prints for it
  // carries that number ("EXIT<n>=<code>", "STTY<n>-DONE": exited(), stty_done()), while the typed
  // line shows it quoted: neither the line as typed nor anything an earlier run left can answer a
  // wait for this run's end. start() returns once the shell has cleared the screen for the run
  // (see begin_run()), so nothing of an earlier screen is left to match either.
  void start(const std::string& program, const std::string& args = "",
             const std::string& extra_env = "") const {
    begin_run(program, args, extra_env, true);
  }
  // The same with the program alone on the shell's line: a shell runs the rest of a line as soon
  // as its job stops, so the exit code and terminal mode are recorded by foreground().
  void start_alone(const std::string& program, const std::string& args = "",
                   const std::string& extra_env = "") const {
    begin_run(program, args, extra_env, false);
  }
  // `fg` for a run started alone, then its exit code and terminal mode as start() records them.
  void foreground() const {
    literal("fg; " + after_exit());
    keys("Enter");
  }

  // What the pane shows when the latest run ended: "EXIT<n>=", and with its code "EXIT<n>=<code>".
  std::string exited() const { return "EXIT" + std::to_string(runs_) + "="; }
  std::string exited(int code) const { return exited() + std::to_string(code); }
  // What the pane shows once the latest run's terminal mode is recorded.
  std::string stty_done() const { return "STTY" + std::to_string(runs_) + "-DONE"; }

  // Waits until the screen shows `text` (at most `limit`: a limit only catches a hang).
  bool wait_for(const std::string& text, std::chrono::milliseconds limit = kHangLimit) const {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Waits until `text` is in view and the program waits for a key at that screen, so a key typed
  // now is read by it (at most `limit`: a limit only catches a hang). The pane's title and screen
  // are read in one tmux command, so they show one moment: the title is a wait of this run, not
  // ended, numbered past the latest one before the keys typed last, and the screen shows `text`;
  // the program drew all of that screen before it began that wait. The program is then asleep
  // with nothing typed left unread and the title the same, so the wait has not ended since.
  bool waits_for_key_at(const std::string& text, std::chrono::milliseconds limit = kHangLimit) const {
    return waits_for_key_when([&](const std::string& shown) { return shown.find(text) != std::string::npos; },
                              limit);
  }
  // The same at a screen `shown` accepts.
  bool waits_for_key_when(const std::function<bool(const std::string&)>& shown,
                          std::chrono::milliseconds limit = kHangLimit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (unread_input(tty()) == 0) {
        const std::string seen = tmux("display-message -p -t e2e '#{pane_title}' \\; capture-pane -p -t e2e");
        const auto cut = seen.find('\n');
        if (cut != std::string::npos) {
          const std::string title = seen.substr(0, cut);
          const KeyWaitTitle wait = read_key_wait_title(title);
          if (wait.waiting && wait.run == runs_ && wait.wait > wait_before_typing_ && shown(seen.substr(cut + 1)) &&
              still_waits(title))
            return true;
        }
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // The same at whatever screen the keys typed last brought: they were taken and the program
  // waits for a key again.
  bool waits_for_key(std::chrono::milliseconds limit = kHangLimit) const {
    return waits_for_key_when([](const std::string&) { return true; }, limit);
  }

  // SIGTERM to the program running in the pane (the shell's child, found by its parent id).
  void terminate_program() const { signal_program(SIGTERM); }
  // `signal` (SIGKILL, SIGINT, ...) to the program running in the pane.
  void signal_program(int signal) const {
    std::string shell_pid = tmux("list-panes -t e2e -F '#{pane_pid}'");
    while (!shell_pid.empty() && (shell_pid.back() == '\n' || shell_pid.back() == ' '))
      shell_pid.pop_back();
    std::string child = run("ps -o pid= --ppid " + shell_pid);
    long pid = std::atol(child.c_str());
    if (pid > 0) ::kill(static_cast<pid_t>(pid), signal);
  }

  // The latest run's terminal mode (a file per run, so an earlier run's can never be read).
  std::string stty_path() const { return (dir_.path() / ("stty-" + std::to_string(runs_) + ".txt")).string(); }
  std::string temp() const { return (dir_.path() / "tmp").string(); }
  std::string stty() const {
    std::ifstream in(stty_path());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  const std::filesystem::path& data() const { return data_; }

  // The terminal is in its normal mode: line editing, echo and signals on.
  void expect_sane_terminal() const {
    ASSERT_TRUE(wait_for(stty_done())) << screen();
    std::string mode = stty();
    std::set<std::string> words;
    std::istringstream in(mode);
    for (std::string w; in >> w;) words.insert(w);
    for (std::string flag : {"icanon", "echo", "isig", "icrnl", "opost", "ixon"})
      EXPECT_TRUE(words.count(flag)) << flag << " missing in:\n" << mode;
  }

 private:
  // Types the run's line: `clear`, then the pane's title set to the run's number, then the
  // program (and, `with_exit`, what records its end). The title changes only when tmux has taken
  // in what the shell wrote after the clear, so once it reads the run's number the screen holds
  // nothing from before.
  void begin_run(const std::string& program, const std::string& args, const std::string& extra_env,
                 bool with_exit) const {
    ++runs_;
    wait_before_typing_ = 0;
    const std::string title = "zub-run-" + std::to_string(runs_);
    literal("clear; printf '\\033]2;%s\\033\\\\' " + title + "; " + sandbox_env(extra_env) +
            shell_quote(program) + " " + args + (with_exit ? "; " + after_exit() : std::string()));
    keys("Enter");
    // The run's program sets the title on from there as it waits for keys ("zub-key-wait-<run>-<n>"):
    // a title of this run's is as good.
    auto begun = [&] {
      const std::string now = title_now();
      return now == title || read_key_wait_title(now).run == runs_;
    };
    auto end = std::chrono::steady_clock::now() + kHangLimit;
    while (!begun() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    if (!begun()) ADD_FAILURE() << "the shell never began run " << runs_ << ":\n" << screen();
  }
  std::string title_now() const {
    std::string title = tmux("display-message -p -t e2e '#{pane_title}'");
    while (!title.empty() && title.back() == '\n') title.pop_back();
    return title;
  }
  // Before keys go to the pane: the latest wait of this run so far. The keys are taken in it or
  // in a later one, and the screen they bring is drawn before a wait numbered past it.
  void note_input() const {
    const KeyWaitTitle now = read_key_wait_title(title_now());
    if (now.run == runs_) wait_before_typing_ = std::max(wait_before_typing_, now.wait);
  }
  // The program still in the wait `title` shows: asleep, no signal waiting for it, nothing typed
  // left unread, and the title as it was.
  bool still_waits(const std::string& title) const {
    const long program = first_child(pane_pid());
    return program != 0 && process_asleep(program, true) && unread_input(tty()) == 0 && title_now() == title;
  }
  long pane_pid() const {
    if (pane_pid_ == 0) pane_pid_ = std::atol(tmux("display-message -p -t e2e '#{pane_pid}'").c_str());
    return pane_pid_;
  }
  const std::string& tty() const {
    if (tty_.empty()) {
      tty_ = tmux("display-message -p -t e2e '#{pane_tty}'");
      while (!tty_.empty() && tty_.back() == '\n') tty_.pop_back();
    }
    return tty_;
  }
  // Typed after the program: the number is quoted, so the typed line never shows the marks.
  std::string after_exit() const {
    const std::string n = "'" + std::to_string(runs_) + "'";
    return "echo EXIT" + n + "=$?; stty -a > " + shell_quote(stty_path()) + "; echo STTY" + n + "-DONE";
  }

  static std::string base_env() {
    return "PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 TERM=xterm-256color ";
  }

  TempDir dir_;
  std::string socket_;
  std::filesystem::path data_;
  mutable int runs_ = 0;
  mutable long wait_before_typing_ = 0;  // the latest wait before the keys typed last (see note_input)
  mutable long pane_pid_ = 0;
  mutable std::string tty_;
};

// Waits (a limit only catches a hang) until the screen satisfies `ready`; gives the screen then
// (or the last one seen).
template <class Ready>
std::string wait_screen(const Pane& pane, Ready ready) {
  const auto end = std::chrono::steady_clock::now() + kHangLimit;
  std::string shown = pane.screen();
  while (!ready(shown) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    shown = pane.screen();
  }
  return shown;
}

// A tmux control-mode client of the pane's session (`tmux -C attach -f ignore-size`, so it never
// sizes the window): commands go to the server over one pipe and their replies come back on it,
// with no process spawned per command, and the pane's output is followed as tmux takes it in
// (`%output`), so a test learns when the screen has changed and when it has gone still from
// tmux's own events instead of looking at the screen again and again.
class PaneControl {
 public:
  explicit PaneControl(const Pane& pane) {
    int to_tmux[2];
    int from_tmux[2];
    if (::pipe(to_tmux) != 0) return;
    if (::pipe(from_tmux) != 0) {
      ::close(to_tmux[0]);
      ::close(to_tmux[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_tmux[0], STDIN_FILENO);
      ::dup2(from_tmux[1], STDOUT_FILENO);
      for (int fd : {to_tmux[0], to_tmux[1], from_tmux[0], from_tmux[1]}) ::close(fd);
      ::execlp("tmux", "tmux", "-f", "/dev/null", "-S", pane.socket().c_str(), "-C", "attach-session", "-t",
               "e2e", "-f", "ignore-size", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_tmux[0]);
    ::close(from_tmux[1]);
    in_ = to_tmux[1];
    out_ = from_tmux[0];
    reader_ = std::thread([this] { read_replies(); });
    // The attach's own reply comes first: the client takes commands once it has come.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kHangLimit, [&] { return !replies_.empty() || closed_; });
    if (!replies_.empty()) replies_.pop_front();
  }
  ~PaneControl() {
    if (in_ >= 0) {
      write_all("detach-client\n");
      ::close(in_);
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (out_ >= 0) ::close(out_);
  }
  PaneControl(const PaneControl&) = delete;
  PaneControl& operator=(const PaneControl&) = delete;

  // Runs a tmux command line (quoted as in a tmux configuration file) of `commands` commands
  // parted by " ; ", each of which gets a reply of its own, and returns what they printed, a line
  // each; empty when the server is gone.
  std::string command(const std::string& line, int commands = 1) {
    std::lock_guard one_at_a_time(command_mutex_);
    write_all(line + "\n");
    std::unique_lock lock(mutex_);
    std::string reply;
    for (int i = 0; i < commands; ++i) {
      if (!changed_.wait_for(lock, kHangLimit, [&] { return !replies_.empty() || closed_; })) return reply;
      if (replies_.empty()) return reply;
      reply += replies_.front();
      replies_.pop_front();
    }
    return reply;
  }

  // The bytes of the pane's output tmux has taken in so far, and when the latest came.
  std::uint64_t output_bytes() const {
    std::lock_guard lock(mutex_);
    return output_bytes_;
  }
  std::chrono::steady_clock::time_point last_output() const {
    std::lock_guard lock(mutex_);
    return last_output_;
  }
  // Waits until the output has grown past `bytes` (false when `limit` passed first).
  bool wait_output_past(std::uint64_t bytes, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return output_bytes_ > bytes || closed_; }) && !closed_;
  }


  // ---- the pane, through this client ----

  std::string screen() { return command("capture-pane -p -t e2e"); }
  // The screen with the blanks written at a row's end kept (tmux keeps a row's cells up to the
  // last one written; an erase to the row's end from inside it leaves those cells as blanks, an
  // erase of the whole row or the screen takes them away): a row that ends in a blank on the
  // window's last column fills the window, where screen() shows it one column short.
  std::string written_screen() { return command("capture-pane -p -N -t e2e"); }
  // The lines of the screen as the program wrote them (rows a line wrapped into joined).
  std::string joined_screen() { return command("capture-pane -p -J -t e2e"); }
  void keys(const std::string& keys) { command("send-keys -t e2e " + keys); }
  // A typed line: its text and Enter in one command, so they reach the program together as a
  // quick typist's line does (the text after "--", as Pane::literal types it).
  void line(const std::string& text) {
    if (text.empty())
      command("send-keys -t e2e Enter");
    else
      command("send-keys -t e2e -l -- " + shell_quote(text) + " ; send-keys -t e2e Enter", 2);
  }
  void resize(std::size_t cols, std::size_t rows) {
    resized_from_ = mark();
    size_from_ = terminal_size();
    command("resize-window -t e2e -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }

  // A resize and keys in one tmux command (`keys` as send-keys takes them), so that the keys reach
  // the program in the same moment as the resize that shows what they answer; a moment first, past
  // tmux's hold of a resize after the last one. Then waits until the program has drawn the new
  // size and taken the keys (false on a hang).
  bool resize_with_keys(std::size_t cols, std::size_t rows, const std::string& keys) {
    std::this_thread::sleep_for(400ms);
    const Mark before = mark();
    resized_from_ = before;
    size_from_ = terminal_size();
    command("resize-window -t e2e -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
                " ; send-keys -t e2e " + keys,
            2);
    return settle_after_resize(cols, rows) && settle_after_input(before);
  }

  // ---- when the screen has settled ----

  // What has happened so far: the pane's output, the program in the pane, and its latest wait for
  // a key (the title a run under the sandbox's environment sets each time it waits for a key,
  // after all it drew: "zub-key-wait-<run>-<n>").
  struct Mark {
    std::uint64_t output = 0;
    long program = 0;
    std::string key_wait;
  };
  Mark mark() {
    Mark m;
    m.output = output_bytes();
    m.program = program();
    m.key_wait = key_wait();
    return m;
  }
  // The latest of those titles (a wait, or its end), empty when there is none.
  std::string key_wait() {
    std::string title = command("display-message -p -t e2e '#{pane_title}'");
    while (!title.empty() && title.back() == '\n') title.pop_back();
    return read_key_wait_title(title).run != 0 ? title : std::string();
  }
  bool output_since(const Mark& before) const { return output_bytes() > before.output; }

  // After keys were sent: waits until the program waits for a key again with all of them taken
  // (see waits_again()), then until all is still. False on a hang.
  bool settle_after_input(const Mark& before) { return waits_again(before); }
  // After a resize: waits until the pane's terminal has the new size (tmux may hold a resize
  // back for a moment after the last), which is when the program is signalled, then until it has
  // drawn the screen at that size and waits for a key again. A resize to the size the window had
  // signals nothing: then only until all is still.
  bool settle_after_resize(std::size_t cols, std::size_t rows) {
    const auto end = std::chrono::steady_clock::now() + kHangLimit;
    while (std::chrono::steady_clock::now() < end && terminal_size() != std::pair{cols, rows})
      std::this_thread::sleep_for(2ms);
    if (size_from_ == std::pair{cols, rows}) return settle();
    return waits_again(resized_from_);
  }
  // Waits until the pane's terminal has the size `cols` x `rows` (false on a hang).
  bool wait_size(std::size_t cols, std::size_t rows) {
    const auto end = std::chrono::steady_clock::now() + kHangLimit;
    while (terminal_size() != std::pair{cols, rows})
      if (std::chrono::steady_clock::now() > end) return false;
      else std::this_thread::sleep_for(1ms);
    return true;
  }
  // Waits until the program in the pane waits for a key again since `before` (a new title), with
  // no input left unread, and all is still; a screen read then is the one the program finished,
  // however slow the machine: the program sets the title after all it drew, and tmux takes the
  // pane's output in order. When the program ended or another started (the shell's prompt, a run
  // started again), only until all is still. False on a hang.
  bool waits_again(const Mark& before) {
    const auto end = std::chrono::steady_clock::now() + kHangLimit;
    while (std::chrono::steady_clock::now() < end) {
      const std::uint64_t bytes = output_bytes();
      const long pid = program();
      if (pid == 0 || pid != before.program) return settle();
      const std::string waited = key_wait();
      const KeyWaitTitle wait = read_key_wait_title(waited);
      const KeyWaitTitle was = read_key_wait_title(before.key_wait);
      const bool after_before = was.run != wait.run || wait.wait > was.wait;
      if (wait.waiting && after_before && unread_input() == 0) {
        // Two signals of one resize draw twice: the screen is read once no other wait followed.
        if (!settle()) return false;
        if (key_wait() == waited && program() == pid) return true;
        continue;
      }
      wait_output_past(bytes, 50ms);
    }
    return false;
  }
  // Waits until all is still: the program in the pane, the tmux server and this test's own
  // threads (its stand-in servers) all asleep, no signal waiting for the program, and no output
  // for a moment, the whole time (the moment covers the kernel passing written bytes on to
  // tmux). False on a hang.
  bool settle() {
    constexpr auto kStill = 80ms;
    const auto end = std::chrono::steady_clock::now() + kHangLimit;
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
      const auto now = std::chrono::steady_clock::now();
      const long pid = program();
      const bool busy = (pid && !process_asleep(pid, true)) || !process_asleep(server(), false) ||
                        !process_asleep(::getpid(), false) || !process_asleep(pid_, false);
      if (busy || now - last_output() < kStill) since = now;
      if (now - since >= kStill) return true;
      std::this_thread::sleep_for(3ms);
    }
    return false;
  }

  // The program running in the pane (the pane's shell's child), 0 when none.
  long program() {
    if (pane_pid_ == 0) pane_pid_ = std::atol(command("display-message -p -t e2e '#{pane_pid}'").c_str());
    return first_child(pane_pid_);
  }

 private:
  long server() {
    if (server_pid_ == 0) server_pid_ = std::atol(command("display-message -p '#{pid}'").c_str());
    return server_pid_;
  }
  std::pair<std::size_t, std::size_t> terminal_size() {
    if (tty_.empty()) {
      tty_ = command("display-message -p -t e2e '#{pane_tty}'");
      while (!tty_.empty() && tty_.back() == '\n') tty_.pop_back();
    }
    const int fd = ::open(tty_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {0, 0};
    struct winsize size = {};
    const int got = ::ioctl(fd, TIOCGWINSZ, &size);
    ::close(fd);
    return got == 0 ? std::pair<std::size_t, std::size_t>{size.ws_col, size.ws_row} : std::pair<std::size_t, std::size_t>{0, 0};
  }
  // The bytes typed into the pane that the program has not read yet.
  int unread_input() {
    (void)terminal_size();
    return ::zub::test::unread_input(tty_);
  }

  long pane_pid_ = 0;
  long server_pid_ = 0;
  std::string tty_;
  Mark resized_from_;  // before the latest resize
  std::pair<std::size_t, std::size_t> size_from_;

  void write_all(std::string_view text) const {
    while (!text.empty()) {
      const ssize_t n = ::write(in_, text.data(), text.size());
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Splits the client's stream into command replies ("%begin" … "%end"/"%error", which no
  // notification ever interrupts) and notes the pane's output ("%output %<pane> <data>").
  void read_replies() {
    std::string line;
    std::string block;
    bool in_block = false;
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\n') {
          line += buffer[i];
          continue;
        }
        if (in_block && (line.starts_with("%end ") || line.starts_with("%error "))) {
          std::lock_guard lock(mutex_);
          replies_.push_back(std::move(block));
          block.clear();
          in_block = false;
          changed_.notify_all();
        } else if (in_block) {
          block += line + "\n";
        } else if (line.starts_with("%begin ")) {
          in_block = true;
        } else if (line.starts_with("%output ")) {
          std::lock_guard lock(mutex_);
          output_bytes_ += line.size();
          last_output_ = std::chrono::steady_clock::now();
          changed_.notify_all();
        }
        line.clear();
      }
    }
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  std::mutex command_mutex_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> replies_;
  std::uint64_t output_bytes_ = 0;
  std::chrono::steady_clock::time_point last_output_ = std::chrono::steady_clock::now();
  bool closed_ = false;
};

// Once the screen shows a question (or a secret shown once), the time a person takes to see it
// before the key that answers it: the program takes such a key only after the question stood whole
// in view app::kTimeToSee, and drops one that comes sooner. The margin covers the moment between
// the drawing and this look at it.
inline void let_it_be_seen() { std::this_thread::sleep_for(app::kTimeToSee + 250ms); }

// Waits until the program waits for a key at the prompt `asked` (the pane shows no blanks at the
// end of a line), then types `text` (nothing when empty) and Enter.
inline void answer_prompt(const Pane& pane, const std::string& asked, const std::string& text,
                          std::chrono::milliseconds limit = kHangLimit) {
  std::string shown = asked;
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  ASSERT_TRUE(pane.waits_for_key_at(shown, limit)) << "waiting for: " << asked << "\n" << pane.screen();
  if (!text.empty()) pane.literal(text);
  pane.keys("Enter");
}

// The same for a question that confirms what it shows (a send, a delete, an enrollment): the key
// goes once the program waits for it and the question was in view the time it takes to see it.
inline void confirm_prompt(const Pane& pane, const std::string& asked, const std::string& text,
                           std::chrono::milliseconds limit = kHangLimit) {
  std::string shown = asked;
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  ASSERT_TRUE(pane.waits_for_key_at(shown, limit)) << "waiting for: " << asked << "\n" << pane.screen();
  let_it_be_seen();
  if (!text.empty()) pane.literal(text);
  pane.keys("Enter");
}

// The first start of the interactive mode on an empty data folder: the language question (English),
// a new local profile under `password`, and the key screen left with Escape.
inline void create_profile_on_first_run(const Pane& pane, const std::string& password) {
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "1 · EN      2 · RU", ""));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Local profile not found", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Create profile password:", password));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Confirm profile password:", password));
  ASSERT_TRUE(pane.waits_for_key_at("Show key")) << pane.screen();
  pane.keys("Escape");
}

// A new profile, then Wallet -> Multi Wallet, waiting until its menu is drawn and reads keys.
inline void open_multi_wallet_with_a_new_profile(const Pane& pane, const std::string& password) {
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, password));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Multi Wallet BIP", "2"));
  ASSERT_TRUE(pane.waits_for_key_at("ZUB — MULTI WALLET BIP")) << pane.screen();
}

// The texts of a wallet's making at its first menu ("Not created"): its two password questions,
// the item that leaves its secret's screen, and an item of the wallet's menu.
struct WalletMaking {
  const char* password_question;
  const char* confirm_question;
  const char* secret_screen;
  const char* wallet_menu;
};

// At a wallet's first menu: a new wallet under `password`, its secret's screen left with Escape,
// waiting until the wallet's menu is drawn and reads keys.
inline void create_wallet_at_its_menu(const Pane& pane, const WalletMaking& making, const std::string& password) {
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Not created", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, making.password_question, password));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, making.confirm_question, password));
  ASSERT_TRUE(pane.waits_for_key_at(making.secret_screen)) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.waits_for_key_at(making.wallet_menu)) << pane.screen();
}

// A new ZUB Wallet at its first menu, its key screen left with Escape.
inline void create_zub_wallet_at_its_menu(const Pane& pane, const std::string& password) {
  create_wallet_at_its_menu(pane,
                            {"Create ZUB Wallet password (min 8 chars):", "Confirm ZUB Wallet password:", "Show key",
                             "Refresh balance"},
                            password);
}

// A new Multi Wallet at its first menu, its seed screen left with Escape.
inline void create_multi_wallet_at_its_menu(const Pane& pane, const std::string& password) {
  create_wallet_at_its_menu(pane, {"Set wallet password (min 8 chars):", "Confirm password:", "Show seed", "Refresh balances"},
                            password);
}

// At the main menu, with no node the vault can reach: Storage, Local storage, and a new 1 GB vault
// `name` chosen to be made offline in the folder "vaults" of the pane's temporary folder, up to
// its seed and the question of its password.
inline void open_offline_vault_seed_from_the_main_menu(const Pane& pane, const std::string& name) {
  const std::string vaults = pane.temp() + "/vaults";
  std::filesystem::create_directories(vaults);
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "4"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Local storage", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Create new Vault", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Vault folder [", vaults));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Vault name (/random): ", name));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Vault size in GB: ", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Label: ", ""));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Create offline", "1"));
}

// The vault of open_offline_vault_seed_from_the_main_menu made under the password
// "vault-password-1", waiting until the vault's menu is drawn and reads keys.
inline void create_offline_vault_from_the_main_menu(const Pane& pane, const std::string& name) {
  ASSERT_NO_FATAL_FAILURE(open_offline_vault_seed_from_the_main_menu(pane, name));
  ASSERT_NO_FATAL_FAILURE(confirm_prompt(pane, "Vault password: ", "vault-password-1"));  // once the seed was seen
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Repeat vault password: ", "vault-password-1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "[Enter]", ""));
  ASSERT_TRUE(pane.waits_for_key_at("Disconnect vault")) << pane.screen();
}

#define REQUIRE_TMUX() \
  if (!::zub::test::have_tmux()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it"

}  // namespace zub::test
