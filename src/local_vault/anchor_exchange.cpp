/*
 * Moves the node's anchor of a vault to the container's current hash over HTTP. A sync fetches the
 * held anchor and compares hashes; when they differ it signs, submits, checks and stores, in that
 * order, and an error at a step sends control to the local pending anchor. Fetch and submit share
 * one reply reader, so an anchor that reaches the sync has passed its own signature check. Nothing
 * is kept in memory between calls: what lasts is in the anchor files.
 */
#include "local_vault/anchor_exchange.hpp"

#include "codec/percent.hpp"
#include "local_vault/anchor_files.hpp"
#include "local_vault/digests.hpp"
#include "local_vault/receipt.hpp"
#include "secure_http/body.hpp"
#include "secure_http/refusal.hpp"
#include "secure_http/client.hpp"
#include "secure_http/status.hpp"
#include "secure_fs/ui_lang.hpp"

namespace zub::local_vault {

namespace anchor_exchange_detail {

constexpr std::uint64_t kAnchorReplyLimit = 2097152;
constexpr std::chrono::milliseconds kHealthTimeout{5000};
// Shown on the vault screens as the reason the anchor waits for sync.
constexpr secure_fs::UiText kNoAnchorEndpoint{"failed to contact ZUB vault anchor endpoint",
                                              "не удалось связаться с anchor-эндпоинтом vault на ZUB-ноде"};

// Saturates at the top: 0 gives 1, 7 gives 8, and UINT64_MAX stays as it is instead of wrapping to
// 0, an epoch that vault_verify_anchor rejects.
std::uint64_t next_epoch(std::uint64_t previous) {
  return previous == UINT64_MAX ? previous : previous + 1;
}

// Status, body, ok and the anchor's own check; shared by fetch and submit.
Result<VaultAnchorRecord> read_anchor_reply(secure_http::Response& response) {
  if (!response.is_success())
    return fail("ZUB vault anchor endpoint returned {}",
                secure_http::status_text(response.status()));
  bool refused = false;
  auto reply = secure_http::read_json_reply<VaultAnchorResponse>(response, kAnchorReplyLimit, "vault anchor",
                                                                 &refused);
  // With `refused` set the reader's own error goes up unchanged; the other failures get the parse
  // message added.
  if (!reply && refused) return std::unexpected(std::move(reply).error());
  if (!reply) return fail_with(std::move(reply).error(), "failed to parse ZUB vault anchor response");
  ZUB_TRY(vault_verify_anchor(reply->anchor));
  return std::move(reply->anchor);
}

// Steps up to the accepted anchor; every error ends the attempt.
Result<VaultAnchorRecord> sync_attempt(const VaultSession& session) {
  const auto& seal = session.header.self_seal;
  if (!seal) return fail("vault self signature is missing");
  // This one digest is compared with the held anchor, signed into the update and matched against
  // the reply, so the steps agree on one file state.
  const std::string local = ZUB_TRY(vault_file_sha256_hex(session.path));
  const auto held = ZUB_TRY(vault_fetch_anchor(seal->vault_id));
  std::uint64_t base = 0;
  if (held) {
    if (held->vault_sha256 == local) {
      ZUB_TRY(vault_anchor_matches_seal(*held, seal));
      // Nothing is submitted on this path, but the record is stored so that the local memory
      // catches up with the node.
      ZUB_TRY(anchor_store(session.path, *held));
      return *held;
    }
    // Identity alone is compared, since the held anchor describes another file state, whose header
    // hash may differ after a password change signed the header anew.
    ZUB_TRY(vault_anchor_matches_identity(*held, seal));
    // A held epoch of 7 leads to an update at epoch 8 with previous epoch 7; without a held anchor
    // they are 1 and 0.
    base = held->epoch;
  }
  const VaultAnchorUpdate update =
      ZUB_TRY(vault_sign_anchor_update(session, local, next_epoch(base), base));
  const VaultAnchorRecord accepted = ZUB_TRY(vault_submit_anchor(update));
  // Comes before the store, so an anchor for another hash or header does not enter the local
  // files. The pending anchor is removed last, once the accepted one is on disk.
  ZUB_TRY(vault_check_returned_anchor(accepted, seal, local));
  ZUB_TRY(anchor_store(session.path, accepted));
  pending_anchor_remove(session.path);
  return accepted;
}

}  // namespace anchor_exchange_detail

bool vault_node_health() {
  auto client =
      secure_http::policy_client_builder().timeout(anchor_exchange_detail::kHealthTimeout).build();
  if (!client) return false;
  const auto base = vault_api_base();
  if (!base) return false;
  auto request = secure_http::policy_get(*client, *base + "/health");
  if (!request) return false;
  auto sent = std::move(*request).send();
  return sent && sent->is_success();
}

Result<std::optional<VaultAnchorRecord>> vault_fetch_anchor(std::string_view vault_id) {
  const std::string url =
      ZUB_TRY(vault_api_base()) + "/api/vault/anchor/" +
      codec::percent_encode(vault_id, codec::PercentEncodeSet::unreserved);
  const secure_http::Client client = ZUB_TRY(secure_http::policy_client_builder().build());
  auto request = ZUB_TRY(secure_http::policy_get(client, url));
  auto sent = std::move(request).send();
  if (!sent)
    return fail_with(std::move(sent).error(), "{}", anchor_exchange_detail::kNoAnchorEndpoint.now());
  // Has to precede read_anchor_reply, which turns a 404 into an error like other non-success
  // statuses. The empty optional is a success and makes the sync start from epoch 0.
  if (sent->status() == 404) return std::optional<VaultAnchorRecord>();
  return std::optional<VaultAnchorRecord>(
      ZUB_TRY(anchor_exchange_detail::read_anchor_reply(*sent)));
}

Result<VaultAnchorRecord> vault_submit_anchor(const VaultAnchorUpdate& update) {
  const secure_http::Client client = ZUB_TRY(secure_http::policy_client_builder().build());
  auto request = ZUB_TRY(secure_http::policy_post(client, ZUB_TRY(vault_api_base()) + "/api/vault/anchor"));
  auto sent = std::move(request).json_text(json::write_compact(update)).send();
  if (!sent) return fail_with(std::move(sent).error(), "failed to submit ZUB vault anchor");
  return anchor_exchange_detail::read_anchor_reply(*sent);
}

Status vault_check_returned_anchor(const VaultAnchorRecord& anchor,
                                   const std::optional<VaultSelfSeal>& seal,
                                   std::string_view submitted_sha256) {
  ZUB_TRY(vault_anchor_matches_seal(anchor, seal));
  if (anchor.vault_sha256 != submitted_sha256) return fail("ZUB vault anchor response hash mismatch");
  return {};
}

VaultSyncOutcome vault_sync_anchor(const VaultSession& session) {
  VaultSyncOutcome outcome;
  auto accepted = anchor_exchange_detail::sync_attempt(session);
  if (accepted) {
    outcome.state = {VaultAnchorState::Kind::signed_online, accepted->epoch,
                     accepted->vault_sha256};
    return outcome;
  }
  outcome.node_error = std::move(accepted).error();
  // The pending epoch follows the locally stored anchor, not a fetched one, so this step needs no
  // reply from the node.
  auto pending = pending_anchor_create(session);
  if (pending) {
    outcome.state = {VaultAnchorState::Kind::offline_pending, pending->epoch,
                     pending->vault_sha256};
  } else {
    outcome.pending_error = std::move(pending).error();
    outcome.state = {};
  }
  return outcome;
}

}  // namespace zub::local_vault
