#pragma once
// A real terminal for end-to-end runs: tmux runs the program in a pane, a test types with
// send-keys (or pastes with paste-buffer) and reads the screen with capture-pane, and after every
// exit path checks with `stty -a` in the same pane that the terminal is back in its normal mode.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
  ~Pane() { tmux("kill-server"); }

  std::string tmux(const std::string& args) const {
    return run("tmux -f /dev/null -S " + shell_quote(socket_) + " " + args);
  }
  void keys(const std::string& keys) const { tmux("send-keys -t e2e " + keys); }
  void literal(const std::string& text) const { tmux("send-keys -t e2e -l " + shell_quote(text)); }
  std::string screen() const { return tmux("capture-pane -p -t e2e"); }
  // A real paste: the text goes into a tmux buffer and is pasted into the pane, wrapped in the
  // bracketed-paste markers only when the program asked for them (as a terminal does).
  void paste(const std::string& text) const {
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
           " ZUB_CLI_NO_ERROR_PAUSE=1 ";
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
    const std::string title = "zub-run-" + std::to_string(runs_);
    literal("clear; printf '\\033]2;%s\\033\\\\' " + title + "; " + sandbox_env(extra_env) +
            shell_quote(program) + " " + args + (with_exit ? "; " + after_exit() : std::string()));
    keys("Enter");
    auto end = std::chrono::steady_clock::now() + kHangLimit;
    while (title_now() != title && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(20ms);
    if (title_now() != title) ADD_FAILURE() << "the shell never began run " << runs_ << ":\n" << screen();
  }
  std::string title_now() const {
    std::string title = tmux("display-message -p -t e2e '#{pane_title}'");
    while (!title.empty() && title.back() == '\n') title.pop_back();
    return title;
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
};

// Waits for the prompt `asked` (the pane shows no blanks at the end of a line), then types `text`
// (nothing when empty) and Enter.
inline void answer_prompt(const Pane& pane, const std::string& asked, const std::string& text,
                          std::chrono::milliseconds limit = kHangLimit) {
  std::string shown = asked;
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  ASSERT_TRUE(pane.wait_for(shown, limit)) << "waiting for: " << asked << "\n" << pane.screen();
  std::this_thread::sleep_for(150ms);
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
  ASSERT_TRUE(pane.wait_for("Show key")) << pane.screen();
  std::this_thread::sleep_for(150ms);
  pane.keys("Escape");
}

// A new profile, then Wallet -> Multi Wallet, waiting until its menu is drawn and reads keys.
inline void open_multi_wallet_with_a_new_profile(const Pane& pane, const std::string& password) {
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, password));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Multi Wallet BIP", "2"));
  ASSERT_TRUE(pane.wait_for("ZUB — MULTI WALLET BIP")) << pane.screen();
  std::this_thread::sleep_for(300ms);
}

#define REQUIRE_TMUX() \
  if (!::zub::test::have_tmux()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it"

}  // namespace zub::test
