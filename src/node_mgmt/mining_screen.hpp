#pragma once
// The look shared by the mining screens: colours, the screen header, lines, prompts and pauses.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/menu.hpp"
#include "app/prompt.hpp"
#include "core/error.hpp"

namespace zub::node_mgmt::screen {

inline constexpr std::string_view kAccent = "\x1b[38;2;120;220;140m";
inline constexpr std::string_view kGrey = "\x1b[38;5;240m";
inline constexpr std::string_view kWhite = "\x1b[97m";
inline constexpr std::string_view kWarn = "\x1b[38;2;220;190;120m";
inline constexpr std::string_view kCyan = "\x1b[38;5;51m";

inline std::string_view tr(bool english, std::string_view en, std::string_view ru) {
  return english ? en : ru;
}

// "  " and 29 "─" in grey, with a line feed.
std::string rule();
// A screen's first rows: the title (accent) on the first row, the rule, an empty line.
std::string title_rows(std::string_view title);
// Clears the console, then title_rows(title).
void header(std::string_view title);
// A menu screen: the header, a field (as field() writes it, the value in the accent colour) for
// each label and value of `fields`, an empty line, then the menu with an empty line under it. A
// window too low for all of it keeps its title in view and counts the rows it leaves out.
void menu_screen(std::string_view title, const std::vector<std::pair<std::string, std::string>>& fields,
                 const std::vector<app::MenuItem>& rows);
void note(std::string_view colour, std::string_view text);
// "  {label}" in white directly followed by the value in `colour`.
void field(std::string_view label, std::string_view value, std::string_view colour);
// "  > " (accent) and "{label}: " (white); the answer trimmed. Esc: "cancelled".
Result<std::string> prompt_trimmed(std::string_view label, app::ConfirmsHead confirms = app::ConfirmsHead::no);
// An empty line, "Enter - back" in grey, then the wait for Enter or Esc.
Status wait_enter_back(bool english);
// An empty line, "Error: {message}" (first 1024 characters) in the warning colour, the pause.
Status mining_error_pause(bool english, const Error& error);
// The error of a flow: a cancel is dropped, anything else shown with mining_error_pause.
Status show_flow_error(bool english, const Status& result);

}  // namespace zub::node_mgmt::screen
