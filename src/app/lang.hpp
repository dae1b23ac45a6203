#pragma once
// The interface language (ui_lang.txt in the data folder), the first-run language question, and
// the small text helpers and pauses every screen shares.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/shell.hpp"
#include "core/error.hpp"

namespace zub::app {

// The data folder (created when missing; a failure is ignored) joined with "ui_lang.txt".
std::filesystem::path ui_lang_path();
// Stores "en" or "ru"; a write failure is ignored.
void ui_lang_store(bool english);
// Asks for the language only when ui_lang.txt does not exist, stores the answer and returns the
// flag. End of input is an empty answer (English); the error is a console read failure.
Result<bool> ui_lang_first_run_choice();

// A switch-valued environment variable: trimmed, ASCII lower-cased "1", "on", "yes" or "true".
bool env_flag_enabled(std::string_view name);
// At most `limit` characters; longer texts keep max(limit - 3, 0) characters and get "...".
std::string truncate_ellipsis(std::string_view text, std::size_t limit);

// The main menu's input line with its language tag; only a flush failure is returned.
Status screen_header_lang(bool english, std::string_view typed);
// That line's text, `typed` cut to the window's room when `fit`, else whole (as the screen keeps
// it once answered).
std::string header_lang_line(bool english, std::string_view typed, bool fit = true);

// "Press Enter..." in gold, then the wait for Enter or Esc. Failures ignored.
void pause_press_enter();
// "Press Enter to continue..." and a line end, then the wait for Enter or Esc. Failures ignored.
void pause_enter_continue(bool english);

}  // namespace zub::app
