#include "main/local_state.hpp"

#include "profile/main_profile.hpp"
#include "wallet/zub_wallet_file.hpp"

namespace zub::cli {

bool profile_exists() { return profile::profile_exists(); }

bool zub_wallet_exists() { return wallet::zub_wallet_exists(); }

}  // namespace zub::cli
