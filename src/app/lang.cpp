#include "app/lang.hpp"
#include "core/peer_marks.hpp"

#include "app/console.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/text.hpp"
#include "codec/text.hpp"
#include "platform/env.hpp"
#include "platform/terminal.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/ui_lang.hpp"

namespace zub::app {
namespace {

namespace lang_texts {
constexpr Text kShortPause{"Press Enter...", "Нажмите Enter..."};
constexpr Text kContinuePause{"Press Enter to continue...", "Нажмите Enter для продолжения..."};
constexpr Text kClosePause{"Press Enter to close...", "Нажмите Enter для закрытия..."};
constexpr Text kLangTag{"EN", "RU"};
constexpr std::string_view kLangChoices = "  1 · EN      2 · RU";
constexpr std::string_view kLangPrompt = "  › ";
}  // namespace lang_texts

}  // namespace

std::filesystem::path ui_lang_path() {
  (void)secure_fs::make_data_dir();
  return secure_fs::ui_lang_file();
}

bool ui_is_english() {
  (void)ui_lang_path();  // creates the data folder, as the first-run question expects
  return secure_fs::ui_lang_english();
}

void ui_lang_store(bool english) {
  (void)secure_fs::write_atomic_owner_only(ui_lang_path(), as_bytes(english ? "en" : "ru"));
}

Result<bool> ui_lang_first_run_choice() {
  auto path = ui_lang_path();
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (!ec && std::filesystem::exists(status)) return ui_is_english();
  // The question stands three rows above the window's last: written as a move to the last row
  // and three up, so that the screen drawn again at another window size puts it there too.
  const std::string to_row = term().size() ? std::string("\x1b[999;1H\x1b[3A") : std::string("\x1b[21;1H");
  for (;;) {
    out(to_row + "\x1b[K");
    out(paint(color::kGrey, lang_texts::kLangChoices));
    out("\n\x1b[K");
    out(paint(color::kGrey, lang_texts::kLangPrompt));
    flush_quietly();
    // Read as keys like every other answer of the console, so that Ctrl+D is no end of input
    // and a Ctrl+letter types nothing; Esc asks again.
    auto line = prompt_line_here();
    if (!line && is_cancelled_error(line.error())) continue;
    // Input that has really ended (a closed pipe, not a key) is an empty answer: nothing more
    // can come, and English is the default.
    const bool ended = !line && platform::is_input_ended(line.error());
    if (!line && !ended) return std::unexpected(line.error());
    std::string answer = ended ? std::string() : codec::to_ascii_lower(codec::trim(*line));
    std::optional<bool> english;
    if (answer.empty() || answer == "1" || answer == "en" || answer == "eu") english = true;
    if (answer == "2" || answer == "ru") english = false;
    if (!english) continue;
    ui_lang_store(*english);
    return *english;
  }
}

bool env_flag_enabled(std::string_view name) {
  auto value = platform::env_text(name);
  if (!value) return false;
  std::string v = codec::to_ascii_lower(codec::trim(*value));
  return v == "1" || v == "on" || v == "yes" || v == "true";
}

std::string truncate_ellipsis(std::string_view text, std::size_t limit) {
  if (codec::utf8_char_count(text) <= limit) return std::string(text);
  std::size_t keep = limit > 3 ? limit - 3 : 0;
  std::string out;
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size() && n < keep;) {
    if (const auto mark = mark_at(text, at)) {
      out.append(text, at, mark->length);
      at += mark->length;
      continue;
    }
    const codec::Utf8Char c = codec::decode_utf8(text, at);
    codec::append_utf8(out, c.code_point);
    at += c.length;
    ++n;
  }
  out += "...";
  if (peer_marks_open(out)) out += mark_text(Mark::peer_close);
  return out;
}

Status screen_header_lang(bool english, std::string_view typed) {
  return out_flush("\r\x1b[2K" + header_lang_line(english, typed));
}

std::string header_lang_line(bool english, std::string_view typed, bool fit) {
  std::string line = paint(color::kDim, "  lang: ");
  line.resize(line.size() - color::kReset.size());  // the tag shares the dim colour
  line += lang_texts::kLangTag(english);
  line += color::kReset;
  line += "  ";
  line += color::kGreen;
  line += "> ";
  if (!typed.empty()) {
    line += color::kGrey;
    if (!fit) {
      line += typed;
    } else {
      // "  lang: EN  > " takes 14 columns; the window's last one stays free.
      std::size_t room = std::string_view(typed).size();
      if (auto size = term().size(); size && size->cols > 15) room = size->cols - 15;
      else if (size) room = 1;
      line += typed_tail(typed, room);
    }
  }
  line += color::kReset;
  return line;
}

void pause_press_enter() {
  out(paint(color::kGold, lang_texts::kShortPause(ui_is_english())));
  flush_quietly();
  (void)wait_enter_or_esc();
}

void pause_enter_continue(bool english) {
  {
    // Broken into rows in a narrow window, the question stays whole above the key it waits for.
    KeptTogether question;
    out(lang_texts::kContinuePause(english));
  }
  out("\n");
  flush_quietly();
  (void)wait_enter_or_esc();
}

void error_pause_before_exit() {
  if (env_flag_enabled("ZUB_CLI_NO_ERROR_PAUSE")) return;
  out("\n");
  out(paint(color::kDim, lang_texts::kClosePause(ui_is_english())));
  out("\n");
  flush_quietly();
  (void)wait_enter_or_esc();
}

}  // namespace zub::app
