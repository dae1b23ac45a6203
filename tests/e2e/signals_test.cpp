// Signals sent to the real zub_cli in a real terminal (see pane.hpp): stop and continue at a
// hidden prompt and while the console waits between screens, quit, and the process state that
// keeps secrets out of dumps.

#include <signal.h>

#include <array>
#include <iostream>
#include <set>

#include "e2e/held_node.hpp"
#include "e2e/pane.hpp"
#include "wallet/recovery_key.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The program running in the pane: the shell's child.
pid_t program_pid(const Pane& pane) {
  std::string shell_pid = trimmed(pane.tmux("list-panes -t e2e -F '#{pane_pid}'"));
  return static_cast<pid_t>(std::atol(run("ps -o pid= --ppid " + shell_pid).c_str()));
}

// The pane terminal's current mode flags, read from outside.
std::set<std::string> tty_flags(const Pane& pane) {
  std::string tty = trimmed(pane.tmux("display -p -t e2e '#{pane_tty}'"));
  std::istringstream in(run("stty -a -F " + shell_quote(tty)));
  std::set<std::string> words;
  for (std::string w; in >> w;) words.insert(w);
  return words;
}

// Waits until the pane terminal shows `flag` (at most `limit`).
bool wait_for_flag(const Pane& pane, const std::string& flag,
                   std::chrono::milliseconds limit = kHangLimit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (tty_flags(pane).count(flag)) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// The line of /proc/PID/{file} that starts with `start`.
std::string proc_line(pid_t pid, const std::string& file, const std::string& start) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(start)) return line;
  return "";
}

// With `stoppable`, the program is started alone on the shell's line: a shell runs the rest of a
// line as soon as its job stops, so the exit code and terminal mode are taken by the line that
// brings it back (`Pane::foreground`).
void open_hidden_prompt(const Pane& pane, bool stoppable = false) {
  std::ofstream(pane.data() / "ui_lang.txt") << "en";
  if (stoppable) {
    pane.start_alone(ZUB_E2E_CLI);
  } else {
    pane.start(ZUB_E2E_CLI);
  }
  ASSERT_TRUE(pane.waits_for_key_at("Local profile not found")) << pane.screen();
  pane.literal("1");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Create profile password:")) << pane.screen();
  std::this_thread::sleep_for(300ms);
}

// A stop at a hidden prompt hands the terminal back in its normal mode; after `fg` the prompt
// is hidden again: what is typed next is not echoed.
TEST(SignalsE2E, StopAndContinueAtAHiddenPromptKeepsItHidden) {
  REQUIRE_TMUX();
  Pane pane;
  ASSERT_NO_FATAL_FAILURE(open_hidden_prompt(pane, true));
  EXPECT_EQ(tty_flags(pane).count("-echo"), 1u) << "the prompt is not in raw mode";
  pid_t pid = program_pid(pane);
  ASSERT_GT(pid, 0);

  ::kill(pid, SIGTSTP);
  ASSERT_TRUE(pane.wait_for("Stopped")) << pane.screen();
  std::set<std::string> stopped = tty_flags(pane);
  for (std::string flag : {"icanon", "echo", "isig", "icrnl"})
    EXPECT_TRUE(stopped.count(flag)) << flag << " is off while the program is stopped";

  pane.foreground();
  EXPECT_TRUE(wait_for_flag(pane, "-echo") && wait_for_flag(pane, "-icanon"))
      << "the hidden prompt runs in a cooked terminal after fg";
  pane.literal("Sekret-typed-after-fg");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(pane.screen().find("Sekret-typed-after-fg"), std::string::npos)
      << "typed text echoed in clear:\n"
      << pane.screen();

  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited(130))) << pane.screen();
  pane.expect_sane_terminal();
}

