#pragma once
// The anchor exchange with the node: the health probe, the fetch of the node's anchor of a vault,
// the submission of a signed update, and the sync step that moves the node's anchor to the open
// vault's current file and falls back to a pending anchor when that fails. Every request goes
// through the policy HTTP client; the base comes from vault_api_base() at each call.

#include <optional>
#include <string>

#include "core/error.hpp"
#include "local_vault/anchors.hpp"
#include "local_vault/session.hpp"

namespace zub::local_vault {

// GET {base}/health within 5 s; true only for a 2xx reply.
bool vault_node_health();
// The node's anchor of the vault (checked by itself, not against a vault), none on 404.
Result<std::optional<VaultAnchorRecord>> vault_fetch_anchor(std::string_view vault_id);
// POSTs the update; the anchor the node now holds (checked by itself).
Result<VaultAnchorRecord> vault_submit_anchor(const VaultAnchorUpdate& update);

// The checks of an anchor the node returned for a submitted update: it names this vault, its key
// and header, and carries the submitted file hash.
Status vault_check_returned_anchor(const VaultAnchorRecord& anchor,
                                   const std::optional<VaultSelfSeal>& seal,
                                   std::string_view submitted_sha256);

// What a sync did. node_error is set when the node did not anchor the current file;
// pending_error when the pending anchor could not be written either (state unsigned_local).
struct VaultSyncOutcome {
  VaultAnchorState state;
  std::optional<Error> node_error;
  std::optional<Error> pending_error;
};

// Brings the node's anchor up to the open vault's current file: nothing sent when the node
// already anchors it; otherwise an update signed with the vault's keys after the node's epoch.
// On any failure a pending anchor is written beside the container. Prints nothing.
VaultSyncOutcome vault_sync_anchor(const VaultSession& session);

}  // namespace zub::local_vault
