/*
 * Remembers the highest release epoch accepted so far in a small JSON file, and offers the command
 * that clears it. Loading falls back to a default state, with a warning when a file is there but
 * unusable. Saving loads first and writes only a higher epoch, so it cannot serve the reset, which
 * writes its zero directly. Both public forms of the command run the same epoch_reset and differ
 * only in where the answer comes from and where the text goes.
 */
#include "release/cli_state.hpp"
#include "release/notices.hpp"

#include <cstdio>
#include <functional>
#include <iostream>
#include <istream>
#include <optional>
#include <ostream>

#include <fmt/format.h>

#include "codec/text.hpp"
#include "json/writer.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/terminal.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/what_stands.hpp"

namespace zub::release {

namespace {

void warn(const std::string& line) { notice(line); }

// One line of the answer; none when it runs past kAnswerCap bytes. The only answer that proceeds
// is a few bytes long, so a flood on standard input is refused instead of buffered.
constexpr std::size_t kAnswerCap = 4096;
// Reads on to the line's end even after it stops storing, so memory stays bounded and the rest of
// a long line is not taken for a later answer. Exactly 4096 bytes are still accepted; one more
// gives none. End of input counts as a line's end, so an exhausted stream gives an empty line.
std::optional<std::string> read_answer_line(std::istream& in) {
  std::string line;
  bool too_long = false;
  for (int c = in.get(); c != std::char_traits<char>::eof() && c != '\n'; c = in.get()) {
    if (line.size() < kAnswerCap)
      line.push_back(static_cast<char>(c));
    else
      too_long = true;
  }
  if (too_long) return std::nullopt;
  return line;
}

}  // namespace

std::filesystem::path cli_state_path() {
  return secure_fs::data_dir() / "release" / "cli_state.json";
}

CliState cli_state_load() {
  const std::filesystem::path path = cli_state_path();
  // A missing file is the ordinary state before the first save, so it gives the default without a
  // warning.
  if (!platform::lstat_path(path)) return {};
  Result<Bytes> bytes = secure_fs::read_file_capped(path, kCliStateCap);
  if (!bytes) {
    warn(fmt::format("zub_cli warning: failed to read CLI state {}; using default: {}\n",
                     platform::path_text(path), bytes.error().render()));
    return {};
  }
  Result<CliState> state = json::read<CliState>(*bytes);
  if (!state) {
    warn(fmt::format("zub_cli warning: failed to parse CLI state {}; using default: {}\n",
                     platform::path_text(path), state.error().render()));
    return {};
  }
  return *state;
}

void cli_state_save_epoch(std::uint64_t epoch) {
  // Returns before the load, so a zero epoch cannot even cause a warning about a broken file.
  if (epoch == 0) return;
  const CliState stored = cli_state_load();
  // The one rule of this file: the remembered epoch never goes down.
  if (epoch <= stored.last_release_epoch) return;
  // The time is stored only along with a higher epoch: with 7 remembered, saving 7 or 5 leaves the
  // file untouched, and saving 8 replaces both values.
  const CliState next{epoch, platform::unix_now_secs()};
  const std::string text = json::write_pretty(next);
  const std::filesystem::path path = cli_state_path();
  if (Status written = secure_fs::write_atomic_owner_only(path, as_bytes(text)); !written) {
    const Error error =
        std::move(written).error().context(fmt::format("write CLI state: {}", platform::path_text(path)));
    // A failed save is only a warning; the caller gets no sign of it and the old epoch stays
    // remembered.
    warn(fmt::format("zub_cli warning: failed to save CLI release epoch: {}\n", error.render()));
  }
}

namespace {

// The steps are ordered so that nothing is written before the exact answer has arrived. Reading
// and printing come in as functions, which lets streams and the console share this one path. A
// missing or different first word prints the usage and still returns success; words after the
// first are ignored.
Status epoch_reset(const std::vector<std::string>& words,
                   const std::function<Result<platform::LineAnswer>()>& read_answer,
                   const QuestionWriter& ask, const ResultWriter& print) {
  if (words.empty() || words.front() != "epoch-reset") {
    print("usage: zub_cli release epoch-reset\n");
    return {};
  }
  platform::require_person(
      secure_fs::UiText{"the prompt \"Type RESET to continue\"", "запрос \"Type RESET to continue\""}
          .now());
  // What the reset writes is judged before it asks: a refused folder or file is named at once.
  const std::filesystem::path path = cli_state_path();
  ZUB_TRY(secure_fs::refuse_foreign_folders({}, {path}));
  ZUB_TRY(ask("ZUB CLI release epoch reset\n"
              "This clears local anti-rollback memory only.\n"
              "Use it only after intentional regenesis or release-root rotation.\n"
              "Type RESET to continue: "));
  const platform::LineAnswer answer = ZUB_TRY(read_answer());
  // Surrounding whitespace is forgiven but case is not: " RESET " goes on, "reset" cancels. An
  // answer that is not a line, whatever the reason, cancels too.
  if (answer.kind != platform::LineAnswer::Kind::line || codec::trim(answer.text) != "RESET")
    return fail("epoch reset cancelled");

  // Built by hand because cli_state_save_epoch ignores zero and refuses to go down. After the
  // reset any nonzero epoch counts as higher, so 3 can be saved where 9 stood before.
  nlohmann::json state = nlohmann::json::object();
  json::json_value_field_u64(state, "last_release_epoch", 0);
  json::json_value_field_u64(state, "last_checked_at", platform::unix_now_secs());
  const std::string text = json::write_generic(state, json::Style::pretty);
  // Unlike a failed save, this is returned as an error, and before the messages below can claim
  // that the memory is cleared.
  if (Status written = secure_fs::write_atomic_owner_only(path, as_bytes(text)); !written)
    return fail_with(std::move(written).error(), "reset CLI release epoch: {}",
                     platform::path_text(path));
  static constexpr secure_fs::UiText kCleared{
      "the release epoch memory in {} is cleared: the next release check accepts any epoch",
      "память эпохи релиза в {} очищена: следующая проверка релиза примет любую эпоху"};
  secure_fs::say_what_stands(fmt::format(fmt::runtime(kCleared.now()), secure_fs::quoted_path(path)));
  print("Epoch memory cleared. Next release check will accept any epoch.\n");
  return {};
}

}  // namespace

namespace {

Result<platform::LineAnswer> answer_from(std::istream& in) {
  std::optional<std::string> line = read_answer_line(in);
  // An over-long line becomes a default answer, which does not hold the word RESET and so ends as
  // a cancelled reset.
  if (!line) return platform::LineAnswer{};
  return platform::LineAnswer{platform::LineAnswer::Kind::line, std::move(*line)};
}

}  // namespace

Status release_epoch_reset_command(const std::vector<std::string>& words, std::istream& in,
                                   std::ostream& out) {
  const QuestionWriter ask = [&out](std::string_view text) -> Status {
    out << text;
    // The question ends without a line break, so unless flushed it could sit in the buffer while
    // the read already waits.
    out.flush();
    return {};
  };
  const ResultWriter print = [&out](std::string_view text) {
    out << text;
    out.flush();
  };
  // The lambdas hold `in` and `out` by reference, which is sound because epoch_reset calls them
  // before it returns and does not keep them.
  return epoch_reset(words, [&in] { return answer_from(in); }, ask, print);
}

Status release_epoch_reset_command(const std::vector<std::string>& words, const QuestionWriter& ask,
                                   const ResultWriter& print) {
  // On a terminal the console's key reader; from a pipe one line, capped as above.
  if (!platform::terminal_answers_by_key())
    return epoch_reset(words, [] { return answer_from(std::cin); }, ask, print);
  // The console's answer is passed on with its kind intact, so epoch_reset can cancel on anything
  // but a finished line.
  return epoch_reset(words, [] { return platform::read_answer_line(); }, ask, print);
}

}  // namespace zub::release
