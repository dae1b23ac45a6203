#pragma once
// Whether the main profile and the ZUB Wallet exist on this machine, as the area status asks.

namespace zub::cli {

// main_profile.enc in the profile folder (ZUB_PROFILE_DIR, else "profile" in the data folder).
bool profile_exists();
// zub_wallet.enc in the folder "wallet" of the data folder.
bool zub_wallet_exists();

}  // namespace zub::cli
