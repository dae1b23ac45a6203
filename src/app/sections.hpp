#pragma once
// The shell's own screens behind the main menu: Settings & Help, My node, QIP, Wallet.

#include <string>
#include <string_view>

#include "app/plugins.hpp"
#include "core/error.hpp"

namespace zub::app {

// Key 9. Switching the language flips `english` and rewrites ui_lang.txt.
Status settings_help_screen(bool& english);
// The Menu guide of Settings & Help, paged to the window: Enter, PgDn, Down or Space go on (Enter
// past the last page leaves), PgUp or Up go back, Esc leaves, a new window size pages it again.
void menu_guide_screen(bool english);

// Key 8 and its screens.
Status my_node_section(std::string_view chat_link);
Status node_activate_screen(bool english, std::string_view node_base);
Status node_status_screen(bool english, std::string_view node_base);

// Key x and its screens.
Status qip_section(std::string_view chat_link, MainProfile& main_profile);
Status qip_publish_screen(bool english, std::string_view default_api);
Status qip_find_screen(bool english, std::string_view default_api);
// The default lookup (GET "{api}/qip/by-hash/{hash}"), printing what it found.

// Key 2 and its menus.
Status wallet_section(std::string_view chat_link);
Status zub_wallet_submenu(bool english, std::string_view origin);
Status bip_wallet_submenu(bool english, std::string_view origin);
Status history_submenu(bool english, std::string_view origin);

}  // namespace zub::app
