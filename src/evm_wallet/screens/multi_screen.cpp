/*
 * Runs the menu of an opened wallet: one loop draws a balance row per chain and carries out the
 * chosen row, and a nested loop picks the coin to send. The last balances read live in a single
 * local value that the rows show and the send menu borrows. The future_coins switch decides which
 * chains appear in both menus. Choosing back or esc ends a loop normally, while an error caught by
 * ZUB_TRY ends it with that error.
 */
#include <fmt/format.h>

#include "app/console.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "codec/text.hpp"
#include "evm_wallet/screens/bip_screens.hpp"
#include "evm_wallet/screens/multi_screens.hpp"
#include "evm_wallet/screens/seed_entry.hpp"
#include "wallet/balance.hpp"
#include "wallet/screens/prompts.hpp"
#include "wallet/texts.hpp"

namespace zub::evm_wallet::screens {

namespace color = app::color;

namespace {

constexpr wallet::Text kFutureNotice{"This network is hidden in the release and available only with future_coins.",
                                     "Эта сеть скрыта в релизе и доступна только future_coins."};
constexpr wallet::Text kSendTitle{"SEND", "ОТПРАВИТЬ"};
constexpr wallet::Text kRefreshBalances{"Refresh balances", "Обновить балансы"};
constexpr wallet::Text kSendRow{"Send", "Отправить"};
constexpr wallet::Text kSendHint{"choose network", "выбрать сеть"};
constexpr wallet::Text kRecoveryRow{"Recovery key", "Ключ восстановления"};
constexpr wallet::Text kRecoveryHint{"24 words", "24 слова"};
constexpr wallet::Text kPasswordRow{"Change password", "Сменить пароль"};

void title(std::string_view text) {
  app::out(app::paint(color::kGrey, text) + "\n");
  app::out(wallet::screens::wallet_box_rule() + "\n");
}

// The balance text as the screen shows it: "— {label}" while no balance is known.
std::string shown(const wallet::BalanceReading& balance, std::string_view label) {
  return wallet::balance_display(balance, label);
}

// The chain's row, and after a failed read a gold line below the rows saying why.
void chain_row(std::string_view label, std::string_view address,
               const wallet::BalanceReading& balance, bool english, std::string& reasons) {
  wallet_chain_line(label, address, shown(balance, label));
  const std::string why = wallet::balance_failure_line(balance, english);
  if (!why.empty()) reasons += app::paint(color::kGold, std::string(label) + ": " + why) + "\n";
}

// Success has a single meaning here, that the user went back; everything else leaves send_menu as
// the error of its Result.
enum class SendMenuEnd { back };

Result<SendMenuEnd> send_menu(const HdWallet& wallet, const MultiWalletBalances& balances) {
  for (;;) {
    // Language and the future_coins switch are read again on each pass, so the rows follow a
    // change made since the last one.
    const bool english = wallet::screens::english_now();
    const bool future = future_coins_enabled();
    std::vector<app::MenuItem> rows = {{"1", "ETH", ""}, {"2", "BNB", ""}};
    if (future)
      for (auto [key, label] : {std::pair{"3", "BTC"}, {"4", "SOL"}, {"5", "TON"}, {"6", "TRX"}})
        rows.push_back({key, label, "future_coins"});
    app::clear_screen();
    title(kSendTitle(english));
    app::menu_render(rows, app::back_mode(english), false, 0);
    // The trimmed text is copied into a string of its own, because trim gives only a view into the
    // reply.
    const std::string answer(codec::trim(ZUB_TRY(app::menu_select(rows, "back"))));
    if (answer == "back" || answer == "esc") return SendMenuEnd::back;
    if (answer == "1") {
      // The balance handed over is the text from the last refresh and serves for display;
      // evm_send_plan reads the balance anew before it accepts the amount.
      ZUB_TRY(wallet::screens::wallet_send_refusal_shown(evm_send_transfer(
          EvmChain::ethereum, "ETH", wallet.eth_address, shown(balances.eth, "ETH"), wallet)));
    } else if (answer == "2") {
      ZUB_TRY(wallet::screens::wallet_send_refusal_shown(evm_send_transfer(
          EvmChain::bnb, "BNB", wallet.bnb_address, shown(balances.bnb, "BNB"), wallet)));
    } else if (answer == "3" || answer == "4" || answer == "5" || answer == "6") {
      // With the switch off these rows are not drawn, and typing their number just draws the menu
      // again.
      if (future_coins_enabled()) {
        app::out(app::paint(color::kGold, kFutureNotice(english)) + "\n");
        // The next pass clears the screen, so without this wait the notice would vanish before it
        // could be read.
        wallet::screens::wait_enter_continue();
      }
    }
  }
}

}  // namespace

Status wallet_multi_balances_screen(HdWallet wallet, std::string_view base,
                                    NodeBalanceFetch fetch) {
  // An empty function can't be called, so a default reader takes its place before the loop can
  // reach a refresh.
  if (!fetch)
    fetch = [](std::string_view b, std::string_view address, std::string_view coin) {
      return wallet::wallet_read_balance(b, address, coin);
    };
  // Read once for the life of this screen: the rows below are built with it, and the draw lambda
  // uses the same value.
  const bool english = wallet::screens::english_now();
  const std::vector<app::MenuItem> rows = {
      {"1", std::string(kRefreshBalances(english)), ""},
      {"2", std::string(kSendRow(english)), std::string(kSendHint(english))},
      {"3", std::string(kRecoveryRow(english)), std::string(kRecoveryHint(english))},
      {"4", std::string(kPasswordRow(english)), ""}};
  // Nothing is fetched on entry, so each row shows "— ETH" and the like until the user picks
  // refresh.
  MultiWalletBalances balances;
  // A chain's row lines its balance up with the others where the window has room for that
  // (wallet_chain_line): a new window size draws the screen anew, so that a screen drawn in a
  // narrow window and grown is the one drawn in the wider one.
  const auto draw = [&] {
    app::clear_screen();
    title("ZUB — MULTI WALLET BIP");
    // Failure reasons are collected while the rows are drawn and printed after the last one, so
    // they don't break up the column of balances.
    std::string reasons;
    chain_row("ETH", wallet.eth_address, balances.eth, english, reasons);
    chain_row("BNB", wallet.bnb_address, balances.bnb, english, reasons);
    if (future_coins_enabled()) {
      chain_row("BTC", wallet.btc_address, balances.btc, english, reasons);
      chain_row("SOL", wallet.sol_address, balances.sol, english, reasons);
      chain_row("TRX", wallet.trx_address, balances.trx, english, reasons);
      chain_row("TON", wallet.ton_address, balances.ton, english, reasons);
    }
    app::out(reasons);
    app::out(wallet::screens::wallet_box_rule() + "\n");
    app::menu_render(rows, app::back_mode(english), false, 0);
  };
  for (;;) {
    draw();
    const std::string answer(codec::trim(ZUB_TRY(app::menu_select(rows, "back", draw))));
    if (answer == "back" || answer == "esc") return {};
    if (answer == "1") {
      // The whole set is replaced at once; draw holds balances by reference, so the next pass
      // shows the new values.
      balances = wallet_multi_refresh(wallet, base, fetch);
    } else if (answer == "2") {
      ZUB_TRY(send_menu(wallet, balances));
    } else if (answer == "3") {
      bip_wallet_seed_screen(wallet.seed_phrase.text(), english);
    } else if (answer == "4") {
      ZUB_TRY(bip_wallet_change_password_screen(english));
    }
  }
}

}  // namespace zub::evm_wallet::screens
