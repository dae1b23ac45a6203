/*
 * Obtains, checks and stores a node's signed receipt for a vault container. A receipt is judged
 * against the header's self seal and its own signatures, and a local list of issuer keys then
 * decides between verified and issuer unknown. A request recovers any journal, posts data from the
 * seal, checks the reply, saves the issuer and only then rewrites the header through the journal.
 * In that order, a rejected reply changes neither the issuer list nor the header.
 */
#include "local_vault/receipt.hpp"

#include "core/time_format.hpp"
#include "local_vault/journal.hpp"
#include "local_vault/seal.hpp"
#include "local_vault/session.hpp"
#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/set_aside.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_http/body.hpp"
#include "secure_http/refusal.hpp"
#include "secure_http/client.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/status.hpp"
#include "server/api_base.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::local_vault {

namespace receipt_detail {

constexpr std::uint64_t kStateFileCap = 1048576;
constexpr std::uint64_t kReceiptReplyLimit = 2097152;
// Shown on the vault screens as the reason a new vault has no receipt yet.
constexpr secure_fs::UiText kNoReceiptEndpoint{"failed to contact ZUB node receipt endpoint",
                                               "не удалось связаться с receipt-эндпоинтом ZUB-ноды"};

fs::path issuers_path() { return vault_state_dir() / "trusted_vault_issuers.json"; }

Result<std::vector<TrustedVaultIssuer>> read_issuers(const fs::path& path) {
  const Bytes bytes = ZUB_TRY(secure_fs::read_file_capped(path, kStateFileCap));
  return json::read<std::vector<TrustedVaultIssuer>>(bytes);
}

// Empty fields keep their separator, so later fields do not shift: a, an empty field and b give
// a||b.
std::string join_fields(const std::vector<std::string_view>& fields) {
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) text += '|';
    text += fields[i];
  }
  return text;
}

}  // namespace receipt_detail

std::string_view receipt_status_name(VaultReceiptStatus status) {
  switch (status) {
    case VaultReceiptStatus::unattested:
      return "UNATTESTED";
    case VaultReceiptStatus::verified:
      return "VERIFIED";
    case VaultReceiptStatus::issuer_unknown:
      return "ISSUER_UNKNOWN";
    case VaultReceiptStatus::invalid:
      return "INVALID";
    case VaultReceiptStatus::unsupported:
      return "";
  }
  return "";
}

// A list that is missing or fails to read or parse counts as empty, so its issuers come out as
// unknown rather than as an error.
std::vector<TrustedVaultIssuer> trusted_issuers_load() {
  auto list = receipt_detail::read_issuers(receipt_detail::issuers_path());
  return list ? std::move(*list) : std::vector<TrustedVaultIssuer>{};
}

// Entries are keyed by issuer_pubkey: a known key has its other fields updated in place, a new one
// is appended. If an unreadable list can't be set aside, the save stops before writing.
Status trusted_issuers_save(const VaultNodeReceipt& receipt, std::string_view base_url) {
  const fs::path path = receipt_detail::issuers_path();
  ZUB_TRY(secure_fs::ensure_parent_dir(path));
  std::vector<TrustedVaultIssuer> list;
  if (platform::lstat_path(path)) {
    // A list that cannot be read is kept aside, never replaced by one holding only this issuer.
    if (auto loaded = receipt_detail::read_issuers(path))
      list = std::move(*loaded);
    else
      ZUB_TRY(secure_fs::set_aside_unreadable(path));
  }
  const std::string now = rfc3339_utc_seconds(platform::wall_clock_now().secs);
  auto it = std::find_if(list.begin(), list.end(), [&](const TrustedVaultIssuer& t) {
    return t.issuer_pubkey == receipt.issuer_pubkey;
  });
  if (it != list.end()) {
    it->issuer_node_id = receipt.issuer_node_id;
    it->base_url = std::string(base_url);
    it->seen_at = now;
  } else {
    list.push_back({receipt.issuer_node_id, receipt.issuer_pubkey, std::string(base_url), now});
  }
  return secure_fs::write_atomic_owner_only(path, as_bytes(json::write_pretty(list)));
}

