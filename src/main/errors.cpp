#include "main/errors.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "codec/text.hpp"
#include "core/peer_marks.hpp"
#include "core/quoted_spans.hpp"
#include "json/writer.hpp"
#include "main/shell_hooks.hpp"
#include "platform/checkpoints.hpp"
#include "platform/os_error.hpp"

namespace zub::cli {

namespace {

struct LabelText {
  FailureLabel label;
  std::string_view english;
  std::string_view russian;
};

constexpr LabelText kLabels[] = {
    {FailureLabel::integrity_error, "integrity error", "ошибка проверки подлинности"},
    {FailureLabel::terminal_error, "terminal error", "ошибка терминала"},
    {FailureLabel::error, "error", "ошибка"},
    {FailureLabel::update_error, "update error", "ошибка обновления"},
};

// The reason of the first write to standard output that failed, for flush_stdout to give when
// the flush itself no longer says it.
std::atomic<int> g_stdout_errno{0};

void write_all(std::FILE* stream, std::string_view text) {
  // A text made while the console ran (its error, printed once it ended) carries the console's
  // marks, which only its writer reads; a noncharacter of a name or path is shown escaped.
  std::string plain;
  if (holds_noncharacter(text)) {
    plain = shown_plain(text);
    text = plain;
  }
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() && stream == stdout) {
    int none = 0;
    g_stdout_errno.compare_exchange_strong(none, errno);
  }
}

}  // namespace

std::string_view failure_label_text(FailureLabel label, bool english) {
  for (const LabelText& entry : kLabels)
    if (entry.label == label) return english ? entry.english : entry.russian;
  return "error";
}

void write_stdout(std::string_view text) { write_all(stdout, text); }

Status flush_stdout() {
  bool failed = std::fflush(stdout) != 0;
  int err = failed ? errno : 0;
  failed = failed || std::ferror(stdout) != 0;
  // A file system that writes out on close (a network share) tells its failure there: a copy of
  // the descriptor is closed to hear it, and standard output stays open.
  if (!failed) {
    const int copy = ::dup(STDOUT_FILENO);
    if (copy >= 0 && ::close(copy) != 0 && errno != EINTR) {
      failed = true;
      err = errno;
    }
  }
  if (!failed) return {};
  if (err == 0) err = g_stdout_errno.load();
  const std::string_view what = ui_english() ? "standard output could not be written"
                                             : "не удалось записать в стандартный вывод";
  if (err == 0) return fail("{}", what);
  return fail_with(platform::os_error(err), "{}", what);
}

void write_stderr(std::string_view text) {
  write_all(stderr, text);
  std::fflush(stderr);
}

namespace {

// Lines held while the console has the screen: the first ones whole, then only their count, so a
// run that says much keeps bounded memory and still tells that more was said.
constexpr std::size_t kHeldNoticesCap = 64;
// How long the signal thread waits for another thread inside the notices' lock. The lock is held
// only to add or write lines, so this is only a guard against waiting on a thread blocked in a
// write to a standard error nobody reads.
constexpr std::chrono::seconds kHeldNoticesWait(5);

std::timed_mutex g_notices_mutex;
bool g_holding_notices = false;
std::vector<std::string> g_held_notices;
std::size_t g_notices_left_out = 0;

std::string left_out_line(std::size_t count) {
  // The count last, so that no word has to agree with it.
  return fmt::format(fmt::runtime(ui_english() ? "zub_cli: more notices, not shown: {}\n"
                                               : "zub_cli: ещё сообщения, не показаны: {}\n"),
                     count);
}

}  // namespace

void write_notice(std::string_view text) {
  {
    std::lock_guard lock(g_notices_mutex);
    platform::checkpoint("notice-held");
    if (g_holding_notices) {
      if (g_held_notices.size() < kHeldNoticesCap)
        g_held_notices.emplace_back(text);
      else
        ++g_notices_left_out;
      return;
    }
  }
  write_stderr(text);
}

void hold_notices() {
  std::lock_guard lock(g_notices_mutex);
  g_holding_notices = true;
}

void write_held_notices() {
  // Called from the signal thread too, which may find another thread inside the lock for a moment
  // (adding a line, or writing them): it waits for it, since the process ends right after. The
  // lines are written under the lock, so a thread that finds none left knows they are out.
  std::unique_lock lock(g_notices_mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    platform::checkpoint("held-notices-wait");
    if (!lock.try_lock_for(kHeldNoticesWait)) return;
  }
  g_holding_notices = false;
  for (const std::string& line : g_held_notices) write_stderr(line);
  if (g_notices_left_out > 0) write_stderr(left_out_line(g_notices_left_out));
  g_held_notices.clear();
  g_notices_left_out = 0;
}

void exit_process(int code) {
  write_held_notices();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

std::string json_error_document(std::string_view code, std::string_view message) {
  try {
    nlohmann::json doc = nlohmann::json::object();
    doc["code"] = std::string(code);
    doc["kind"] = "zub_cli_error";
    // Escaped, so it stays one line; cut like the text form, so a peer's megabyte can't fill it.
    // Without the console's marks (an error made while it ran). A noncharacter of a name the
    // message quotes stays the character, which the writer gives as its JSON escape (`\ufdd0`),
    // as in every other member of a --json document.
    doc["message"] = codec::utf8_first_chars(fit_quoted_spans(without_marks(message), codec::kPeerLineChars),
                                             codec::kPeerLineChars);
    doc["ok"] = false;
    doc["schema"] = 1;
    return json::write_generic(doc, json::Style::pretty, json::Escape::terminal);
  } catch (const std::exception&) {
    return R"({"ok":false})";
  }
}

// An error line is one line: the peer rule takes out a peer's line breaks and folds each run of
// its blanks to one, so neither a break nor padding can carry words of a peer's to the start of a
// row. Text longer than the window still wraps, but then what stands before it is in view.
void fail_with_code(bool json, std::string_view code, std::string_view message, int exit_code) {
  if (json)
    write_stderr(json_error_document(code, message) + "\n");
  else
    write_stderr(fmt::format("zub_cli {}: {}\n", code,
                             codec::peer_line(fit_quoted_spans(message, codec::kPeerLineChars))));
  exit_process(exit_code);
}

void fail_with_line(std::string_view prefix, FailureLabel label, const Error& error, bool pause) {
  write_stderr(
      fmt::format("{} {}: {}\n", prefix, failure_label_text(label, ui_english()),
                  codec::shown_line(fit_quoted_spans(error.render(), codec::kPeerLineChars))));
  if (pause) error_pause();
  exit_process(exit_code::kFailure);
}

}  // namespace zub::cli
