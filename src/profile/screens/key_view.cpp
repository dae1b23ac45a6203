#include "profile/screens/key_view.hpp"

#include <vector>

#include "app/console.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/text.hpp"
#include "codec/text.hpp"
#include "profile/screens/look.hpp"

namespace zub::profile::screens {

Status key_toggle_view(bool english, const std::string& header, std::string_view key) {
  constexpr app::Text kShowKey{"Show key", "Показать ключ"};
  constexpr app::Text kHideKey{"Hide key", "Скрыть ключ"};
  const std::vector<app::MenuItem> items = {{"1", std::string(kShowKey(english)), ""},
                                            {"2", std::string(kHideKey(english)), ""}};
  bool shown = false;
  bool ever_shown = false;
  auto leave = [&] {
    if (ever_shown) app::clear_screen_and_scrollback();
  };
  for (;;) {
    app::clear_screen();
    app::out(header);
    if (shown) {
      // Written in pieces, so that no temporary text holding the key is left in freed memory.
      // Broken only at the window's edge, and shown whole or not at all.
      app::out(app::color::kGreen);
      app::out_whole(key);
      app::out("\n");
      app::out(app::color::kReset);
      app::out(rule());
    }
    app::menu_render(items, app::back_mode(english), false, 0);
    auto choice = app::menu_select(items, "back");
    if (!choice) {
      leave();
      return std::unexpected(choice.error());
    }
    const std::string_view c = codec::trim(*choice);
    if (c == "1") {
      shown = ever_shown = true;
    } else if (c == "2") {
      shown = false;
    } else if (c == "q" || c == "back" || c == "quit" || c == "esc") {
      leave();
      return {};
    }
  }
}

}  // namespace zub::profile::screens
