#include "node_mgmt/node_enrollment.hpp"

#include <string>
#include <string_view>

#include "app/console.hpp"
#include "app/prompt.hpp"
#include "app/shell.hpp"
#include "server/api_base.hpp"

namespace zub::node_mgmt {

namespace node_enrollment_detail {

constexpr std::string_view kGrey = "\x1b[38;2;155;155;155m";
constexpr std::string_view kGreen = "\x1b[38;2;120;220;140m";
constexpr std::string_view kAmber = "\x1b[38;2;220;190;120m";

std::string enrollment_line(std::string_view colour, std::string_view text) {
  return std::string(colour) + std::string(text) + "\x1b[0m\n";
}

}  // namespace node_enrollment_detail

void node_enrollment_screen() {
  using namespace node_enrollment_detail;
  const bool en = app::ui_is_english();
  auto tr = [en](std::string_view english, std::string_view russian) {
    return std::string(en ? english : russian);
  };
  // The install script is served beside the network's web API.
  const std::string script = std::string(server::public_api_base()) + "/install.sh";
  const std::string dashes(40, '-');
  std::string page;
  page += enrollment_line(kGrey, tr("ZUB — Node Enrollment", "ZUB — Регистрация ноды"));
  page += enrollment_line(kGrey, dashes);
  page += enrollment_line(kGrey, tr("1. Run this on your server (Ubuntu 20+, root):",
                                    "1. Выполните на сервере (Ubuntu 20+, root):"));
  page += "\n";
  page += enrollment_line(kGreen, "  curl -fsSLO " + script);
  page += enrollment_line(kGreen, "  # " +
                                      tr("verify checksum/signature, then run",
                                         "проверь checksum/signature, потом запусти") +
                                      ": bash install.sh");
  page += "\n";
  page += enrollment_line(kGrey, "   " +
                                     tr("OR upload install_layer1.sh and run",
                                        "ИЛИ загрузите install_layer1.sh и запустите") +
                                     ":");
  page += enrollment_line(kGreen, "   bash install_layer1.sh");
  page += "\n";
  page += enrollment_line(kGrey, tr("2. The script will print:", "2. Скрипт напечатает:"));
  page += enrollment_line(kGreen, "   YOUR TOKEN: zub-node-XXXXXXXXXXXXXXXX");
  page += "\n";
  page += enrollment_line(kGrey, tr("3. Come back here, option 2, paste token",
                                    "3. Вернитесь сюда, пункт 2, вставьте token"));
  page += enrollment_line(kGrey, dashes);
  page += std::string(kGreen) + "ESC < " + std::string(kAmber) + tr("Back", "Назад") + "\x1b[0m\n";
  app::clear_screen();
  app::out(page);
  app::flush_quietly();
  (void)app::prompt_line_esc("");
}

}  // namespace zub::node_mgmt
