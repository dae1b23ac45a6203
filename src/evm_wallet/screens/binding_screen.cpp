/*
 * Gives the shared binding screen this wallet's password prompt in both languages and its status,
 * bind and unbind calls; the shared screen runs the dialogue and supplies the password bytes.
 */
#include "evm_wallet/bip_wallet.hpp"
#include "evm_wallet/screens/bip_screens.hpp"
#include "wallet/screens/zub_screens.hpp"

namespace zub::evm_wallet::screens {

Status bip_wallet_binding_screen(bool english) {
  const wallet::screens::WalletBindingOps ops{
      {"Multi Wallet BIP password: ", "Пароль Multi Wallet BIP: "},
      [](ByteView pw) { return bip_wallet_binding_status(pw); },
      [](ByteView pw) { return bip_wallet_bind(pw); },
      [](ByteView pw) { return bip_wallet_unbind(pw); },
  };
  return wallet::screens::wallet_binding_screen(ops, english);
}

}  // namespace zub::evm_wallet::screens