// A stop and a continue at the profile key's prompt leave the prompt taking a paste as one
// answer: after `fg` the key copied as the two rows it was shown on is accepted whole. The rows
// are pasted the moment the program has switched bracketed paste on again.
TEST(SignalsE2E, StopAndContinueAtAKeyPromptKeepsAPasteOfRowsWhole) {
  REQUIRE_TMUX();
  Pane pane;
  std::ofstream(pane.data() / "ui_lang.txt") << "en";
  std::array<std::uint8_t, 32> secret{};
  secret.fill(0x5a);
  auto key = wallet::recovery_key_encode(wallet::RecoveryKeyKind::profile, secret);
  ASSERT_TRUE(key);
  const std::string text(key->text());
  ASSERT_GT(text.size(), 40u);
  const std::string rows = text.substr(0, 40) + "\n" + text.substr(40);

  pane.start_alone(ZUB_E2E_CLI);
  ASSERT_TRUE(pane.waits_for_key_at("Local profile not found")) << pane.screen();
  pane.literal("2");  // Import
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Paste the profile key (zubprf…):")) << pane.screen();
  pid_t pid = program_pid(pane);
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTSTP);
  ASSERT_TRUE(pane.wait_for("Stopped")) << pane.screen();

  ASSERT_TRUE(pane.paste_on_sight("\x1b[?2004h", rows + "\n", [&pane] { pane.foreground(); }))
      << "bracketed paste is off after fg\n" << pane.screen();
  ASSERT_TRUE(pane.wait_for("✓ accepted")) << pane.screen();
  EXPECT_EQ(pane.screen().find("not accepted"), std::string::npos) << pane.screen();
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited(130))) << pane.screen();
  pane.expect_sane_terminal();
}

// A continue after a stop the program could not see (SIGSTOP) also brings raw mode back.
TEST(SignalsE2E, ContinueAfterAnUnseenStopSetsRawModeAgain) {
  REQUIRE_TMUX();
  Pane pane;
  ASSERT_NO_FATAL_FAILURE(open_hidden_prompt(pane, true));
  pid_t pid = program_pid(pane);
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGSTOP);
  ASSERT_TRUE(pane.wait_for("Stopped")) << pane.screen();
  // Whoever has the terminal meanwhile puts it back in its normal mode.
  std::string tty = trimmed(pane.tmux("display -p -t e2e '#{pane_tty}'"));
  run("stty sane -F " + shell_quote(tty));
  pane.foreground();
  EXPECT_TRUE(wait_for_flag(pane, "-echo")) << "cooked after continue";
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited(130))) << pane.screen();
  pane.expect_sane_terminal();
}

// The words of a file `stty -a` wrote.
std::set<std::string> mode_words(const std::string& path) {
  std::ifstream in(path);
  std::set<std::string> words;
  for (std::string w; in >> w;) words.insert(w);
  return words;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Ctrl+Z while the console waits between screens (a request the node holds), under the pane's sh
// (dash, which keeps whatever mode a stopped job left, where bash puts its own back): the shell
// echoes what is typed at it while the program is stopped; after `fg` the screen is drawn again
// whole once the request ends, nothing of the shell's lines left on it; and once the console
// ends the terminal is in the user's own mode as it was before the start, a flag of it that the
// console's modes turn off (echonl) included.
TEST(SignalsE2E, CtrlZWhileARequestWaitsGivesTheShellItsEchoAndFgDrawsTheScreenAgain) {
  REQUIRE_TMUX();
  HeldNode held;
  TestServer* node = &held.server();
  Pane pane;
  const std::string before = pane.temp() + "/mode-before.txt";
  pane.literal("stty echonl; stty -a > " + shell_quote(before) + "; echo USER'-'MODE");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("USER-MODE")) << pane.screen();
  ASSERT_TRUE(mode_words(before).count("echonl")) << file_text(before);

  pane.start_alone(ZUB_E2E_CLI, shell_quote(node->base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "nft-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "6"));
  const std::size_t asked_before = node->request_count();
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "File + Code for this profile", "5"));
  ASSERT_TRUE(held.wait_asked_past(asked_before, kHangLimit)) << pane.screen();

  pane.keys("C-z");
  ASSERT_TRUE(pane.wait_for("Stopped")) << pane.screen();
  const std::string stopped = pane.temp() + "/mode-stopped.txt";
  const std::string typed = "stty -a > " + shell_quote(stopped) + "; echo STOPPED'-'MODE";
  pane.literal(typed);
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("STOPPED-MODE")) << pane.screen();
  const std::set<std::string> stopped_mode = mode_words(stopped);
  for (std::string flag : {"echo", "icanon", "isig"})
    EXPECT_TRUE(stopped_mode.count(flag)) << flag << " is off in the shell while the program is stopped\n"
                                          << file_text(stopped);
  EXPECT_NE(pane.joined_screen().find(typed), std::string::npos) << "the shell does not echo\n" << pane.screen();

  pane.foreground();
  ASSERT_TRUE(wait_for_flag(pane, "-echo")) << "the console is not quiet again after fg";
  held.answer(true);
  ASSERT_TRUE(pane.waits_for_key_at("Press Enter to continue")) << pane.screen();
  const std::string drawn = pane.screen();
  std::cout << "the screen after fg, once the request ended:\n" << drawn << "\n";
  EXPECT_NE(drawn.find("error:"), std::string::npos) << drawn;
  for (const char* shell_line : {"Stopped", "STOPPED-MODE", "fg; echo"})
    EXPECT_EQ(drawn.find(shell_line), std::string::npos) << "the screen was not drawn again after fg: "
                                                         << shell_line << " stands on it\n" << drawn;
  let_it_be_seen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("File + Code for this profile")) << pane.screen();
  pane.keys("Escape");
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "0"));
  ASSERT_TRUE(pane.wait_for(pane.exited(0))) << pane.screen();
  ASSERT_TRUE(pane.wait_for(pane.stty_done())) << pane.screen();
  EXPECT_EQ(pane.stty(), file_text(before)) << "the console ended in a mode not the user's own";
}

