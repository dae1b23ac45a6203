#include "main/errors.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/text.hpp"
#include "core/peer_marks.hpp"
#include "json/writer.hpp"
#include "main/shell_hooks.hpp"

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

void write_all(std::FILE* stream, std::string_view text) {
  // A text made while the console ran (its error, printed once it ended) carries the marks of a
  // peer's words, which only the console's writer reads.
  if (text.find(kPeerOpen) != std::string_view::npos || text.find(kPeerClose) != std::string_view::npos) {
    const std::string plain = without_peer_marks(text);
    std::fwrite(plain.data(), 1, plain.size(), stream);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

std::string_view failure_label_text(FailureLabel label, bool english) {
  for (const LabelText& entry : kLabels)
    if (entry.label == label) return english ? entry.english : entry.russian;
  return "error";
}

void write_stdout(std::string_view text) { write_all(stdout, text); }

void write_stderr(std::string_view text) {
  write_all(stderr, text);
  std::fflush(stderr);
}

namespace {
std::mutex g_notices_mutex;
bool g_holding_notices = false;
std::vector<std::string> g_held_notices;
}  // namespace

void write_notice(std::string_view text) {
  {
    std::lock_guard lock(g_notices_mutex);
    if (g_holding_notices) {
      if (g_held_notices.size() < 64) g_held_notices.emplace_back(text);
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
  std::vector<std::string> held;
  {
    // Called from the signal thread too: never wait on a main thread that holds the lock.
    std::unique_lock lock(g_notices_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    g_holding_notices = false;
    held.swap(g_held_notices);
  }
  for (const std::string& line : held) write_stderr(line);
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
    doc["message"] = codec::utf8_first_chars(message, codec::kPeerLineChars);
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
    write_stderr(fmt::format("zub_cli {}: {}\n", code, codec::peer_line(message)));
  exit_process(exit_code);
}

void fail_with_line(std::string_view prefix, FailureLabel label, const Error& error, bool pause) {
  write_stderr(
      fmt::format("{} {}: {}\n", prefix, failure_label_text(label, ui_english()),
                  codec::shown_line(error.render())));
  if (pause) error_pause();
  exit_process(exit_code::kFailure);
}

}  // namespace zub::cli
