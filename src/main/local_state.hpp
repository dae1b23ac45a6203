#pragma once
// Whether the main profile and the ZUB Wallet exist on this machine, as the area status asks.

#include "core/error.hpp"

namespace zub::cli {

// The profile folder and the wallets' folder judged by the folder rule
// (secure_fs::refuse_foreign_folder), as every folder in the data folder is before it is looked
// into: its error names the one refused.
Status area_folders_refused();

// main_profile.enc in the profile folder (ZUB_PROFILE_DIR, else "profile" in the data folder).
bool profile_exists();
// zub_wallet.enc in the folder "wallet" of the data folder.
bool zub_wallet_exists();

}  // namespace zub::cli
