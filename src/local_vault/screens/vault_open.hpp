#pragma once
// Opening a vault at the keyboard: the password, then a few of the seed words drawn at random
// (the seed challenge), three attempts with growing waits, then the full 24-word recovery with a
// new password.

#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "local_vault/session.hpp"

namespace zub::local_vault {

// `strict` asks for a matching SHA-256 sidecar (before and at unlock).
Result<VaultSession> vault_open_interactive(const std::filesystem::path& path, bool strict);

// The 24 words open the recovery wrap; a new password (asked twice) replaces the lost one.
Result<VaultSession> vault_recover_full_seed(const std::filesystem::path& path,
                                             const VaultHeader& header, std::string_view prompt);

}  // namespace zub::local_vault
