#include "main/run.hpp"

#include <unistd.h>

#include <array>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "codec/option_words.hpp"
#include "codec/text.hpp"
#include "commands/share/create_work.hpp"
#include "main/args/cli_args.hpp"
#include "main/dispatch.hpp"
#include "main/errors.hpp"
#include "main/family_handlers.hpp"
#include "main/args/grammar.hpp"
#include "main/help.hpp"
#include "main/lock_files.hpp"
#include "main/shell_hooks.hpp"
#include "app/prompt.hpp"
#include "main/terminal_screen.hpp"
#include "core/peer_marks.hpp"
#include "platform/process_hardening.hpp"
#include "platform/random.hpp"
#include "release/notices.hpp"
#include "platform/signals.hpp"
#include "platform/terminal.hpp"
#include "platform/paths.hpp"
#include "secure_fs/new_folder.hpp"
#include "secure_fs/set_aside.hpp"
#include "secure_fs/state_modes.hpp"
#include "secure_fs/unfinished.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/url.hpp"
#include "secure_mem/entropy.hpp"
#include "secure_transfer/left_offers.hpp"
#include "storage/cloud/upload_keys.hpp"

namespace zub::cli {

namespace {

// Runs on the signal thread: whatever the main thread is doing, remove the files it had not
// finished (and say where a set it let finish and the files that must be kept are), put the
// console back, end the line on the terminal (a redirected output gets no byte of it), and leave
// with 130, the code of a run ended by the user, also when a set was let finish: the command did
// not end by itself. The lock files stay (the system drops the locks).
void on_console_event(int) {
  const std::vector<std::string> notes = secure_fs::remove_unfinished_files();
  secure_fs::remove_new_empty_folders();
  terminal_restore_screen();
  // The main thread may hold the stdout lock (blocked on a full pipe); never wait for it.
  if (ftrylockfile(stdout) == 0) {
    std::fflush(stdout);
    funlockfile(stdout);
  }
  platform::terminal_end_line_now();
  for (const std::string& note : notes) {
    const std::string line = "zub_cli: " + note + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
  }
  std::_Exit(exit_code::kInterrupted);
}

bool g_json_errors = false;

void drop_notice(std::string_view) {}

// Under --non-interactive, where a prompt or a menu would have waited for a person: nothing
// unfinished stays behind, and the run ends with a usage error that names what was needed.
void on_nobody_present(std::string_view what, std::string_view how) {
  secure_fs::remove_unfinished_files();
  secure_fs::remove_new_empty_folders();
  terminal_restore_screen();
  const bool english = ui_english();
  if (what.empty()) what = english ? "an answer typed at the terminal" : "ответ, введённый в терминале";
  if (how.empty())
    how = english ? "no option or environment variable gives it, run the command without "
                    "--non-interactive"
                  : "его не задать ни опцией, ни переменной окружения, запустите команду без "
                    "--non-interactive";
  const std::string message = fmt::format(
      "--non-interactive: {} {}; {}", what,
      english ? "needs a person at the terminal" : "требует человека у терминала", how);
  fail_with_code(g_json_errors, "NON_INTERACTIVE", message, exit_code::kUsage);
}

// A state file or folder found open to other users has just been narrowed to owner-only.
void report_narrowed(const std::filesystem::path& path) {
  write_notice(fmt::format("zub_cli: {} {}\n", platform::path_text(path),
                           ui_english() ? "was open to other users; it is now owner-only"
                                        : "был открыт другим пользователям; теперь доступ только "
                                          "у владельца"));
}

// A state file that could not be read has just been renamed aside instead of being replaced.
void report_set_aside(const std::filesystem::path& from, const std::filesystem::path& to) {
  write_notice(fmt::format("zub_cli: {} {} {}\n", platform::path_text(from),
                           ui_english() ? "could not be read; it was kept as"
                                        : "не читается; он сохранён как",
                           platform::path_text(to)));
}

// A set's record that could not be removed: it names nothing to take back, and stays for now.
void report_record_stays(const std::string& note) { write_notice("zub_cli: " + note + "\n"); }

void refuse_password_argument(std::string_view name) {
  bool english = ui_english();
  write_stderr(fmt::format("zub_cli {} ({}); {}\n",
                           english ? "refuses password in argv" : "не принимает пароль в argv",
                           name,
                           english ? "use the TTY prompt or ZUB_NODE_KEY_PASSWORD"
                                   : "используйте TTY prompt или ZUB_NODE_KEY_PASSWORD"));
  exit_process(exit_code::kUsage);
}

// Help ends normally (no lock taken); any other parse error leaves with 2.
int report_parse_error(const CliParseError& error, const std::vector<std::string>& words) {
  bool json = args_have_json(words);
  if (error.help_request) {
    if (json)
      print_help();
    else
      write_stdout(error.text);
    if (Status out = flush_stdout(); !out)
      fail_with_code(json, kOutputErrorCode, out.error().render(), exit_code::kFailure);
    return exit_code::kOk;
  }
  if (json)
    write_stderr(json_error_document("ARG_PARSE_ERROR", error.text) + "\n");
  else
    // The message quotes the word it could not take, as typed: no control of it reaches the
    // terminal.
    write_stderr(codec::filter_control_chars(error.text));
  exit_process(exit_code::kUsage);
}

// A link for the interactive mode: a word that is an absolute http or https URL.
bool is_link_word(std::string_view word) {
  auto url = secure_http::parse_url(word);
  return url && (url->scheme == "http" || url->scheme == "https");
}

// The words after the program name, parsed as the program's.
CliParseResult parse_words(const std::vector<std::string>& words) {
  std::vector<std::string> named;
  named.reserve(words.size() + 1);
  named.emplace_back(kProgramName);
  named.insert(named.end(), words.begin(), words.end());
  return parse_cli_args(named, is_link_word);
}

// The interactive mode lives in the console shell; this is only the frame around it.
void run_interactive_road(const std::vector<std::string>& words) {
  auto open_screen = [] {
    if (auto reset = terminal_reset(); !reset) {
      terminal_restore_screen();
      fail_with_line("zub_cli", FailureLabel::terminal_error, reset.error(), false);
    }
  };
  Status result = run_interactive_mode(words, open_screen);
  terminal_restore_screen();
  if (!result && result.error().message() != "cancelled")
    fail_with_line("zub_cli", FailureLabel::error, result.error(), true);
}

}  // namespace

int run(int argc, char** argv) {
  // Before anything is opened: no file of the run takes the number of a closed standard stream.
  platform::hold_closed_standard_descriptors();
  // A reader gone from the pipe of standard output or error is a lost output, told as one.
  platform::ignore_gone_reader_signal();
  // Before anything else: no secret this process will hold may end up in a core dump.
  (void)platform::harden_process();
  static std::uint8_t output_buffer[8192];
  platform::terminal_set_output_buffer(output_buffer);
  secure_fs::set_narrowed_notice(report_narrowed);
  secure_fs::set_set_aside_notice(report_set_aside);
  secure_fs::set_record_notice(report_record_stays);
  if (auto entropy = secure_mem::entropy_self_test(); !entropy) {
    write_stderr(fmt::format("zub_cli entropy preflight failed: {}\n", entropy.error().render()));
    exit_process(exit_code::kFailure);
  }
  // The console's marks carry a tag no text of anyone's can hold (core/peer_marks.hpp).
  if (std::array<std::uint8_t, 4> tag{}; platform::random_fill(tag))
    seed_marks(static_cast<std::uint32_t>(tag[0]) | static_cast<std::uint32_t>(tag[1]) << 8 |
               static_cast<std::uint32_t>(tag[2]) << 16 | static_cast<std::uint32_t>(tag[3]) << 24);

  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (auto network = secure_http::extract_network_flags(words); !network) {
    // A help request is answered whatever else the words get wrong, a refused switch included.
    CliParseResult asked = parse_words(secure_http::without_network_flags(words));
    if (auto* error = std::get_if<CliParseError>(&asked); error && error->help_request)
      return report_parse_error(*error, words);
    write_stderr(fmt::format("zub_cli network policy error: {}\n", network.error().render()));
    exit_process(exit_code::kUsage);
  }
  if (auto name = find_password_flag(words)) refuse_password_argument(*name);

  CliParseResult parsed = parse_words(words);
  if (auto* error = std::get_if<CliParseError>(&parsed)) return report_parse_error(*error, words);
  const CliArgs& args = std::get<CliArgs>(parsed);
  // The console's signal thread is started only once there is more to do than answer from the
  // words alone: help, usage errors and refused words above leave before any lock, terminal
  // mode or other thread exists, so the default actions of the signals are right for them.
  (void)platform::install_signal_thread(on_console_event);
  // A command's typed answer on a terminal is read key by key, as the console reads its own.
  platform::terminal_set_answer_reader(app::command_answer_line);

  if (args.non_interactive && !args.command && !args.version_flag)
    fail_with_code(args.json, "COMMAND_REQUIRED", "--non-interactive requires a command",
                   exit_code::kUsage);
  // The console draws on a terminal and reads its keys: without one, and without a command, it
  // says so before anything is drawn or written.
  const bool console_run = !args.command && !args.version_flag &&
                           std::ranges::find(args.interactive_words, "--verify") == args.interactive_words.end();
  if (console_run && !platform::console_is_terminal())
    fail_with_code(args.json, "TERMINAL_REQUIRED",
                   ui_english() ? "the console needs a terminal: run zub_cli in one, or give a command "
                                  "(zub_cli --help lists them)"
                                : "консоли нужен терминал: запустите zub_cli в нём или укажите команду "
                                  "(zub_cli --help покажет их)",
                   exit_code::kUsage);
  // The Mining menus draw and read keys as the console does: refused the same way without one.
  if (args.command && !args.non_interactive)
    if (auto needs = mining_menu_without_terminal(*args.command, ui_english()))
      fail_with_code(args.json, "TERMINAL_REQUIRED", *needs, exit_code::kUsage);
  // The console's screen is the interactive mode's: what the run says meanwhile comes after it.
  if (!args.command && !args.version_flag) hold_notices();
  // With --json, standard error holds the one document of a failure: no warning before it.
  release::set_notice_sink(args.json ? drop_notice : write_notice);
  if (args.non_interactive) {
    g_json_errors = args.json;
    platform::terminal_set_nobody_present(on_nobody_present);
  }

  CliLockSet locks = acquire_cli_locks(args.json);
  // Whatever a killed run of this data folder left unfinished goes before anything else is done;
  // with the lock held no other run of it is writing. A record it cannot read is named; the
  // folders of a share create cut short go once they are empty.
  // A share state kept for the next start takes its name first: the sweep then keeps its files.
  for (const std::string& note : share::name_left_share_states()) write_notice("zub_cli: " + note + "\n");
  // So does an offer kept once its key may have been shown: the sweep then keeps its bundle.
  for (const std::string& note : secure_transfer::name_left_transfer_offers())
    write_notice("zub_cli: " + note + "\n");
  for (const std::string& note : secure_fs::sweep_unfinished_files().notes)
    write_notice("zub_cli: " + note + "\n");
  for (const std::string& note : share::remove_left_share_folders()) write_notice("zub_cli: " + note + "\n");
  for (const std::string& note : storage::name_left_upload_keys()) write_notice("zub_cli: " + note + "\n");
  // What no owner above took stays, and is named.
  for (const std::string& note : secure_fs::unclaimed_kept_files([](std::string_view label) {
         return share::is_share_state_label(label) || storage::is_upload_key_label(label) ||
                label == secure_transfer::kLeftOfferLabel;
       }))
    write_notice("zub_cli: " + note + "\n");
  if (args.version_flag || (args.command && args.command->word == CommandWord::version))
    run_version();
  else if (args.command)
    dispatch_command(*args.command, args.json);
  else
    run_interactive_road(args.interactive_words);
  // What the run printed must have got out, or the run has failed.
  if (args.command)
    check_command_output(*args.command, args.json);
  else if (Status out = flush_stdout(); !out)
    fail_with_code(args.json, kOutputErrorCode, out.error().render(), exit_code::kFailure);
  write_held_notices();
  release_cli_locks(locks);
  return exit_code::kOk;
}

}  // namespace zub::cli
