/*
 * Leads the user through opening, creating, restoring and re-encrypting the wallet file, and
 * through showing its recovery key. The screens that write the file judge its folder first, gather
 * and confirm the secrets next, and write last, so an early cancel leaves the wallet as it was.
 * Creating and restoring both end in the same file writer, which is given a recovery key text and
 * a password; a password change uses it too, with the key read back from the current file. No
 * password is kept between screens, so showing the key or changing the password asks for it again.
 */
#include "wallet/screens/zub_screens.hpp"

#include "app/console.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "codec/text.hpp"
#include "platform/paths.hpp"
#include "secure_fs/data_dir.hpp"
#include "wallet/password_rules.hpp"
#include "wallet/recovery_key.hpp"
#include "wallet/screens/prompts.hpp"
#include "wallet/texts.hpp"

namespace zub::wallet::screens {
namespace {

namespace color = app::color;

constexpr std::string_view kZubTitle = "ZUB — ZUB WALLET POST-QUANTUM";
constexpr Text kKeyTitle{"ZUB — ZUB RECOVERY KEY", "ZUB — RECOVERY КЛЮЧ ZUB"};
constexpr Text kImportTitle{"ZUB — RESTORE ZUB WALLET", "ZUB — ВОССТАНОВИТЬ ZUB WALLET"};
constexpr Text kOpenPrompt{"Enter ZUB Wallet password: ", "Введите пароль ZUB Wallet: "};
constexpr Text kOpenFailure{"failed to open ZUB Wallet: wrong password or corrupted file",
                            "не удалось открыть ZUB Wallet: неверный пароль или повреждённый файл"};
constexpr std::string_view kNoFile = "ZUB Wallet Post-Quantum not found";
constexpr Text kCreatePassword{"Create ZUB Wallet password (min 8 chars): ",
                               "Создайте пароль ZUB Wallet (мин. 8 символов): "};
constexpr Text kCreateConfirm{"Confirm ZUB Wallet password: ", "Повторите пароль ZUB Wallet: "};
constexpr Text kCreatedMessage{"ZUB Wallet created ✓ — save the recovery key",
                               "ZUB Wallet создан ✓ — сохраните recovery ключ"};
constexpr Text kPasteKey{"Paste key: ", "Вставьте ключ: "};
constexpr Text kRestored{" restored", " восстановлено"};
constexpr Text kRecoveryPrompt{"ZUB Wallet password: ", "Пароль ZUB Wallet: "};
constexpr Text kCurrentPassword{"Current ZUB Wallet password: ", "Текущий пароль ZUB Wallet: "};
constexpr Text kNewPassword{"New ZUB Wallet password (min 8 chars): ",
                            "Новый пароль ZUB Wallet (мин. 8 символов): "};
constexpr Text kNewConfirm{"Confirm new ZUB Wallet password: ", "Повторите новый пароль ZUB Wallet: "};
constexpr Text kPasswordChanged{"ZUB Wallet password changed.", "Пароль ZUB Wallet изменён."};
constexpr Text kShowKey{"Show key", "Показать ключ"};
constexpr Text kHideKey{"Hide key", "Скрыть ключ"};
constexpr Text kBackupKept{"The previous wallet file is kept as: ",
                           "Прежний файл кошелька сохранён: "};

// Prints nothing when no backup path was filled in, that is, when no earlier file was set aside.
void note_backup(const std::optional<std::filesystem::path>& backup, bool english) {
  if (backup)
    wallet_line(color::kGold,
                std::string(kBackupKept(english)) + app::value_rows(platform::path_text(*backup)));
}

}  // namespace

// The folder is derived from the wallet file's own path, so the check and the later write concern
// the same place.
Status wallet_folder_refused() { return secure_fs::refuse_foreign_folder(zub_wallet_path().parent_path()); }

// A missing file is reported before the header is drawn or a password asked, since no password
// could open it.
Result<ZubWalletPublic> zub_wallet_open_screen() {
  const bool english = english_now();
  if (!zub_wallet_exists()) return fail("{}", kNoFile);
  wallet_screen_header(kZubTitle);
  const SecretBytes password = ZUB_TRY(wallet_password_prompt(kOpenPrompt(english)));
  auto wallet = zub_wallet_open(wallet_password_bytes(password));
  // The user reads one text whatever made the opening fail; the underlying error is handed on with
  // it.
  if (!wallet) return fail_with(std::move(wallet).error(), "{}", kOpenFailure(english));
  return wallet;
}

// The key is generated after the password is confirmed, so a cancel at the password prompts
// creates nothing. The file is written before the key is shown: however the key screen is left,
// the wallet already exists by then.
Result<ZubWalletPublic> zub_wallet_create_screen() {
  const bool english = english_now();
  ZUB_TRY(wallet_folder_refused());
  wallet_screen_header(kZubTitle);
  const SecretBytes password =
      ZUB_TRY(wallet_password_confirm(kCreatePassword(english), kCreateConfirm(english)));
  const SecretBytes key = ZUB_TRY(zub_wallet_generate_recovery_key());
  // Filled in by zub_wallet_create through the pointer passed to it, and left empty when there was
  // no earlier file to keep.
  std::optional<std::filesystem::path> backup;
  ZubWalletPublic wallet =
      ZUB_TRY(zub_wallet_create(key.text(), wallet_password_bytes(password), {true, &backup}));
  std::string message(kCreatedMessage(english));
  // The backup's path travels inside the message because the key screen clears the window on each
  // turn, which would remove a line printed before it.
  if (backup) message += "\n" + std::string(kBackupKept(english)) + platform::path_text(*backup);
  ZUB_TRY(wallet_key_toggle_screen(kKeyTitle(english), key.text(), message, english));
  return wallet;
}

// The pasted key is parsed before a new password is asked, so a mistyped key is refused at once
// and not after two password entries.
Result<ZubWalletPublic> zub_wallet_import_key_screen() {
  const bool english = english_now();
  ZUB_TRY(wallet_folder_refused());
  wallet_screen_header(kImportTitle(english));
  wallet_back_hint(english);
  // The key screen breaks the key where each row ends; a copy of its rows is the key whole.
  const SecretBytes pasted = ZUB_TRY(app::prompt_secret(kPasteKey(english), app::PastedRows::joined));
  const SecretBytes key = ZUB_TRY(wallet_recovery_key_parse(pasted.text()));
  const SecretBytes password =
      ZUB_TRY(wallet_password_confirm(kCreatePassword(english), kCreateConfirm(english)));
  std::optional<std::filesystem::path> backup;
  ZubWalletPublic wallet =
      ZUB_TRY(zub_wallet_create(key.text(), wallet_password_bytes(password), {true, &backup}));
  wallet_line(color::kGreen, std::string("✓") + std::string(kRestored(english)));
  // Unlike on the create path, no redrawn screen follows inside this function, so the path can be
  // a plain line; the pause below keeps it in view until the user moves on.
  note_backup(backup, english);
  wait_enter_continue();
  return wallet;
}

// The key is read from the wallet file with the password typed here. The empty message makes the
// key screen leave out its green line.
Status zub_wallet_recovery_screen(bool english) {
  const SecretBytes password = ZUB_TRY(app::prompt_secret(kRecoveryPrompt(english)));
  const SecretBytes key = ZUB_TRY(zub_wallet_recovery_key(wallet_password_bytes(password)));
  return wallet_key_toggle_screen(kKeyTitle(english), key.text(), "", english);
}

Status zub_wallet_change_password_screen(bool english) {
  ZUB_TRY(wallet_folder_refused());
  const SecretBytes current = ZUB_TRY(app::prompt_secret(kCurrentPassword(english)));
  // Proves the current password before the new one is asked; the opened wallet itself is not used.
  ZUB_TRY(zub_wallet_open(wallet_password_bytes(current)));
  // The recovery key carries the wallet over to the new file. It has to be fetched now, while the
  // current password still opens the file.
  const SecretBytes key = ZUB_TRY(zub_wallet_recovery_key(wallet_password_bytes(current)));
  const SecretBytes password =
      ZUB_TRY(wallet_password_confirm(kNewPassword(english), kNewConfirm(english)));
  // The same entropy under a new password: no copy of the old file is kept, since it would
  // still open with the password being replaced.
  ZUB_TRY(zub_wallet_create(key.text(), wallet_password_bytes(password), {false, nullptr}));
  wallet_line(color::kGreen, kPasswordChanged(english));
  wait_enter_continue();
  return {};
}

// Each turn redraws the whole screen from the two flags below, so choosing "1" or "2" merely sets
// a flag and the next turn shows or hides the key. An answer that matches no branch draws the same
// view again.
Status wallet_key_toggle_screen(std::string_view title, std::string_view key,
                                std::string_view message, bool english) {
  const std::vector<app::MenuItem> rows = {{"1", std::string(kShowKey(english)), ""},
                                           {"2", std::string(kHideKey(english)), ""}};
  bool shown = false;
  // Stays true once the key has been drawn, while `shown` follows the current choice. After "1"
  // and then "2", `shown` is false but this is still true, so the next redraw also clears the
  // scrollback, where rows of the key may have gone.
  bool ever_shown = false;
  for (;;) {
    if (ever_shown)
      app::clear_screen_and_scrollback();
    else
      app::clear_screen();
    wallet_line(color::kGrey, title);
    if (!message.empty()) wallet_line(color::kGreen, message);
    app::out(wallet_rule_line() + "\n");
    if (shown) {
      // Written in pieces, so that no temporary text holding the key is left in freed memory.
      // Broken only at the window's edge, and shown whole or not at all.
      app::out(color::kGreen);
      app::out_whole(key);
      app::out("\n");
      app::out(color::kReset);
      app::out(wallet_rule_line() + "\n");
    }
    app::menu_render(rows, app::back_mode(english), false, 0);
    const std::string answer(codec::trim(ZUB_TRY(app::menu_select(rows, "back"))));
    if (answer == "1") {
      shown = ever_shown = true;
    } else if (answer == "2") {
      shown = false;
    } else if (answer == "back" || answer == "quit" || answer == "esc" || answer == "q") {
      // The key must not stay readable in the scrollback once the screen is left.
      if (ever_shown) app::clear_screen_and_scrollback();
      return {};
    }
  }
}

}  // namespace zub::wallet::screens
