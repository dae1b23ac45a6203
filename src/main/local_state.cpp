/*
 * Answers what the area status asks by forwarding to the profile, wallet and secure_fs code; the
 * folder check covers both files' parent folders.
 */
#include "main/local_state.hpp"

#include "profile/main_profile.hpp"
#include "secure_fs/data_dir.hpp"
#include "wallet/zub_wallet_file.hpp"

namespace zub::cli {

Status area_folders_refused() {
  return secure_fs::refuse_foreign_folders(
      {profile::profile_path().parent_path(), wallet::zub_wallet_path().parent_path()});
}

bool profile_exists() { return profile::profile_exists(); }

bool zub_wallet_exists() { return wallet::zub_wallet_exists(); }

}  // namespace zub::cli
