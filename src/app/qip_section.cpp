/*
 * Runs a looping menu for work with .qip files and records, plus the two screens that publish a
 * record and look one up by hash. The menu hands signing and verifying to the plugin menus, while
 * publishing and finding first ask here for their inputs and a node address. A failed prompt or
 * plugin call ends its screen early and travels back as a Status to the menu loop, which alone
 * prints errors. A screen that succeeds prints its own result and pauses before returning.
 */
#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/links.hpp"
#include "app/menu.hpp"
#include "app/node_api.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/sections.hpp"
#include "app/text.hpp"
#include "codec/percent.hpp"
#include "codec/text.hpp"
#include "core/truncate.hpp"
#include "json/record.hpp"
#include "secure_http/body.hpp"
#include "secure_http/client.hpp"
#include "secure_http/status.hpp"
#include "platform/paths.hpp"

namespace zub::app {
namespace {

namespace qip_section_texts {
constexpr Text kSign{"Sign file", "Подписать файл"};
constexpr Text kSignHint{".qip v2 hybrid, local", ".qip v2 hybrid, локально"};
constexpr Text kVerify{"Verify .qip", "Проверить .qip"};
constexpr Text kVerifyHint{"file + signature", "файл + подпись"};
constexpr Text kPublish{"Publish to ZUB", "Опубликовать в ZUB"};
constexpr Text kFind{"Find by hash", "Найти запись по хэшу"};
constexpr Text kUnknown{"Unknown command.", "Неизвестная команда."};
constexpr Text kError{"error", "ошибка"};
constexpr Text kNodeApi{"Node API", "API ноды"};
constexpr Text kQipPath{"QIP path: ", "Путь к .qip: "};
}  // namespace qip_section_texts

// Shows the default in brackets and takes it when the trimmed answer is empty, so pressing Enter
// or typing only spaces keeps it.
Result<std::string> prompt_api(bool english, std::string_view default_api) {
  std::string answer = ZUB_TRY(prompt_line(std::string(qip_section_texts::kNodeApi(english)) + " [" +
                                           value_rows(default_api) + "]: "));
  std::string_view api = codec::trim(answer);
  // The result is copied into a new string because the view may point into the local answer, which
  // dies on return.
  return std::string(api.empty() ? default_api : api);
}

}  // namespace

// Nothing is printed unless the publication succeeds, so a failure leaves the message and the
// pause to qip_section.
Status qip_publish_screen(bool english, std::string_view default_api) {
  std::string path_answer = ZUB_TRY(prompt_line(qip_section_texts::kQipPath(english)));
  std::string path = platform::typed_path(codec::trim(path_answer));
  std::string api = ZUB_TRY(prompt_api(english, default_api));
  QipPublication published = ZUB_TRY(plugins().qip_publish(path, api));
  // The record's id is the outcome's last row, with its label: the pause follows it where the view
  // has no room for all of the outcome.
  out("qip_root: " + row_value("qip_root: ", published.qip_root) + "\n");
  out("QIP published: " + row_value("QIP published: ", published.record_id) + "\n");
  flush_quietly();
  pause_press_enter();
  return {};
}

Status qip_find_screen(bool english, std::string_view default_api) {
  std::string answer = ZUB_TRY(prompt_line("artifact_hash: "));
  // The hash goes to the lookup as typed apart from trimming; an empty one is not stopped here.
  std::string hash(codec::trim(answer));
  std::string api = ZUB_TRY(prompt_api(english, default_api));
  std::string found = ZUB_TRY(plugins().qip_find_by_hash(api, hash));
  out(found);
  flush_quietly();
  pause_press_enter();
  return {};
}

Status qip_section(std::string_view chat_link, MainProfile& main_profile) {
  std::string default_api = chat_base_url(chat_link);
  for (;;) {
    // Read again on each pass, so the menu follows a language changed since the last one.
    bool english = ui_is_english();
    // Erases the screen and homes the cursor, which is why every result or message below needs a
    // pause before the loop comes round.
    out("\x1b[2J\x1b[H\n");
    out(paint(color::kGreen, "ZUB — QIP") + "\n");
    out(paint(color::kWhite, heavy_rule()) + "\n");
    std::vector<MenuItem> items = {
        {"1", std::string(qip_section_texts::kSign(english)), std::string(qip_section_texts::kSignHint(english))},
        {"2", std::string(qip_section_texts::kVerify(english)), std::string(qip_section_texts::kVerifyHint(english))},
        {"3", std::string(qip_section_texts::kPublish(english)), "/qip/records"},
        {"4", std::string(qip_section_texts::kFind(english)), "/qip/by-hash"},
    };
    menu_render(items, back_mode(english), false, 0);
    std::string answer = ZUB_TRY(menu_select(items, "esc"));
    std::string_view a = codec::trim(answer);
    if (a == "esc" || a == "q" || a == "quit") return {};
    Status task;
    if (a == "1")
      task = plugins().qip_create_menu(main_profile);
    else if (a == "2")
      task = plugins().qip_verify_menu();
    else if (a == "3")
      task = qip_publish_screen(english, default_api);
    else if (a == "4")
      task = qip_find_screen(english, default_api);
    else {
      out(std::string(qip_section_texts::kUnknown(english)) + "\n");
      flush_quietly();
      pause_press_enter();
      continue;
    }
    // A cancelled task returns to the menu without a message: choosing 3 and cancelling at the
    // path prompt just redraws it. Other errors are shown and the loop goes on.
    if (!task && !is_cancelled_error(task.error())) {
      out(paint(color::kGold, std::string(qip_section_texts::kError(english)) + ": " +
                                  error_text(task.error())) + "\n");
      flush_quietly();
      pause_press_enter();
    }
  }
}

}  // namespace zub::app