bool is_trusted_issuer(std::string_view issuer_pubkey) {
  for (const TrustedVaultIssuer& t : trusted_issuers_load())
    if (t.issuer_pubkey == issuer_pubkey) return true;
  return false;
}

// Signer and checker must build identical bytes, so the field order is fixed: 10 fields joined by
// bars, or 13 once a Dilithium key or an algorithm id is present.
std::string receipt_node_signing_text(const VaultNodeReceipt& r) {
  if (!r.issuer_dilithium_pubkey_hex.empty() || !r.sig_alg_id.empty()) {
    const std::string version = std::to_string(r.sig_alg_version);
    return receipt_detail::join_fields({r.type, r.chain_id, r.vault_id, r.vault_pubkey,
                                        r.header_hash, r.created_at, r.issued_at, r.issuer_node_id,
                                        r.issuer_pubkey, r.issuer_dilithium_pubkey_hex,
                                        r.sig_alg_id, version, r.algorithm});
  }
  return receipt_detail::join_fields({r.type, r.chain_id, r.vault_id, r.vault_pubkey, r.header_hash,
                                      r.created_at, r.issued_at, r.issuer_node_id, r.issuer_pubkey,
                                      r.algorithm});
}

// Goes from plain comparisons to signatures to trust. The seal itself is not verified here, so the
// callers run vault_verify_self_seal first; without a seal the result is unattested whatever the
// receipt holds.
VaultReceiptStatus vault_verify_node_receipt_sig(const VaultHeader& header,
                                                 const VaultNodeReceipt& r) {
  if (!header.self_seal) return VaultReceiptStatus::unattested;
  const VaultSelfSeal& s = *header.self_seal;
  if (r.type != "zub_vault_node_receipt_v1") return VaultReceiptStatus::invalid;
  // Ties the receipt to this container: a correctly signed receipt for another vault or another
  // header hash fails here.
  if (r.chain_id != s.chain_id || r.vault_id != s.vault_id || r.vault_pubkey != s.vault_pubkey ||
      r.header_hash != s.header_hash || r.created_at != s.created_at)
    return VaultReceiptStatus::invalid;
  const std::string text = receipt_node_signing_text(r);
  if (!verify_ed25519_b58(r.issuer_pubkey, as_bytes(text), r.signature_b58))
    return VaultReceiptStatus::invalid;
  // Any one of these fields makes the second signature check mandatory, over the same text and in
  // addition to Ed25519.
  if (!r.issuer_dilithium_pubkey_hex.empty() || !r.dilithium_signature_hex.empty() ||
      !r.sig_alg_id.empty()) {
    if (!vault_check_sig_alg(r.sig_alg_id, r.sig_alg_version) ||
        !verify_mldsa65_hex(as_bytes(text), r.issuer_dilithium_pubkey_hex,
                            r.dilithium_signature_hex))
      return VaultReceiptStatus::invalid;
  }
  return is_trusted_issuer(r.issuer_pubkey) ? VaultReceiptStatus::verified
                                            : VaultReceiptStatus::issuer_unknown;
}

// Only an invalid receipt is an error; a missing one, or one from an unknown issuer, lets the
// vault pass.
Status vault_check_attestations(const VaultHeader& header) {
  ZUB_TRY(vault_verify_self_seal(header));
  if (header.node_receipt &&
      vault_verify_node_receipt_sig(header, *header.node_receipt) == VaultReceiptStatus::invalid)
    return fail("vault node receipt is invalid or does not match this vault");
  return {};
}

// ZUB_NODE_URL wins over ZUB_API_BASE, and an error from the chosen one is returned instead of
// falling through to the next source.
Result<std::string> vault_api_base() {
  if (auto node = platform::env_text("ZUB_NODE_URL")) return secure_http::given_base_url("ZUB_NODE_URL", *node);
  if (auto api = platform::env_text("ZUB_API_BASE")) return secure_http::given_base_url("ZUB_API_BASE", *api);
  std::string base(server::public_api_base());
  while (base.ends_with('/')) base.pop_back();
  return base;
}

