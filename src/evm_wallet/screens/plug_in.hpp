#pragma once
// Connects the Multi Wallet BIP screens to the shell's wallet section: fills the BIP entries of
// the shell's table. Whoever puts the program together calls it once, beside the ZUB Wallet's
// install, before the interactive mode starts.

#include "app/plugins.hpp"

namespace zub::evm_wallet::screens {

void install_multi_wallet(app::WalletServices& services);

}  // namespace zub::evm_wallet::screens
