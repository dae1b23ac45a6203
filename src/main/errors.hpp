#pragma once
// How a command-line run reports failure: a coded failure ("zub_cli {CODE}: {message}" or the
// pretty JSON error document), the labelled failure lines of the families without a code, and
// the explicit process exit that leaves held lock files on disk for the system to unlock.

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zub::cli {

namespace exit_code {
inline constexpr int kOk = 0;
inline constexpr int kFailure = 1;
inline constexpr int kUsage = 2;
inline constexpr int kAlreadyRunning = 9;
inline constexpr int kInterrupted = 130;
}  // namespace exit_code

// Labels of the failure lines, each in English and Russian.
enum class FailureLabel { integrity_error, terminal_error, error, update_error };
std::string_view failure_label_text(FailureLabel label, bool english);

// Writes the whole text to standard output / standard error (no newline added).
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

// Flushes standard output and tells whether everything written to it since the start got out:
// a write or flush that failed (a full disk, /dev/full, an I/O error, a closed descriptor) or a
// failure the system reports only when the file is closed (checked on a copy of the descriptor)
// is the error "standard output could not be written" (in the language chosen) around the
// system's reason. A command whose output is lost has failed: the dispatcher reports it so.
Status flush_stdout();
// The code of that failure, the same for every command (help, the version, the console, each
// family): a lost output is no family's refusal.
inline constexpr std::string_view kOutputErrorCode = "OUTPUT_ERROR";

// A line the run says on standard error besides its result (a warning, a file narrowed to
// owner-only). While the full-screen console is about to run or runs (hold_notices()), the lines
// are kept and written by write_held_notices() once it ended, so none is left in the shell's
// scrollback under the console's screen.
void write_notice(std::string_view text);
void hold_notices();
void write_held_notices();

// Flushes standard output and ends the process at once: no destructors, no atexit handlers, so
// the lock files stay on disk (the system drops their locks with the process).
[[noreturn]] void exit_process(int code);

// The JSON error document: code, kind "zub_cli_error", message, ok false, schema 1, pretty, with
// no newline; {"ok":false} when it cannot be written.
std::string json_error_document(std::string_view code, std::string_view message);

// The failure report of a coded failure, printed on standard error; then exit_process.
[[noreturn]] void fail_with_code(bool json, std::string_view code, std::string_view message,
                                 int exit_code);

// "{prefix} {label}: {error chain}" on standard error (the label chosen by the interface
// language at this moment), then the error pause when `pause`, then exit_process(1).
[[noreturn]] void fail_with_line(std::string_view prefix, FailureLabel label, const Error& error,
                                 bool pause);

}  // namespace zub::cli
