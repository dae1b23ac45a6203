#include "app/main_menu.hpp"

#include <algorithm>

#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/links.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/status_line.hpp"
#include "app/text.hpp"
#include "codec/text.hpp"
#include "core/columns.hpp"
#include "secure_http/client.hpp"

namespace zub::app {
namespace {

using platform::Key;

struct Row {
  std::string_view key;
  Text label;
  Text hint;
};

// The main menu table: English and Russian side by side; an all-empty row is a separator.
constexpr Row kMainMenu[] = {
    {"1", {"My profile", "Мой профиль"}, {"identity / mode / security", "identity / режим / безопасность"}},
    {"2", {"Wallet", "Кошелёк"}, {"ZUB PQ / ETH / BNB", "ZUB PQ / ETH / BNB"}},
    {"3", {"Sessions & Chat", "Сессии и чат"}, {"files", "файлы"}},
    {"4", {"Storage", "Хранилище"}, {"cloud / vault / files", "cloud / vault / файлы"}},
    {"5", {"Post-Quantum File Encryption", "Постквантовое шифрование файлов"}, {"", ""}},
    {"", {"", ""}, {"", ""}},
    {"6", {"NFT", "NFT"}, {"File / Code / Ephemeral", "File / Code / Ephemeral"}},
    {"7", {"Mining", "Майнинг"}, {"reward zub1 / miner / subnet", "reward zub1 / майнер / subnet"}},
    {"8", {"My node", "Моя нода"}, {"status / settings / peers", "статус / настройки / peers"}},
    {"9", {"Settings & Help", "Настройки и помощь"}, {"language / guide", "язык / инструкция"}},
    {"", {"", ""}, {"", ""}},
    {"z", {"Notes", "Заметки"}, {"local notes", "локальные заметки"}},
    {"x", {"QIP", "QIP"}, {"sign / verify / publish", "подписать / проверить / опубликовать"}},
    {"", {"", ""}, {"", ""}},
    {"0", {"Exit", "Выход"}, {"", ""}},
    {"Ctrl+C", {"Log out profile", "Выйти из профиля"}, {"login requires the profile key", "вход только по ключу профиля"}},
};

namespace main_menu_texts {
constexpr Text kChoose{"choose section:", "выбери раздел:"};
constexpr Text kSectionError{"Section error", "Ошибка раздела"};
constexpr Text kRemainsOpen{"CLI remains open. Section stopped, returning to main menu.",
                            "CLI не закрыт. Раздел остановлен, возврат в главное меню."};
}  // namespace main_menu_texts


}  // namespace

std::vector<MenuItem> main_menu_items(bool english) {
  std::vector<MenuItem> items;
  for (const Row& row : kMainMenu)
    items.push_back({std::string(row.key), std::string(row.label(english)),
                     std::string(row.hint(english))});
  return items;
}

Result<std::string> main_menu_screen(const MainProfile& main_profile, const BurnerProfile* burner,
                                     const NodeLinkStatus& link, bool english, std::string_view notice) {
  auto items = main_menu_items(english);
  std::size_t selected = menu_first_selectable(items);
  std::u32string typed;
  // The notice waits on the input row, the cursor before it, until the next key.
  std::string waiting(notice);
  auto redraw_input = [&]() -> Status {
    ZUB_TRY(screen_header_lang(english, codec::to_utf8(typed)));
    if (waiting.empty()) return {};
    const std::string shown = "  " + waiting;
    return out_flush(paint(color::kRed, shown) + fmt::format("\x1b[{}D", text_columns(shown)));
  };
  // The whole screen, drawn again after every resize.
  auto draw = [&] {
    clear_screen();
    // The footer (a rule and the node / burner line) in a tall window only: one of more than 27
    // rows.
    const std::string status = wrapped("  " + shell_status_line(link.genesis_hash));
    bool tall = false;
    if (auto size = term().size()) tall = size->rows > 27;

    std::string head;
    head += color::kDim;
    head += "  ZUB  v" ZUB_CLI_VERSION "  ";
    head += link.connected ? color::kGreen : color::kRed;
    head += "● ";
    head += link.connected ? "CONNECT" : "DISCONNECT";
    head += color::kReset;
    head += "\n";
    head += status;
    // The release page is an address to copy: whole, or not at all in a low window's view.
    head += paint(color::kDim, "  " + value_rows(public_web_host() + "/releases"));
    head += "\n";
    head += paint(color::kDim, std::string("  ") + rule_of("─", 29));
    head += "\n";
    out(head);
    {
      // The menu's question is the last run of the head kept whole: a low window's first view
      // ends with it, not with the release page's address above it.
      KeptTogether question;
      out(paint(color::kGreen, "  >_ ") + paint(color::kGrey, main_menu_texts::kChoose(english)));
    }
    out("\n");
    if (tall) {
      // Rows under the table, with the room they take: where the window is too low for them there,
      // they are rows of the head's view, reached with PgDn.
      std::string line = "  node: ..." + codec::utf8_first_chars(main_profile.node_id(), 8) + "  · burner: ";
      if (burner) line += burner->badge() + " " + burner->anon_name();
      menu_rows_under(paint(color::kDim, std::string("  ") + rule_of("─", 29)) + "\n" + paint(color::kDim, line) + "\n");
    }
    menu_render(items, kNoBackRow, true, selected);
    menu_input_begins();
    (void)redraw_input();
  };
  draw();
  ZUB_TRY(term().enter_raw());

  auto finish = [&](std::string answer) -> Result<std::string> {
    ZUB_TRY(term().leave_raw());
    ZUB_TRY(out_flush("\n"));
    // What a section writes under the menu (its error) follows the menu as answered.
    menu_answered(items, selected, header_lang_line(english, codec::to_utf8(typed), false));
    return answer;
  };
  auto run = [&]() -> Result<std::string> {
    for (;;) {
      auto e = ZUB_TRY(term().read_event());
      if (!e.is_press() && e.key != Key::kResize) continue;
      if (e.is_press() && !waiting.empty()) {
        waiting.clear();
        ZUB_TRY(redraw_input());
      }
      switch (e.key) {
        case Key::kBackspace:
          if (!typed.empty()) typed.pop_back();
          ZUB_TRY(redraw_input());
          break;
        case Key::kEnter: {
          std::string answer(codec::trim(codec::to_utf8(typed)));
          if (!answer.empty()) return finish(answer);
          if (menu_is_selectable(items[selected])) return finish(items[selected].key);
          selected = menu_step(items, selected, true);
          ZUB_TRY(menu_rerender(items, selected));
          ZUB_TRY(redraw_input());
          break;
        }
        case Key::kUp:
        case Key::kDown:
          typed.clear();
          selected = menu_step(items, selected, e.key == Key::kDown);
          ZUB_TRY(menu_rerender(items, selected));
          ZUB_TRY(redraw_input());
          break;
        case Key::kChar:
          if (e.is_ctrl_char(U'c')) return finish("logout");
          if (!e.types_char()) break;
          typed.push_back(e.ch);
          ZUB_TRY(redraw_input());
          break;
        case Key::kEsc:
          return finish("esc");
        case Key::kResize:
          draw();
          break;
        case Key::kPageUp:
        case Key::kPageDown:
          if (menu_page_head(e.key == Key::kPageDown)) draw();
          break;
        default:
          break;
      }
    }
  };
  auto result = run();
  if (!result) terminal_restore_mode();
  return result;
}

void section_error_screen(bool english, std::string_view section_name, const Error& error) {
  terminal_restore_mode();
  if (is_cancelled_error(error)) return;
  out("\n");
  out(paint(color::kRed, std::string(main_menu_texts::kSectionError(english)) + ": " + std::string(section_name)));
  out("\n");
  out(paint(color::kGrey, error_text(error)));
  out("\n");
  if (secure_http::is_transport_error(error)) out(wrapped(paint(color::kGrey, node_choice_hint(english))));
  out(wrapped(paint(color::kDim, main_menu_texts::kRemainsOpen(english))));
  flush_quietly();
  pause_enter_continue(english);
}

}  // namespace zub::app
