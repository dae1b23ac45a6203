#pragma once
// Anti-rollback memory: the highest release epoch this machine has accepted, in
// {data folder}/release/cli_state.json. The stored value only rises; `release epoch-reset` is the
// one deliberate way back to 0 (after a planned change of the release root or a regenesis).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "json/record.hpp"
#include "platform/terminal.hpp"

namespace zub::release {

struct CliState {
  std::uint64_t last_release_epoch = 0;  // 0: none accepted yet
  std::uint64_t last_checked_at = 0;     // Unix seconds of the last write; informational
};

constexpr auto json_record(json::Tag<CliState>) {
  return json::describe("CliState",
                        json::field("last_release_epoch", &CliState::last_release_epoch).or_default(),
                        json::field("last_checked_at", &CliState::last_checked_at).or_default());
}

inline constexpr std::uint64_t kCliStateCap = 1024 * 1024;

std::filesystem::path cli_state_path();
// Never fails: a missing file is the default silently, an unreadable or unparseable one the
// default after one warning line on standard error. Reads the file afresh every time.
CliState cli_state_load();
// Stores `epoch` only when it is above the stored one; a failure is a warning line, never the
// caller's problem.
void cli_state_save_epoch(std::uint64_t epoch);

// `release` with the words after it. Only "epoch-reset" does anything: it asks for the typed word
// RESET on `in` and then sets the stored epoch to 0.
Status release_epoch_reset_command(const std::vector<std::string>& words, std::istream& in,
                                   std::ostream& out);
// The same on standard input, the question written by `ask` (the program's question writer:
// standard error when standard output is no terminal) and the result by `print` (the program's
// output, whose loss the caller tells); on a terminal the answer is read key by key
// (platform::read_answer_line), so Esc and Ctrl+D cancel and no control key joins the word.
using QuestionWriter = platform::QuestionWriter;
using ResultWriter = std::function<void(std::string_view)>;
Status release_epoch_reset_command(const std::vector<std::string>& words, const QuestionWriter& ask,
                                   const ResultWriter& print);

}  // namespace zub::release
