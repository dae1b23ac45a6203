#pragma once
// The local vault menu and the screens it runs: creating a vault, opening one with its seed
// words, the information and file list screens, adding, extracting and deleting files.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "local_vault/session.hpp"

namespace zub::local_vault {

// connected_vault.json in the vault state folder: written when a vault is opened, removed when
// it is closed.
Status connected_vault_save(const std::filesystem::path& path, std::string_view vault_id,
                            std::string_view vault_name);
Status connected_vault_clear();

// "{folder}/{name}_vault.bin" with the name made safe for a file name.
std::filesystem::path vault_default_file_name(const std::filesystem::path& folder,
                                              std::string_view name);

void vault_pause();
// The outermost message in red after "vault error"; silent for "cancelled".
void vault_print_error(const Error& error);
void vault_print_file_list(std::span<const VaultFileEntry> files);

void vault_files_screen(const VaultSession& session);
// The arrow-key picker over the live files (or a typed number, name or digest prefix): the index
// in `files` of the chosen entry, none when there are no live files, "cancelled" on Esc.
Result<std::optional<std::size_t>> vault_file_browser(std::span<const VaultFileEntry> files,
                                                      std::string_view heading);
// A file stored into the vault as a change the user asked for (the vault menu's "Add file", the
// storage hub's download into the vault): `store` adds it under the checked name it is given. A
// name a live file already has is asked about first: "1" stores the new file and then deletes
// the old entry; "2" or Esc keeps the vault as it was ("cancelled"). The audit line follows; the
// caller brings the anchor up to date (vault_sync_pending_anchor) and pauses.
Status vault_store_named(VaultSession& session, std::string_view name,
                         const std::function<Status(VaultSession&, std::string_view)>& store);
// Adding and deleting end without a pause: the menu syncs the anchor after a change and pauses
// once after both messages.
Status vault_add_file(VaultSession& session);
Status vault_extract_file(const VaultSession& session);
Status vault_delete_file(VaultSession& session);

// Checks the sidecar, unwraps the master key with the 24 words and unlocks the container.
Result<VaultSession> vault_open_with_seed(const std::filesystem::path& path,
                                          std::string_view seed_text);

// The seed words for at most 10 seconds, after a confirmation.
Status vault_show_seed(const VaultSession& session);
// New password (asked twice): new challenge table, verifier and seal; the vault unlocked again.
// No pause: the caller's sync and pause follow.
Result<VaultSession> vault_rekey_password(VaultSession& session);

// Developer test: overwrites one byte of the container at a typed offset.
Status vault_tamper_test(const VaultSession& session);

// The flows behind "Create new Vault" and "Open local Vault".
Result<VaultSession> vault_create_screen();
Result<VaultSession> vault_open_screen();

// The menu itself: returns when the user leaves it, or with the menu widget's error.
Status local_vault_menu();

}  // namespace zub::local_vault
