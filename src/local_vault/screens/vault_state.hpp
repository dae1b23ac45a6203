#pragma once
// What the menu and the storage screens know of the connected vault: the check that closes the
// open vault as soon as its file is gone, replaced or no longer matches, the connected vault's
// path, and its one-to-three-line summary.

#include <filesystem>
#include <optional>
#include <string>

#include "local_vault/session.hpp"

namespace zub::local_vault {

// None when no session is open or every check passed. Otherwise the session has been closed (and
// connected_vault.json removed) and the text names the vault, its path and the reason. `strict`
// adds the sidecar comparison and the attestation checks.
std::optional<std::string> vault_session_check(std::optional<VaultSession>& session, bool strict);

// The connected vault's path when that file exists.
std::optional<std::filesystem::path> connected_vault_path();

// The vault created or opened in this run, kept in memory after the vault menu closes it (and
// removes connected_vault.json) so the storage hub can open it again for a transfer. Forgotten
// when the user disconnects it or a check closes it; none once its file is gone.
void run_vault_remember(const std::filesystem::path& path);
void run_vault_forget();
std::optional<std::filesystem::path> run_vault_path();

// "not opened", or the vault and its path (first line "not opened" when the file is missing). With
// no connected vault but one opened in this run, "not opened" and that vault's path.
std::string vault_status_summary();

}  // namespace zub::local_vault
