// The interactive mode in a real terminal: tmux runs the program in a pane, the test types with
// send-keys and reads the screen with capture-pane, and after every exit path checks with
// `stty -a` in the same pane that the terminal is back in its normal mode.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <signal.h>

#include "support/env.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// One tmux server of our own (its socket in the test's folder), one pane running sh.
class Pane {
 public:
  Pane() : socket_((dir_.path() / "tmux.sock").string()) {
    data_ = dir_.path() / "data";
    std::filesystem::create_directories(data_);
    tmux("new-session -d -x 100 -y 32 -s e2e sh");
    std::this_thread::sleep_for(200ms);
  }
  ~Pane() { tmux("kill-server"); }

  std::string tmux(const std::string& args) const {
    return run("tmux -S " + shell_quote(socket_) + " " + args);
  }
  void keys(const std::string& keys) const { tmux("send-keys -t e2e " + keys); }
  void literal(const std::string& text) const { tmux("send-keys -t e2e -l " + shell_quote(text)); }
  std::string screen() const { return tmux("capture-pane -p -t e2e"); }

  // Starts `program` with a sandboxed environment; when it ends the pane records the exit code
  // and the terminal mode.
  void start(const std::string& program, const std::string& args = "") const {
    std::string env = "env HOME=" + shell_quote(dir_.path().string()) +
                      " XDG_DATA_HOME=" + shell_quote(dir_.path().string()) +
                      " ZUB_DATA_DIR=" + shell_quote(data_.string()) +
                      " ZUB_CLI_NO_ERROR_PAUSE=1 TERM=xterm-256color ";
    std::string line = "clear; " + env + shell_quote(program) + " " + args +
                       "; echo EXIT=$?; stty -a > " + shell_quote(stty_path()) + "; echo STTY-DONE";
    literal(line);
    keys("Enter");
  }

  // Waits until the screen shows `text` (at most `limit`).
  bool wait_for(const std::string& text, std::chrono::milliseconds limit = 15s) const {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // SIGTERM to the program running in the pane (the shell's child, found by its parent id).
  void terminate_program() const {
    std::string shell_pid = tmux("list-panes -t e2e -F '#{pane_pid}'");
    while (!shell_pid.empty() && (shell_pid.back() == '\n' || shell_pid.back() == ' '))
      shell_pid.pop_back();
    std::string child = run("ps -o pid= --ppid " + shell_pid);
    long pid = std::atol(child.c_str());
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
  }

  std::string stty_path() const { return (dir_.path() / "stty.txt").string(); }
  std::string stty() const {
    std::ifstream in(stty_path());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  const std::filesystem::path& data() const { return data_; }

  // The terminal is in its normal mode: line editing, echo and signals on.
  void expect_sane_terminal() const {
    ASSERT_TRUE(wait_for("STTY-DONE")) << screen();
    std::string mode = stty();
    std::set<std::string> words;
    std::istringstream in(mode);
    for (std::string w; in >> w;) words.insert(w);
    for (std::string flag : {"icanon", "echo", "isig", "icrnl", "opost", "ixon"})
      EXPECT_TRUE(words.count(flag)) << flag << " missing in:\n" << mode;
  }

 private:
  TempDir dir_;
  std::string socket_;
  std::filesystem::path data_;
};

#define REQUIRE_TMUX() \
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it"

// The language question, the start screen in Russian, Exit.
TEST(TerminalE2E, FirstRunLanguageChoiceAndExit) {
  REQUIRE_TMUX();
  Pane pane;
  pane.start(ZUB_E2E_CLI);
  ASSERT_TRUE(pane.wait_for("1 · EU      2 · RU", 30s)) << pane.screen();
  pane.literal("x");
  pane.keys("Enter");
  std::this_thread::sleep_for(300ms);
  pane.literal("2");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Локальный профиль не найден")) << pane.screen();
  std::ifstream lang(pane.data() / "ui_lang.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lang), {}), "ru");
  pane.literal("0");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("EXIT=0")) << pane.screen();
  pane.expect_sane_terminal();
}

// Ctrl+C while a line is read in cooked mode ends the program (130) and restores the terminal.
TEST(TerminalE2E, CtrlCAtTheLanguageQuestion) {
  REQUIRE_TMUX();
  Pane pane;
  pane.start(ZUB_E2E_CLI);
  ASSERT_TRUE(pane.wait_for("1 · EU      2 · RU", 30s)) << pane.screen();
  pane.keys("C-c");
  ASSERT_TRUE(pane.wait_for("EXIT=130")) << pane.screen();
  pane.expect_sane_terminal();
}

// Ctrl+C in a raw-mode menu is a key, not a signal: in the start menu it is typed text; Esc
// there is no choice either ("unknown command"); then SIGTERM from outside while raw mode is on.
TEST(TerminalE2E, RawModeMenuKeysAndTerminationRestoreTheTerminal) {
  REQUIRE_TMUX();
  Pane pane;
  std::ofstream(pane.data() / "ui_lang.txt") << "en";
  pane.start(ZUB_E2E_CLI);
  ASSERT_TRUE(pane.wait_for("Local profile not found", 30s)) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for("error: unknown command")) << pane.screen();
  std::this_thread::sleep_for(2500ms);
  pane.keys("C-c");
  ASSERT_TRUE(pane.wait_for("> c")) << pane.screen();
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for("EXIT=")) << pane.screen();
  pane.expect_sane_terminal();
}

// The main menu, a failing section, Ctrl+C (log out) and Esc, through the host program.
TEST(TerminalE2E, MainMenuSectionErrorLogoutAndEsc) {
  REQUIRE_TMUX();
  Pane pane;
  std::ofstream(pane.data() / "ui_lang.txt") << "en";
  pane.start(ZUB_E2E_HOST, "http://127.0.0.1:1/chat/");
  ASSERT_TRUE(pane.wait_for("Open current profile", 30s)) << pane.screen();
  pane.literal("1");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Profile password:")) << pane.screen();
  pane.literal("pw");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  EXPECT_NE(pane.screen().find("DISCONNECT"), std::string::npos);
  EXPECT_EQ(pane.screen().find("pw"), std::string::npos) << "the password was echoed";
  // Arrow keys move the highlight; Enter on "4" runs Storage, which fails in this build.
  pane.keys("Down Down Down");
  std::this_thread::sleep_for(300ms);
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Section error: Storage")) << pane.screen();
  EXPECT_NE(pane.screen().find("Storage is not available in this build"), std::string::npos);
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  // Ctrl+C logs out: the notice, Enter, then the start screen asks for the seed.
  pane.keys("C-c");
  ASSERT_TRUE(pane.wait_for("Profile logged out.")) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Login with profile seed")) << pane.screen();
  pane.literal("1");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Profile recovery key:")) << pane.screen();
  pane.literal("anything");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for("EXIT=0")) << pane.screen();
  pane.expect_sane_terminal();
}

}  // namespace
}  // namespace zub::test
