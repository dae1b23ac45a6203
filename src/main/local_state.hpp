#pragma once
// Whether the main profile and the ZUB Wallet exist on this machine, as the area status asks.
// Stand-ins until the profile and wallet modules provide theirs: they look only at the presence
// of the named file and read nothing of it.

namespace zub::cli {

// main_profile.enc in the profile folder (ZUB_PROFILE_DIR, else "profile" in the data folder).
bool profile_exists();
// zub_wallet.enc in the folder "wallet" of the data folder.
bool zub_wallet_exists();

}  // namespace zub::cli
