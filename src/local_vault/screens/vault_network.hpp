#pragma once
// The vault screens that talk to the node: the result lines of a receipt request and of an anchor
// sync, the connect screen's network check (how far a container file can be trusted), the warning
// before a file is opened on manual trust, and the "Verify vault" screen.

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "local_vault/receipt.hpp"
#include "local_vault/session.hpp"

namespace zub::local_vault {

// One line (or none) for the outcome of vault_request_node_receipt.
void vault_receipt_status_line(const Result<VaultReceiptStatus>& outcome);

// vault_sync_anchor with its result lines: green on success; amber "waiting for sync" when a
// pending anchor was written; amber "node anchor was not updated" otherwise. No pause: the lines
// belong to the message of the change before them, and the caller pauses once after both.
VaultAnchorState vault_sync_pending_anchor(const VaultSession& session);

// The connect screen's decision for a checked container: `trusted` when the node's anchor, an
// accepted pending anchor, a verified pending anchor (node unreachable) or the stored anchor
// (node unreachable) covers the file's SHA-256; otherwise `warning` holds the reason to show
// before manual trust. Errors (a failed submission, store or sidecar write) end the connect.
struct VaultNetworkCheck {
  std::optional<VaultAnchorState> trusted;
  std::string warning;
};
Result<VaultNetworkCheck> vault_network_check(const std::filesystem::path& path,
                                              const VaultHeader& header,
                                              std::string_view file_sha256, bool sidecar_matches);

// "ZUB — UNSIGNED LOCAL VAULT": success only when the user chooses "1" (manual trust).
Status vault_unsigned_warning(const std::filesystem::path& path, const VaultHeader& header,
                              std::string_view reason);

// Sidecar, seal and receipt, then every live file read back and compared with its SHA-256.
Status vault_verify_screen(const VaultSession& session);

}  // namespace zub::local_vault
