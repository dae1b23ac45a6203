/*
 * Runs the console dialogues that open, create, restore and re-key the wallet file, and prints the
 * coloured row of a chain. The file is written only through hd_derive_addresses, after the prompts
 * for phrase and password have succeeded, so a cancelled prompt leaves it untouched. Creating and
 * restoring let that save copy an existing file aside and then show where the copy is; a password
 * change skips the copy. Messages are mostly English and Russian pairs, from which the language
 * flag picks one.
 */
#include "evm_wallet/screens/bip_screens.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <optional>

#include "app/console.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "codec/text.hpp"
#include "core/columns.hpp"
#include "evm_wallet/hd_derive.hpp"
#include "evm_wallet/screens/seed_entry.hpp"
#include "platform/paths.hpp"
#include "seeds/bip39.hpp"
#include "wallet/password_rules.hpp"
#include "wallet/recovery_key.hpp"
#include "wallet/screens/prompts.hpp"
#include "wallet/screens/zub_screens.hpp"
#include "wallet/texts.hpp"

namespace zub::evm_wallet::screens {

namespace color = app::color;
using wallet::Text;
using wallet::wallet_password_bytes;
using namespace wallet::screens;

namespace {

constexpr Text kMyTitle{"ZUB — MY WALLET", "ZUB — МОЙ КОШЕЛЁК"};
constexpr Text kMyPrompt{"Enter wallet password: ", "Введите пароль кошелька: "};
constexpr Text kMyFailure{"failed to open wallet: wrong password or corrupted file",
                          "не удалось открыть кошелёк: неверный пароль или повреждённый файл"};
// A plain string and not a language pair: this error reads the same in both languages.
constexpr std::string_view kNoFile = "Multi Wallet BIP not found";
constexpr Text kCreateTitle{"ZUB — NEW BIP MULTI WALLET", "ZUB — НОВЫЙ BIP MULTI WALLET"};
constexpr Text kCreatePassword{"Set wallet password (min 8 chars): ",
                               "Создайте пароль кошелька (мин. 8 символов): "};
constexpr Text kCreateConfirm{"Confirm password: ", "Повторите пароль: "};
constexpr Text kCreated{"BIP wallet created ✓ — write down the seed phrase",
                        "BIP кошелёк создан ✓ — запишите seed phrase"};
constexpr Text kShowSeed{"Show seed", "Показать сид"};
constexpr Text kHideSeed{"Hide seed", "Скрыть сид"};
constexpr Text kRestoreTitle{"ZUB — RESTORE BIP MULTI WALLET",
                             "ZUB — ВОССТАНОВИТЬ BIP MULTI WALLET"};
constexpr Text kRestorePassword{"Create wallet password: ",
                                "Создайте пароль кошелька (мин. 8 символов): "};
constexpr Text kRestoreConfirm{"Confirm wallet password: ", "Повторите пароль кошелька: "};
constexpr Text kRestored{"Wallet restored.", "Кошелёк восстановлен."};
constexpr Text kCurrent{"Current Multi Wallet BIP password: ", "Текущий пароль Multi Wallet BIP: "};
constexpr Text kNew{"New Multi Wallet BIP password (min 8 chars): ",
                    "Новый пароль Multi Wallet BIP (мин. 8 символов): "};
constexpr Text kNewConfirm{"Confirm new Multi Wallet BIP password: ",
                           "Повторите новый пароль Multi Wallet BIP: "};
constexpr Text kChanged{"Multi Wallet BIP password changed.", "Пароль Multi Wallet BIP изменён."};
constexpr Text kBackupKept{"The previous wallet file is kept as: ",
                           "Прежний файл кошелька сохранён: "};

// Tickers are matched exactly, upper case included; an unknown one is shown in grey. The sequences
// set a 24-bit foreground colour, which the caller must end with a reset.
std::string_view chain_color(std::string_view ticker) {
  if (ticker == "BTC") return "\x1b[38;2;247;147;26m";
  if (ticker == "ETH") return "\x1b[38;2;98;126;234m";
  if (ticker == "BNB") return "\x1b[38;2;243;186;47m";
  if (ticker == "SOL") return "\x1b[38;2;153;69;255m";
  if (ticker == "TRX") return "\x1b[38;2;255;6;10m";
  if (ticker == "TON") return "\x1b[38;2;0;152;234m";
  return color::kGrey;
}

}  // namespace

// Works out the layout first and prints once. Widths are measured in screen columns and not bytes,
// so a value with multi-byte characters still lines up.
void wallet_chain_line(std::string_view ticker, std::string_view address, std::string_view value) {
  const auto c = chain_color(ticker);
  // The balances line up in a column where the row has room for it; in a narrower window the
  // balance follows the address, or goes on the next row under it, so that both stay whole.
  const std::size_t width = app::window_columns();
  // The address is a whole value: broken only where a row of the window ends, shown whole or not
  // at all.
  const std::size_t columns = text_columns(value);
  const std::size_t address_columns = text_columns(address);
  std::size_t pad = 52;
  std::string_view gap = " ";
  // The sum is ticker, space, address column, gap and value. A value of 8 columns needs 5 + 1 + 52
  // + 1 + 8 = 67, so a window of 67 columns or fewer gives up the alignment; a row that would just
  // fill the window counts as too wide.
  if (5 + 1 + pad + 1 + columns >= width) pad = 0;
  // The same sum with the real address: 42 columns and a value of 8 make 57, so at 57 columns or
  // fewer the value moves down, indented by six blanks to start under the address.
  if (5 + 1 + address_columns + 1 + columns >= width) gap = "\n      ";
  // The comparison guards an unsigned subtraction, which would wrap to a huge count when the
  // address is longer than the pad or the pad was set to 0.
  const std::string padding(pad > address_columns ? pad - address_columns : 0, ' ');
  app::out(fmt::format("{}{:<5}{} {}{}{}{}{}{}{}{}\n", c, ticker, color::kReset, color::kGreen,
                       app::value_rows(address), padding, color::kReset, gap, c, value, color::kReset));
}

Result<HdWallet> wallet_my_wallet_screen() {
  const bool english = english_now();
  // Tested before the header is drawn, so nobody is asked for the password of a file that does not
  // exist.
  if (!bip_wallet_exists()) return fail("{}", kNoFile);
  wallet_screen_header(kMyTitle(english));
  const SecretBytes password = ZUB_TRY(wallet_password_prompt(kMyPrompt(english)));
  auto wallet = bip_wallet_open(wallet_password_bytes(password));
  // Every failure to open gets this one general message in front, whether the password, the file
  // or the device binding is the cause.
  if (!wallet) return fail_with(std::move(wallet).error(), "{}", kMyFailure(english));
  return wallet;
}

// Creates and saves the wallet first, then loops on a small menu that shows or hides the phrase
// until the user goes back. Leaving the menu does not undo the creation.
Result<HdWallet> bip_wallet_create_screen() {
  const bool english = english_now();
  ZUB_TRY(wallet_folder_refused());
  const std::string_view title = kCreateTitle(english);
  wallet_screen_header(title);
  app::out(wallet_rule_line() + "\n");
  wallet_back_hint(english);
  const SecretBytes password =
      ZUB_TRY(wallet_password_confirm(kCreatePassword(english), kCreateConfirm(english)));
  const SecretBytes phrase = ZUB_TRY(seeds::bip_wallet_new_mnemonic());
  // Filled by the save through the pointer in its options; it stays empty when no old file was
  // copied, and then the line about the kept file is left out.
  std::optional<std::filesystem::path> backup;
  HdWallet wallet = ZUB_TRY(hd_derive_addresses(phrase.text(), wallet_password_bytes(password),
                                                {.backup_made = &backup}));

  const std::vector<app::MenuItem> rows = {{"1", std::string(kShowSeed(english)), ""},
                                           {"2", std::string(kHideSeed(english)), ""}};
  bool shown = false;
  // Stays true once the phrase has been displayed, even after it is hidden again, because hiding
  // only redraws the screen and the words may remain in the scrollback.
  bool ever_shown = false;
  for (;;) {
    // Each pass redraws the whole screen from the current state, so an answer only has to change
    // `shown`; an unrecognised answer simply draws the same view again.
    app::clear_screen();
    wallet_line(color::kGrey, title);
    wallet_line(color::kGreen, kCreated(english));
    if (backup)
      wallet_line(color::kGold,
                  std::string(kBackupKept(english)) + app::value_rows(platform::path_text(*backup)));
    app::out(wallet_rule_line() + "\n" + wallet_rule_line() + "\n");
    if (shown) {
      app::seed_words_print(wallet.seed_phrase.text());
      app::out(wallet_rule_line() + "\n");
    }
    // The words shown are what the screen is for: a window too low for all shows them whole in
    // its first view (the head above counted), or the window they need. Without them the head
    // is read from its top.
    if (!shown) app::menu_keep_head_top();
    app::menu_render(rows, app::back_mode(english), false, 0);
    const std::string answer(codec::trim(ZUB_TRY(app::menu_select(rows, "back"))));
    if (answer == "1") {
      shown = ever_shown = true;
    } else if (answer == "2") {
      shown = false;
    } else if (answer == "back" || answer == "quit" || answer == "esc" || answer == "q") {
      break;
    }
  }
  // The phrase was on the screen at some point: take it out of the scrollback too.
  if (ever_shown) app::clear_screen_and_scrollback();
  return wallet;
}

// Asks for the phrase until it is accepted or the user cancels, then for a new password, and only
// then derives the addresses and writes the file.
Result<HdWallet> bip_wallet_restore_screen() {
  const bool english = english_now();
  ZUB_TRY(wallet_folder_refused());
  const std::string_view title = kRestoreTitle(english);
  SecretBytes phrase;
  // `rejected` is false on the first pass and true on all later ones. The lambda captures it by
  // reference, so the entry screen is drawn with the current value after a refused phrase.
  for (bool rejected = false;; rejected = true) {
    auto entry =
        seed_phrase_entry([&] { return seed_paste_screen(english, title, rejected, false); });
    if (entry) {
      phrase = std::move(*entry);
      break;
    }
    if (entry.error().render() == app::kCancelled) return std::unexpected(app::cancelled_error());
    // Only an invalid phrase leads to another attempt. The decision rests on the exact error text,
    // so rewording that error where it is raised would end the screen here instead of asking
    // again.
    if (entry.error().render() != "invalid seed phrase")
      return std::unexpected(std::move(entry).error());
  }
  // Draws the entry screen once more with the rejection flag cleared and the last flag set; a
  // failure here stops before a password is asked.
  ZUB_TRY(seed_paste_screen(english, title, false, true));
  const SecretBytes password = ZUB_TRY(
      wallet_password_confirm(kRestorePassword(english), kRestoreConfirm(english)));
  ZUB_TRY(wallet::refuse_recovery_key_as_phrase(phrase.text()));
  std::optional<std::filesystem::path> backup;
  HdWallet wallet = ZUB_TRY(hd_derive_addresses(phrase.text(), wallet_password_bytes(password),
                                                {.backup_made = &backup}));
  if (backup)
    wallet_line(color::kGold,
                std::string(kBackupKept(english)) + app::value_rows(platform::path_text(*backup)));
  wallet_line(color::kGreen, kRestored(english));
  // Waits for Enter so that the path of the kept file and the success line can be read before the
  // caller goes on.
  wait_enter_continue();
  return wallet;
}

Status bip_wallet_change_password_screen(bool english) {
  ZUB_TRY(wallet_folder_refused());
  const SecretBytes current = ZUB_TRY(app::prompt_secret(kCurrent(english)));
  // Opening the file proves the current password before a new one is requested, and yields the
  // phrase from which the record is rebuilt below.
  const HdWallet stored = ZUB_TRY(bip_wallet_open(wallet_password_bytes(current)));
  // Nothing has been written up to this point, so cancelling here leaves the file under the
  // current password.
  const SecretBytes fresh =
      ZUB_TRY(wallet_password_confirm(kNew(english), kNewConfirm(english)));
  ZUB_TRY(wallet::refuse_recovery_key_as_phrase(stored.seed_phrase.text()));
  // The same phrase under a new password: nothing to back up.
  ZUB_TRY(hd_derive_addresses(stored.seed_phrase.text(), wallet_password_bytes(fresh),
                              {.backup_existing = false}));
  wallet_line(color::kGreen, kChanged(english));
  wait_enter_continue();
  return {};
}

}  // namespace zub::evm_wallet::screens
