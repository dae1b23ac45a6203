#include "node_mgmt/mining_screen.hpp"

#include <algorithm>

#include "app/console.hpp"
#include "app/prompt.hpp"
#include "codec/text.hpp"

namespace zub::node_mgmt::screen {

std::string title_rows(std::string_view title) {
  // The title is the screen's first row, as on every screen; the blank row that parts it from
  // what follows comes after its rule.
  return "  " + app::paint(kAccent, title) + "\n" + rule() + "\n";
}

std::string rule() {
  std::string line = "  ";
  line += kGrey;
  line += app::rule_of("─", 29);
  return line + "\x1b[0m\n";
}

void header(std::string_view title) {
  app::clear_screen();
  app::out(title_rows(title));
  app::flush_quietly();
}

void menu_screen(std::string_view title, const std::vector<std::pair<std::string, std::string>>& fields,
                 const std::vector<app::MenuItem>& rows) {
  std::string shown;
  for (const auto& [label, value] : fields)
    shown += "  " + app::paint(kWhite, label) + app::paint(kAccent, value) + "\n";
  // The same rows whatever the window, each field unbroken for the writer to break at the width
  // the screen is laid out in: a window too low for all shows what the layout keeps in view (the
  // title first) and counts the rest.
  app::clear_screen();
  app::out(title_rows(title));
  app::out(shown);
  app::out("\n");
  app::menu_render(rows, app::kNoBackRow, false, 0);
  app::out("\n");
  app::flush_quietly();
}

void note(std::string_view colour, std::string_view text) {
  app::out("  " + app::paint(colour, text) + "\n");
  app::flush_quietly();
}

void field(std::string_view label, std::string_view value, std::string_view colour) {
  app::out("  " + app::paint(kWhite, label) + app::paint(colour, value) + "\n");
  app::flush_quietly();
}

Result<std::string> prompt_trimmed(std::string_view label, app::ConfirmsHead confirms) {
  std::string answer = ZUB_TRY(app::prompt_line(
      "  " + app::paint(kAccent, "> ") + std::string(kWhite) + std::string(label) + ": \x1b[0m",
      app::PastedRows::answer, confirms));
  return std::string(codec::trim(answer));
}

Status wait_enter_back(bool english) {
  app::out("\n  " + app::paint(kGrey, tr(english, "Enter - back", "Enter — назад")) + "\n");
  app::flush_quietly();
  if (!app::wait_enter_or_esc()) return fail("cannot read from the console");
  return {};
}

Status mining_error_pause(bool english, const Error& error) {
  app::out("\n  " + app::paint(kWarn, std::string(tr(english, "error", "ошибка")) + ": " +
                                          app::error_text(error)) +
           "\n");
  return wait_enter_back(english);
}

Status show_flow_error(bool english, const Status& result) {
  if (result || app::is_cancelled_error(result.error())) return {};
  return mining_error_pause(english, result.error());
}

}  // namespace zub::node_mgmt::screen
