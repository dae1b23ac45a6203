#pragma once
// Connects the ZUB Wallet screens to the shell's wallet section: fills the ZUB entries of the
// shell's table (and the history, prompt and pause entries the section shares). Whoever puts the
// program together calls it once before the interactive mode starts.

#include "app/plugins.hpp"

namespace zub::wallet::screens {

void install_zub_wallet(app::WalletServices& services);

}  // namespace zub::wallet::screens
