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

// The wallet menus print the same (Russian) labels in both interface languages; only the Back
// row and the address prompt follow the language.
constexpr Text kAddressPrompt{"Address: ", "Адрес: "};
constexpr std::string_view kBoxRule = "─────────────────────────────";  // 29 x U+2500

WalletServices& wallet() { return plugins().wallet; }

Result<std::string> menu_frame(bool english, std::string_view title, std::optional<bool> exists,
                               const std::vector<MenuItem>& items) {
  clear_screen();
  out(paint(color::kGrey, title) + "\n");
  if (exists) {
    if (*exists)
      out(paint(color::kGrey, "Статус: ") + paint(color::kGreen, "✓ Найден") + "\n");
    else
      out(paint(color::kGrey, "Статус: ✗ Не создан") + "\n");
  }
  out(paint(color::kGrey, kBoxRule) + "\n");
  menu_render(items, back_mode(english), false, 0);
  std::string answer = ZUB_TRY(menu_select(items, "back"));
  return std::string(codec::trim(answer));
}

std::vector<MenuItem> wallet_rows(std::string_view first_label, bool exists) {
  std::vector<MenuItem> rows = {{"1", std::string(first_label), ""},
                                {"2", "Создать новый", ""},
                                {"3", "Импортировать", ""}};
  if (exists) rows.push_back({"4", "Привязка к устройству", ""});
  return rows;
}

void not_created(std::string_view text) {
  out(paint(color::kGold, text) + "\n");
  flush_quietly();
  wallet().wait_enter_continue();
}

}  // namespace

Status zub_wallet_submenu(bool english, std::string_view origin) {
  for (;;) {
    bool exists = wallet().zub_wallet_exists();
    std::string a = ZUB_TRY(menu_frame(english, "ZUB — ZUB WALLET POST-QUANTUM", exists,
                                       wallet_rows("Мой ZUB Wallet", exists)));
    if (a == "back" || a == "esc") return {};
    if (a == "1") {
      if (exists)
        ZUB_TRY(wallet().zub_open_and_menu(origin));
      else
        not_created("ZUB Wallet Post-Quantum не создан.");
    } else if (a == "2") {
      ZUB_TRY(wallet().zub_create_and_menu(origin));
    } else if (a == "3") {
      ZUB_TRY(wallet().zub_import_and_menu(origin));
    } else if (a == "4" && exists) {
      ZUB_TRY(wallet().zub_binding_screen(english));
    }
  }
}

Status bip_wallet_submenu(bool english, std::string_view origin) {
  for (;;) {
    bool exists = wallet().bip_wallet_exists();
    std::string a = ZUB_TRY(menu_frame(english, "ZUB — MULTI WALLET BIP", exists,
                                       wallet_rows("Мой Multi Wallet", exists)));
    if (a == "back" || a == "esc") return {};
    if (a == "1") {
      if (exists)
        ZUB_TRY(wallet().bip_open_and_menu(origin));
      else
        not_created("Multi Wallet BIP не создан.");
    } else if (a == "2") {
      ZUB_TRY(wallet().bip_create_and_menu(origin));
    } else if (a == "3") {
      ZUB_TRY(wallet().bip_restore_and_menu(origin));
    } else if (a == "4" && exists) {
      ZUB_TRY(wallet().bip_binding_screen(english));
    }
  }
}

Status history_submenu(bool english, std::string_view origin) {
  std::vector<MenuItem> rows = {{"1", "Адрес вручную", "ZUB address"},
                                {"2", "ZUB Wallet Post-Quantum", ""},
                                {"3", "Multi Wallet BIP", ""}};
  for (;;) {
    std::string a = ZUB_TRY(menu_frame(english, "ZUB — ИСТОРИЯ ОПЕРАЦИЙ", std::nullopt, rows));
    if (a == "back" || a == "esc") return {};
    if (a == "1") {
      std::string typed = ZUB_TRY(wallet().prompt_required_or_cancel(kAddressPrompt(english)));
      std::string address(codec::trim(typed));
      ZUB_TRY(wallet().history_screen(origin, address, "ZUB — ИСТОРИЯ"));
    } else if (a == "2") {
      std::string address = ZUB_TRY(wallet().zub_open_address());
      ZUB_TRY(wallet().history_screen(origin, address, "ZUB — ИСТОРИЯ ZUB WALLET"));
    } else if (a == "3") {
      std::string address = ZUB_TRY(wallet().bip_open_eth_address());
      ZUB_TRY(wallet().history_screen(origin, address, "ZUB — ИСТОРИЯ MULTI WALLET"));
    }
  }
}

Status wallet_section(std::string_view chat_link) {
  std::string origin = ZUB_TRY(url_origin(chat_link));
  bool english = ui_is_english();
  std::vector<MenuItem> rows = {{"1", "ZUB Wallet Post-Quantum", "ZUB / PQ-подпись / ключ"},
                                {"2", "Multi Wallet BIP", "ETH / BNB"},
                                {"3", "История операций", ""}};
  for (;;) {
    std::string a = ZUB_TRY(menu_frame(english, "ZUB — КОШЕЛЁК", std::nullopt, rows));
    if (a == "back" || a == "esc") return {};
    if (a == "1") ZUB_TRY(zub_wallet_submenu(ui_is_english(), origin));
    if (a == "2") ZUB_TRY(bip_wallet_submenu(ui_is_english(), origin));
    if (a == "3") ZUB_TRY(history_submenu(ui_is_english(), origin));
  }
}

}  // namespace zub::app
