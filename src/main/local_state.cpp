#include "main/local_state.hpp"

#include "platform/files.hpp"
#include "secure_fs/data_dir.hpp"

namespace zub::cli {

namespace {
// A file whose presence cannot be determined counts as missing.
bool present(const std::filesystem::path& path) { return platform::lstat_path(path).has_value(); }
}  // namespace

bool profile_exists() {
  return present(secure_fs::data_subdir(secure_fs::kProfileDirVar, "profile") / "main_profile.enc");
}

bool zub_wallet_exists() { return present(secure_fs::data_dir() / "wallet" / "zub_wallet.enc"); }

}  // namespace zub::cli
