#pragma once
// The local memory of the anchor exchange: the node's last anchor of a vault (a file beside the
// container and an entry in the anchor cache of the vault state folder) and the signed update that
// could not be delivered yet (the pending anchor beside the container). Loaders never fail: a
// missing or damaged file reads as nothing stored.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "local_vault/anchors.hpp"
#include "local_vault/session.hpp"

namespace zub::local_vault {

namespace fs = std::filesystem;

using VaultAnchorCache = std::map<std::string, VaultAnchorRecord>;

// "x.bin" -> "x.bin.anchor.json" and "x.bin.anchor.pending.json".
fs::path vault_anchor_file_path(const fs::path& container);
fs::path vault_pending_anchor_path(const fs::path& container);
// vault_anchor_cache.json in the vault state folder.
fs::path vault_anchor_cache_path();

VaultAnchorCache anchor_cache_load();
// The cache's entry for the vault id, else the anchor file beside the container (whatever vault
// it names), else none.
std::optional<VaultAnchorRecord> anchor_file_load(const fs::path& container,
                                                  std::string_view vault_id);
std::optional<PendingVaultAnchor> pending_anchor_load(const fs::path& container);

// Writes the anchor file, then puts the anchor into the cache under its vault id. A cache file
// that exists but cannot be read (over 1 MiB, damaged) is set aside first
// ("vault_anchor_cache.json.unreadable-{time}", secure_fs/set_aside.hpp), so the other vaults'
// anchors are never dropped without a trace.
Status anchor_store(const fs::path& container, const VaultAnchorRecord& anchor);

// Signs the update that moves the vault from its stored anchor (epoch 0 without one) to the
// container's current SHA-256 and writes it as the pending anchor, replacing an older one.
Result<PendingVaultAnchor> pending_anchor_create(const VaultSession& session);
// The same update, for the container as a change will leave it: `vault_sha256` and the self seal
// of its header (a password change signs the header anew); nothing is written.
Result<PendingVaultAnchor> pending_anchor_sign(const VaultSession& session,
                                               const VaultSelfSeal& seal,
                                               std::string_view vault_sha256);
// pending_anchor_sign for the container a change leads to (the header it will have), as the bytes
// of its file; empty when the vault cannot sign one (no self seal, a stored anchor of another
// key): its anchor then follows through the sync after the change, as before.
std::string pending_anchor_text(const VaultSession& session, const VaultHeader& next,
                                std::string_view vault_sha256);
// Deletes the pending anchor file; a missing file and a failed deletion are ignored.
void pending_anchor_remove(const fs::path& container);

// Signs an update of the open vault to `vault_sha256` at `epoch` after `previous_epoch` with the
// vault's own keys (from the stored seed): both signatures and the algorithm members filled in.
Result<VaultAnchorUpdate> vault_sign_anchor_update(const VaultSession& session,
                                                   std::string_view vault_sha256,
                                                   std::uint64_t epoch,
                                                   std::uint64_t previous_epoch);

}  // namespace zub::local_vault