// Quit ends the program like terminate: terminal restored, exit code 130, no core dump.
TEST(SignalsE2E, QuitInRawModeRestoresTheTerminal) {
  REQUIRE_TMUX();
  Pane pane;
  ASSERT_NO_FATAL_FAILURE(open_hidden_prompt(pane));
  pid_t pid = program_pid(pane);
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGQUIT);
  ASSERT_TRUE(pane.wait_for(pane.exited(130))) << pane.screen();
  pane.expect_sane_terminal();
}

// Ctrl+C at a command's question while its standard output goes to a file: the file holds no
// byte (no switch of the terminal's modes, no line end), those go to the terminal the question was
// asked on, which is back in its normal mode, and the shell's next line begins a row of its own.
TEST(SignalsE2E, CtrlCAtAQuestionLeavesNothingInARedirectedOutput) {
  REQUIRE_TMUX();
  Pane pane;
  const std::string output = pane.temp() + "/download.json";
  pane.start(ZUB_E2E_CLI, "--json storage download up1 > " + shell_quote(output));
  ASSERT_TRUE(pane.waits_for_key_at("Recovery key:")) << pane.screen();
  pane.keys("C-c");
  ASSERT_TRUE(pane.wait_for(pane.exited(130))) << pane.screen();
  std::ifstream in(output, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string shown;
  for (const unsigned char c : written) shown += c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c))
                                                                      : "\\" + std::to_string(c);
  EXPECT_EQ(written, "") << "the redirected output holds: " << shown;
  bool own_row = false;
  std::istringstream rows(pane.screen());
  for (std::string row; std::getline(rows, row);) own_row = own_row || row.starts_with(pane.exited(130));
  EXPECT_TRUE(own_row) << "the line the question was on is not ended\n" << pane.screen();
  pane.expect_sane_terminal();
}

// The running program writes no core dump (whether it may be read by other processes of the
// user is checked on the start-up itself, where prctl can ask).
TEST(SignalsE2E, RunningProgramHasCoreDumpsOff) {
  REQUIRE_TMUX();
  Pane pane;
  std::ofstream(pane.data() / "ui_lang.txt") << "en";
  pane.start(ZUB_E2E_CLI);
  ASSERT_TRUE(pane.waits_for_key_at("Local profile not found")) << pane.screen();
  pid_t pid = program_pid(pane);
  ASSERT_GT(pid, 0);
  std::string core = proc_line(pid, "limits", "Max core file size");
  std::istringstream fields(core.substr(std::string("Max core file size").size()));
  std::string soft, hard;
  fields >> soft >> hard;
  EXPECT_EQ(soft, "0") << core;
  EXPECT_EQ(hard, "0") << core;
  pane.literal("0");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for(pane.exited(0))) << pane.screen();
}

}  // namespace
}  // namespace zub::test
