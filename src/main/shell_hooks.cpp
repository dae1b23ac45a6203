#include "main/shell_hooks.hpp"

#include "app/links.hpp"
#include "app/plugins.hpp"
#include "app/shell.hpp"
#include "client/screens/screens.hpp"
#include "evm_wallet/screens/plug_in.hpp"
#include "main/terminal_screen.hpp"
#include "nft_menu/menus.hpp"
#include "node_mgmt/mining_menu.hpp"
#include "node_mgmt/node_admin_menu.hpp"
#include "node_mgmt/node_enrollment.hpp"
#include "notes/notes.hpp"
#include "platform/terminal.hpp"
#include "profile/screens/shell_services.hpp"
#include "qip/screens/qip_screens.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_files/screens/section.hpp"
#include "storage/screens/storage_hub.hpp"
#include "wallet/screens/plug_in.hpp"

namespace zub::cli {

// Only read: a run refused before it does anything (no terminal, a password given as a word) leaves
// no data folder behind; the console makes the folder when it asks for the language.
bool ui_english() { return secure_fs::ui_lang_english(); }

// The pause keeps the failure of a window opened by a double click readable: only a person at a
// terminal needs it. A run whose input or output is not a terminal, or one under
// --non-interactive, ends at once.
void error_pause() {
  if (!platform::console_is_terminal() || platform::terminal_nobody_present()) return;
  app::error_pause_before_exit();
}

namespace {

// The shell knows its sections only through its plug-in table; the feature modules fill it here,
// where the program is put together, because they themselves build on the shell.
void install_sections() {
  profile::screens::install_profile_services(app::plugins().profile);
  wallet::screens::install_zub_wallet(app::plugins().wallet);
  evm_wallet::screens::install_multi_wallet(app::plugins().wallet);
  chat::screens::install_chat_section(app::plugins());
  notes::install_notes_section(app::plugins());
  qip::screens::install_qip_section(app::plugins());
  secure_files::screens::install_secure_files_section(app::plugins());
  app::plugins().mining = [](app::SectionContext&) { return node_mgmt::mining_menu(); };
  app::plugins().node_admin_menu = node_mgmt::node_admin_menu;
  app::plugins().node_enrollment_screen = node_mgmt::node_enrollment_screen;
  // The NFT screens talk to the node the interactive mode uses, as the unlocked main profile.
  app::plugins().nft = [](app::SectionContext& context) -> Status {
    if (!context.main_profile) return fail("no profile is open");
    const profile::MainProfile* record =
        ZUB_TRY(profile::screens::shell_profile_record(*context.main_profile));
    return nft_menu::nft_my_nft_menu(app::chat_base_url(context.chat_link), *record);
  };
  storage::install_storage_section(app::plugins());
}

}  // namespace

Status run_interactive_mode(const std::vector<std::string>& words,
                            std::function<void()> open_screen) {
  install_sections();
  return app::interactive_main(words, {std::move(open_screen), [] { app::digital_rain(); },
                                       [] { terminal_restore_screen(); }});
}

}  // namespace zub::cli
