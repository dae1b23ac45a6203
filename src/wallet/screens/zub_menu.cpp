/*
 * Runs the menu of an opened wallet as a loop: each turn draws the screen anew, waits for one
 * answer and passes it to the balance read or to another of the wallet's screens. The balance
 * reading lives outside the loop body, so a refresh done in one turn is what the next turn draws.
 * Errors of the called screens end the loop and go to the caller, apart from send refusals, which
 * are turned into success on the way.
 */
#include "app/console.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "codec/text.hpp"
#include "wallet/balance.hpp"
#include "wallet/screens/prompts.hpp"
#include "wallet/screens/zub_screens.hpp"
#include "wallet/texts.hpp"

namespace zub::wallet::screens {

namespace color = app::color;

namespace {
constexpr Text kMenuRefresh{"Refresh balance", "Обновить баланс"};
constexpr Text kMenuSend{"Send ZUB", "Отправить ZUB"};
constexpr Text kMenuSendHint{"PQ signature", "PQ-подпись"};
constexpr Text kMenuRecovery{"Recovery key", "Ключ восстановления"};
constexpr Text kMenuRecoveryHint{"show zubwlt1...", "показать zubwlt1..."};
constexpr Text kMenuChangePassword{"Change password", "Сменить пароль"};
constexpr Text kMenuAddress{"Address: ", "Адрес:  "};
constexpr Text kMenuBalance{"Balance: ", "Баланс: "};
}  // namespace

Status wallet_zub_menu(ZubWalletPublic wallet, std::string_view base) {
  const bool english = english_now();
  const std::vector<app::MenuItem> rows = {
      {"1", std::string(kMenuRefresh(english)), ""},
      {"2", std::string(kMenuSend(english)), std::string(kMenuSendHint(english))},
      {"3", std::string(kMenuRecovery(english)), std::string(kMenuRecoveryHint(english))},
      {"4", std::string(kMenuChangePassword(english)), ""},
  };
  // Starts out with no reading taken here, so the first view appears without waiting for the node.
  // Sending does not touch it either: after a transfer the row keeps the earlier figure until "1"
  // is picked.
  BalanceReading balance;
  for (;;) {
    app::clear_screen();
    wallet_line(color::kGrey, "ZUB — ZUB WALLET POST-QUANTUM");
    app::out(app::paint(color::kGrey, kMenuAddress(english)) + app::paint(color::kGold, app::value_rows(wallet.zub_address)) + "\n");
    wallet_balance_line(kMenuBalance(english), balance, "ZUB", english);
    app::out(wallet_box_rule() + "\n");
    app::menu_render(rows, app::back_mode(english), false, 0);
    const std::string answer(codec::trim(ZUB_TRY(app::menu_select(rows, "back"))));
    if (answer == "back" || answer == "esc") return {};
    if (answer == "1") {
      // The result is not printed here; the redraw at the top of the loop shows the new figure or
      // why the read failed.
      balance = BalanceReading::from(wallet_read_balance(base, wallet.zub_address, "ZUB"));
    } else if (answer == "2") {
      ZUB_TRY(wallet_send_refusal_shown(wallet_send_zub(base, wallet)));
    } else if (answer == "3") {
      ZUB_TRY(zub_wallet_recovery_screen(english));
    } else if (answer == "4") {
      ZUB_TRY(zub_wallet_change_password_screen(english));
    }
  }
}

}  // namespace zub::wallet::screens
