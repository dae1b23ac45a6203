#include "evm_wallet/screens/plug_in.hpp"

#include "app/prompt.hpp"
#include "evm_wallet/screens/bip_screens.hpp"
#include "evm_wallet/screens/multi_screens.hpp"

namespace zub::evm_wallet::screens {
namespace {

// Esc at the screen's prompts ("ESC < Back") goes back to the Multi Wallet menu the screen was
// chosen in, with nothing written; Esc in its password dialog leads straight back to the main
// menu.
template <class Screen>
Status open_then_menu(Screen screen, std::string_view origin) {
  return app::back_on_cancel(screen,
                             [&](HdWallet wallet) { return wallet_multi_balances_screen(std::move(wallet), origin); });
}

}  // namespace

void install_multi_wallet(app::WalletServices& s) {
  s.bip_wallet_exists = [] { return bip_wallet_exists(); };
  s.bip_open_and_menu = [](std::string_view origin) {
    return open_then_menu(wallet_my_wallet_screen, origin);
  };
  s.bip_create_and_menu = [](std::string_view origin) {
    return open_then_menu(bip_wallet_create_screen, origin);
  };
  s.bip_restore_and_menu = [](std::string_view origin) {
    return open_then_menu(bip_wallet_restore_screen, origin);
  };
  s.bip_binding_screen = [](bool english) { return bip_wallet_binding_screen(english); };
  s.bip_open_eth_address = []() -> Result<std::string> {
    HdWallet wallet = ZUB_TRY(wallet_my_wallet_screen());
    return wallet.eth_address;
  };
}

}  // namespace zub::evm_wallet::screens