Result<VaultReceiptStatus> vault_request_node_receipt(const fs::path& path,
                                                      const PendingAnchorSigner& signer) {
  // Must run before the file is opened and read: a leftover journal may still rewrite the header
  // or replace the file, leaving the handle and header below stale.
  ZUB_TRY(vault_recover_journal(path));
  auto opened = platform::open_read_write_nofollow(path);
  if (!opened) return fail_with(std::move(opened).error(), "failed to open {}", secure_fs::quoted_path(path));
  platform::File file = std::move(*opened);
  VaultHeader header = ZUB_TRY(vault_read_header(file));
  if (header.format_version < 6) return VaultReceiptStatus::unsupported;
  ZUB_TRY(vault_verify_self_seal(header));
  // A receipt already verified ends the call without network use; one that is invalid or from an
  // unknown issuer is requested again.
  if (header.node_receipt &&
      vault_verify_node_receipt_sig(header, *header.node_receipt) == VaultReceiptStatus::verified)
    return VaultReceiptStatus::verified;

  const std::string base = ZUB_TRY(vault_api_base());
  const std::string body = json::write_compact(receipt_request_from_seal(*header.self_seal));
  const secure_http::Client client = ZUB_TRY(secure_http::policy_client_builder().build());
  auto request = ZUB_TRY(secure_http::policy_post(client, base + "/api/vault/receipt"));
  auto sent = std::move(request).json_text(body).send();
  if (!sent)
    return fail_with(std::move(sent).error(), "{}", receipt_detail::kNoReceiptEndpoint.now());
  secure_http::Response response = std::move(*sent);
  if (!response.is_success())
    return fail("ZUB node receipt endpoint returned {}",
                secure_http::status_text(response.status()));
  bool refused = false;
  auto reply = secure_http::read_json_reply<VaultReceiptResponse>(response, receipt_detail::kReceiptReplyLimit,
                                                                  "vault receipt", &refused);
  if (!reply && refused) return std::unexpected(std::move(reply).error());
  if (!reply)
    return fail_with(std::move(reply).error(), "failed to parse ZUB node receipt response");
  // An unknown issuer is accepted at this point. The save that follows adds it to the list, which
  // is why the call can end with verified.
  if (vault_verify_node_receipt_sig(header, reply->receipt) == VaultReceiptStatus::invalid)
    return fail("ZUB node returned invalid vault receipt");
  ZUB_TRY(trusted_issuers_save(reply->receipt, base));

  auto [metadata_ct, seed_ct] = ZUB_TRY(vault_read_metadata_ciphertext(file, header));
  header.node_receipt = reply->receipt;
  header.stored_prefix_len = 0;
  auto area = ZUB_TRY(vault_header_area(header, metadata_ct, seed_ct));
  // Through the journal, like every header rewrite: a crash leaves the old or the new header.
  const platform::FileInfo info = ZUB_TRY(file.info());
  VaultJournal journal;
  journal.kind = JournalKind::forward;
  journal.salt = header.salt;
  journal.final_length = info.size;
  journal.header_area = area.first.clone();
  std::string sha;
  // The digest of the finished container is computed before anything is written, because the
  // signed anchor has to be in the journal already. Without a signer sha stays empty and
  // vault_finish_change hashes the file itself.
  if (signer) {
    sha = ZUB_TRY(vault_digest_after(path, journal.header_area.view(), info.size, std::nullopt));
    journal.pending_anchor = signer(header, sha);
  }
  // The journal has to be stored before the first header byte changes, or a crash in mid-write
  // would leave nothing to redo it from.
  ZUB_TRY(vault_journal_write(path, journal));
  // A failed write may leave a half-written header, so recovery from the journal is tried at once.
  // The write's error is returned even when that recovery succeeds.
  auto written = file.write_all_at(area.first, 0);
  if (!written) {
    (void)vault_recover_journal(path);
    return std::unexpected(std::move(written).error());
  }
  // Not confirmed, the journal stays: the next opening writes the header again.
  ZUB_TRY_CTX(file.sync(), "flush {}", secure_fs::quoted_path(path));
  // Comes after the flush because it removes the journal, from which the write could be repeated.
  ZUB_TRY(vault_finish_change(path, journal, sha));
  return VaultReceiptStatus::verified;
}

}  // namespace zub::local_vault
