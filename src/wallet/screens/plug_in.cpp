#include "wallet/screens/plug_in.hpp"

#include "app/prompt.hpp"
#include "wallet/screens/prompts.hpp"
#include "wallet/screens/zub_screens.hpp"

namespace zub::wallet::screens {
namespace {

// Esc at the screen's prompts ("ESC < Back") goes back to the ZUB Wallet menu the screen was
// chosen in, with nothing written; Esc in its password dialog leads straight back to the main
// menu.
template <class Screen>
Status open_then_menu(Screen screen, std::string_view origin) {
  return app::back_on_cancel(screen, [&](ZubWalletPublic wallet) { return wallet_zub_menu(std::move(wallet), origin); });
}

}  // namespace

void install_zub_wallet(app::WalletServices& s) {
  s.zub_wallet_exists = [] { return zub_wallet_exists(); };
  s.zub_open_and_menu = [](std::string_view origin) {
    return open_then_menu(zub_wallet_open_screen, origin);
  };
  s.zub_create_and_menu = [](std::string_view origin) {
    return open_then_menu(zub_wallet_create_screen, origin);
  };
  s.zub_import_and_menu = [](std::string_view origin) {
    return open_then_menu(zub_wallet_import_key_screen, origin);
  };
  s.zub_binding_screen = [](bool english) { return zub_wallet_binding_screen(english); };
  s.zub_open_address = []() -> Result<std::string> {
    ZubWalletPublic wallet = ZUB_TRY(zub_wallet_open_screen());
    return wallet.zub_address;
  };
  s.history_screen = [](std::string_view origin, std::string_view address, std::string_view title) {
    return wallet_history_screen(origin, address, title);
  };
  s.prompt_required_or_cancel = [](std::string_view prompt) { return prompt_required_or_cancel(prompt); };
  s.wait_enter_continue = [] { wait_enter_continue(); };
}

}  // namespace zub::wallet::screens
