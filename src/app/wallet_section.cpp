/*
 * Draws the wallet menus and hands each choice to a service. The top loop works out the origin
 * once and passes it to three submenus, which loop in the same way: draw a frame, read the answer,
 * call a service from plugins(), draw again. "back" or "esc" ends one level, so the menu above it
 * is drawn next. An error from a service or from reading the answer passes up through the loops
 * and ends the whole section. No wallet state is kept here: the submenus for a single wallet ask
 * whether it exists on each pass.
 */
#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/links.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "app/sections.hpp"
#include "app/text.hpp"
#include "codec/text.hpp"

namespace zub::app {
namespace {

constexpr Text kAddressPrompt{"Address: ", "Адрес: "};
constexpr Text kWalletStatus{"Status: ", "Статус: "};
constexpr Text kWalletFound{"✓ Found", "✓ Найден"};
// Carries its own "Status: " because this line is painted in one colour, while the found line is
// joined from a grey label and a green value.
constexpr Text kWalletNotCreated{"Status: ✗ Not created", "Статус: ✗ Не создан"};
constexpr Text kCreateNewWallet{"Create new", "Создать новый"};
constexpr Text kImportWallet{"Import", "Импортировать"};
constexpr Text kDeviceBinding{"Device binding", "Привязка к устройству"};
constexpr Text kMyZubWallet{"My ZUB Wallet", "Мой ZUB Wallet"};
constexpr Text kZubNotCreated{"ZUB Wallet Post-Quantum is not created.", "ZUB Wallet Post-Quantum не создан."};
constexpr Text kMyMultiWallet{"My Multi Wallet", "Мой Multi Wallet"};
constexpr Text kBipNotCreated{"Multi Wallet BIP is not created.", "Multi Wallet BIP не создан."};
constexpr Text kManualAddress{"Address by hand", "Адрес вручную"};
constexpr Text kHistoryMenuTitle{"ZUB — TRANSACTION HISTORY", "ZUB — ИСТОРИЯ ОПЕРАЦИЙ"};
constexpr Text kHistoryTitle{"ZUB — HISTORY", "ZUB — ИСТОРИЯ"};
constexpr Text kZubHistoryTitle{"ZUB — ZUB WALLET HISTORY", "ZUB — ИСТОРИЯ ZUB WALLET"};
constexpr Text kBipHistoryTitle{"ZUB — MULTI WALLET HISTORY", "ZUB — ИСТОРИЯ MULTI WALLET"};
constexpr Text kZubWalletHint{"ZUB / PQ signature / key", "ZUB / PQ-подпись / ключ"};
constexpr Text kHistoryRow{"Transaction history", "История операций"};
constexpr Text kWalletTitle{"ZUB — WALLET", "ZUB — КОШЕЛЁК"};

WalletServices& wallet() { return plugins().wallet; }

// The answer comes back trimmed, so callers can compare it with exact texts such as "1" or "back".
// `exists` has three cases: none prints no status line, true prints the found line, false the
// not-created line.
Result<std::string> menu_frame(bool english, std::string_view title, std::optional<bool> exists,
                               const std::vector<MenuItem>& items) {
  clear_screen();
  out(paint(color::kGrey, title) + "\n");
  // Tests whether a value was given, not the value itself: a wallet that does not exist still gets
  // its status line.
  if (exists) {
    if (*exists)
      out(paint(color::kGrey, kWalletStatus(english)) + paint(color::kGreen, kWalletFound(english)) + "\n");
    else
      out(paint(color::kGrey, kWalletNotCreated(english)) + "\n");
  }
  out(paint(color::kGrey, rule_of("─", 29)) + "\n");
  menu_render(items, back_mode(english), false, 0);
  std::string answer = ZUB_TRY(menu_select(items, "back"));
  // The trimmed text is copied into a string of its own, since `answer` ends with this call.
  return std::string(codec::trim(answer));
}

std::vector<MenuItem> wallet_rows(bool english, std::string_view first_label, bool exists) {
  std::vector<MenuItem> rows = {{"1", std::string(first_label), ""},
                                {"2", std::string(kCreateNewWallet(english)), ""},
                                {"3", std::string(kImportWallet(english)), ""}};
  // Row "4" depends on `exists`, and the submenus test the same flag again before they act on "4".
  if (exists) rows.push_back({"4", std::string(kDeviceBinding(english)), ""});
  return rows;
}

// Waits for Enter because the caller's loop goes straight back to menu_frame, which clears the
// screen and would wipe the notice before it could be read.
void not_created(std::string_view text) {
  out(paint(color::kGold, text) + "\n");
  flush_quietly();
  wallet().wait_enter_continue();
}

}  // namespace

Status zub_wallet_submenu(bool english, std::string_view origin) {
  for (;;) {
    // Asked once per pass and used for the status line, the rows and the branches below, so these
    // agree with each other. The next pass sees a wallet that was just created or imported.
    bool exists = wallet().zub_wallet_exists();
    std::string a = ZUB_TRY(menu_frame(english, "ZUB — ZUB WALLET POST-QUANTUM", exists,
                                       wallet_rows(english, kMyZubWallet(english), exists)));
    if (a == "back" || a == "esc") return {};
    if (a == "1") {
      if (exists)
        ZUB_TRY(wallet().zub_open_and_menu(origin));
      else
        not_created(kZubNotCreated(english));
    } else if (a == "2") {
      // Rows "2" and "3" are offered with or without a wallet, so the services behind them are
      // called in both cases.
      ZUB_TRY(wallet().zub_create_and_menu(origin));
    } else if (a == "3") {
      ZUB_TRY(wallet().zub_import_and_menu(origin));
    } else if (a == "4" && exists) {
      // A "4" without a wallet matches no branch, and the menu is simply drawn again.
      ZUB_TRY(wallet().zub_binding_screen(english));
    }
  }
}

// Follows the same steps as the submenu above with the other wallet's services; row "3", labelled
// as import, leads to the restore service here.
Status bip_wallet_submenu(bool english, std::string_view origin) {
  for (;;) {
    bool exists = wallet().bip_wallet_exists();
    std::string a = ZUB_TRY(menu_frame(english, "ZUB — MULTI WALLET BIP", exists,
                                       wallet_rows(english, kMyMultiWallet(english), exists)));
    if (a == "back" || a == "esc") return {};
    if (a == "1") {
      if (exists)
        ZUB_TRY(wallet().bip_open_and_menu(origin));
      else
        not_created(kBipNotCreated(english));
    } else if (a == "2") {
      ZUB_TRY(wallet().bip_create_and_menu(origin));
    } else if (a == "3") {
      ZUB_TRY(wallet().bip_restore_and_menu(origin));
    } else if (a == "4" && exists) {
      ZUB_TRY(wallet().bip_binding_screen(english));
    }
  }
}

// The three rows differ in where the address comes from and in the title; each ends in the same
// history_screen.
Status history_submenu(bool english, std::string_view origin) {
  std::vector<MenuItem> rows = {{"1", std::string(kManualAddress(english)), "ZUB address"},
                                {"2", "ZUB Wallet Post-Quantum", ""},
                                {"3", "Multi Wallet BIP", ""}};
  for (;;) {
    std::string a = ZUB_TRY(menu_frame(english, kHistoryMenuTitle(english), std::nullopt, rows));
    if (a == "back" || a == "esc") return {};
    if (a == "1") {
      std::string typed = ZUB_TRY(wallet().prompt_required_or_cancel(kAddressPrompt(english)));
      std::string address(codec::trim(typed));
      ZUB_TRY(wallet().history_screen(origin, address, kHistoryTitle(english)));
    } else if (a == "2") {
      // The address is requested for each visit and not kept between passes.
      std::string address = ZUB_TRY(wallet().zub_open_address());
      ZUB_TRY(wallet().history_screen(origin, address, kZubHistoryTitle(english)));
    } else if (a == "3") {
      std::string address = ZUB_TRY(wallet().bip_open_eth_address());
      ZUB_TRY(wallet().history_screen(origin, address, kBipHistoryTitle(english)));
    }
  }
}

// The origin is worked out before anything is drawn, so a link without a usable origin ends the
// section with an error and no menu.
Status wallet_section(std::string_view chat_link) {
  std::string origin = ZUB_TRY(url_origin(chat_link));
  // Fixes the language of this menu's title and rows for the whole loop.
  bool english = ui_is_english();
  std::vector<MenuItem> rows = {{"1", "ZUB Wallet Post-Quantum", std::string(kZubWalletHint(english))},
                                {"2", "Multi Wallet BIP", "ETH / BNB"},
                                {"3", std::string(kHistoryRow(english)), ""}};
  for (;;) {
    std::string a = ZUB_TRY(menu_frame(english, kWalletTitle(english), std::nullopt, rows));
    if (a == "back" || a == "esc") return {};
    // The language is read again for the submenu being entered, so a change made meanwhile shows
    // there. `a` does not change between these tests, so at most one of them runs.
    if (a == "1") ZUB_TRY(zub_wallet_submenu(ui_is_english(), origin));
    if (a == "2") ZUB_TRY(bip_wallet_submenu(ui_is_english(), origin));
    if (a == "3") ZUB_TRY(history_submenu(ui_is_english(), origin));
  }
}

}  // namespace zub::app
