/*
 * Builds one page of instructions as a single string, in English or Russian, clears the screen,
 * writes the page and waits for a line or Esc. The helper colours one row at a time, and the page
 * function joins the rows in reading order. The commands on the page are only text for the user to
 * copy; nothing here runs them.
 */
#include "node_mgmt/node_enrollment.hpp"

#include <string>
#include <string_view>

#include "app/console.hpp"
#include "app/prompt.hpp"
#include "app/shell.hpp"

namespace zub::node_mgmt {

namespace node_enrollment_detail {

constexpr std::string_view kGrey = "\x1b[38;2;155;155;155m";
constexpr std::string_view kGreen = "\x1b[38;2;120;220;140m";
constexpr std::string_view kAmber = "\x1b[38;2;220;190;120m";

// Each row ends with its own colour reset, so a colour cannot run on into the next row or the
// prompt.
std::string enrollment_line(std::string_view colour, std::string_view text) {
  return std::string(colour) + std::string(text) + "\x1b[0m\n";
}

}  // namespace node_enrollment_detail

void node_enrollment_screen() {
  using namespace node_enrollment_detail;
  const bool en = app::ui_is_english();
  // The language is read once and captured by value, so one page cannot mix the two. The result is
  // an owned string, which lets the callers below join it to literals with +.
  auto tr = [en](std::string_view english, std::string_view russian) {
    return std::string(en ? english : russian);
  };
  // The client installs the node itself: it fetches the node release from the network's web API,
  // checks it against the pinned release keys and starts it, so no script is fetched by hand.
  const std::string dashes = app::rule_of("-", 40);
  std::string page;
  page += enrollment_line(kGrey, tr("ZUB — Node Enrollment", "ZUB — Регистрация ноды"));
  page += enrollment_line(kGrey, dashes);
  page += enrollment_line(kGrey, tr("1. Run this on your server (Ubuntu 20+, root):",
                                    "1. Выполните на сервере (Ubuntu 20+, root):"));
  page += "\n";
  page += enrollment_line(kGreen, "  zub_cli node install --reward-address zub1...");
  page += enrollment_line(kGreen, "  # " +
                                      tr("downloads the node release, checks its signatures, installs and starts it",
                                         "скачивает релиз ноды, проверяет подписи, устанавливает и запускает её"));
  page += "\n";
  page += enrollment_line(kGrey, "   " +
                                     tr("OR install without starting it",
                                        "ИЛИ установите без запуска") +
                                     ":");
  page += enrollment_line(kGreen, "   zub_cli node install --no-run");
  page += "\n";
  page += enrollment_line(kGrey, tr("2. The node will print:", "2. Нода напечатает:"));
  page += enrollment_line(kGreen, "   YOUR TOKEN: zub-node-XXXXXXXXXXXXXXXX");
  page += "\n";
  page += enrollment_line(kGrey, tr("3. Come back here, option 2, paste token",
                                    "3. Вернитесь сюда, пункт 2, вставьте token"));
  page += enrollment_line(kGrey, dashes);
  // Built by hand because the row holds two colours: green for the key, amber for the word, with
  // one reset closing both.
  page += std::string(kGreen) + "ESC < " + std::string(kAmber) + tr("Back", "Назад") + "\x1b[0m\n";
  app::clear_screen();
  app::out(page);
  // Flushed before the wait, so the page is not left in a buffer while the prompt blocks. The
  // prompt's result is dropped, as a typed line and Esc both just leave the page.
  app::flush_quietly();
  (void)app::prompt_line_esc("");
}

}  // namespace zub::node_mgmt
