#pragma once
// The ZUB Wallet's own screens: open, create, import a recovery key, show the recovery key,
// change the password, the key reveal screen, the wallet menu, the transfer, the history and the
// device binding screen. Each returns "cancelled" (a normal result for the shell) when the user
// leaves with Esc or a quit word at a prompt.

#include <functional>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "wallet/device_binding.hpp"
#include "wallet/texts.hpp"
#include "wallet/zub_wallet_file.hpp"

namespace zub::wallet::screens {

// The wallets' folder ("wallet" in the data folder, both wallets' files), judged by the folder
// rule before a screen that writes a wallet file asks anything or shows a key: its error.
Status wallet_folder_refused();
Result<ZubWalletPublic> zub_wallet_open_screen();
Result<ZubWalletPublic> zub_wallet_create_screen();
Result<ZubWalletPublic> zub_wallet_import_key_screen();
Status zub_wallet_recovery_screen(bool english);
Status zub_wallet_change_password_screen(bool english);
Status wallet_key_toggle_screen(std::string_view title, std::string_view key,
                                std::string_view message, bool english);

// The menu of an opened wallet (balance, send, recovery key, password); `base` is the node's
// origin without a trailing "/".
Status wallet_zub_menu(ZubWalletPublic wallet, std::string_view base);
// The send flow: a transfer the node refuses is shown with its reply and ends with success;
// other failures are returned (the menu shows them and comes back).
Status wallet_send_zub(std::string_view base, const ZubWalletPublic& wallet);
Status wallet_history_screen(std::string_view base, std::string_view address, std::string_view title);
Status zub_wallet_binding_screen(bool english);

// The device binding screen shared by both wallets: they differ only in the password prompt and
// in the wallet file the status, bind and unbind operations work on.
struct WalletBindingOps {
  Text password_prompt;
  std::function<Result<std::optional<ZubWalletBindingStatus>>(ByteView password)> status;
  std::function<Status(ByteView password)> bind;
  std::function<Status(ByteView password)> unbind;
};
Status wallet_binding_screen(const WalletBindingOps& ops, bool english);

}  // namespace zub::wallet::screens
