/*
 * Builds the exact texts that node and vault sign, and checks records against them. Fields are
 * joined with a bar in a fixed order, and a verifier rebuilds the same string from the record, so
 * a change of order or form breaks existing signatures. A node anchor is first checked by itself
 * and then compared with a vault's self seal, by identity alone or with the header hash too. A
 * pending anchor gets both kinds of check in one call, through the same update text that was
 * signed.
 */
#include "local_vault/anchors.hpp"

#include "codec/text.hpp"
#include "local_vault/seal.hpp"

namespace zub::local_vault {

namespace anchors_detail {

// Empty fields keep their separator, so positions do not shift: "a", "" and "b" give "a||b". The
// flag is needed because testing for empty text would lose the bar after an empty first field.
std::string join(std::initializer_list<std::string_view> fields) {
  std::string text;
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) text += '|';
    text += f;
    first = false;
  }
  return text;
}

// Gives hashes one spelling in the signed text: " AB12 " becomes "ab12". The record itself is left
// as it was, and the matching functions below compare the raw strings.
std::string hash_form(std::string_view value) { return codec::to_ascii_lower(codec::trim(value)); }

std::uint64_t next_epoch(std::uint64_t previous) {
  return previous == UINT64_MAX ? previous : previous + 1;
}

}  // namespace anchors_detail

std::string anchor_node_signing_text(const VaultAnchorRecord& a) {
  const std::string epoch = std::to_string(a.epoch);
  // Chooses between two layouts: 14 fields when the ML-DSA key or algorithm id is present,
  // otherwise 11. The three extra fields sit before `algorithm`, which stays last in both.
  if (!a.issuer_dilithium_pubkey_hex.empty() || !a.sig_alg_id.empty()) {
    const std::string version = std::to_string(a.sig_alg_version);
    return anchors_detail::join({a.type, a.chain_id, a.vault_id, a.vault_pubkey, a.header_hash,
                                 a.vault_sha256, epoch, a.anchored_at, a.issuer_node_id,
                                 a.issuer_pubkey, a.issuer_dilithium_pubkey_hex, a.sig_alg_id,
                                 version, a.algorithm});
  }
  return anchors_detail::join({a.type, a.chain_id, a.vault_id, a.vault_pubkey, a.header_hash,
                               a.vault_sha256, epoch, a.anchored_at, a.issuer_node_id,
                               a.issuer_pubkey, a.algorithm});
}

// Unlike the node's text, this one trims the id and key and normalizes the hashes.
// `previous_epoch` is taken from the argument, not from the update, so callers must pass the value
// the update carries.
std::string anchor_update_signing_text(std::string_view chain_id, const VaultAnchorUpdate& u,
                                       std::uint64_t previous_epoch) {
  const std::string header_hash = anchors_detail::hash_form(u.header_hash);
  const std::string vault_sha256 = anchors_detail::hash_form(u.vault_sha256);
  const std::string epoch = std::to_string(u.epoch);
  const std::string previous = std::to_string(previous_epoch);
  return anchors_detail::join({"zub_vault_anchor_update_v1", chain_id, codec::trim(u.vault_id),
                               codec::trim(u.vault_pubkey), header_hash, vault_sha256, epoch,
                               previous});
}

Status vault_verify_anchor(const VaultAnchorRecord& a) {
  if (a.type != "zub_vault_anchor_v1") return fail("invalid vault anchor type");
  if (a.chain_id != kVaultChainId) return fail("invalid vault anchor chain id");
  if (a.epoch == 0) return fail("invalid vault anchor epoch");
  const std::string text = anchor_node_signing_text(a);
  if (!verify_ed25519_b58(a.issuer_pubkey, as_bytes(text), a.signature_b58))
    return fail("vault anchor node signature verification failed");
  // One filled member of the three is enough to demand the algorithm check and an ML-DSA signature
  // over the same text; with all three empty, the Ed25519 check above decides.
  if (!a.issuer_dilithium_pubkey_hex.empty() || !a.dilithium_signature_hex.empty() ||
      !a.sig_alg_id.empty()) {
    ZUB_TRY(vault_check_sig_alg(a.sig_alg_id, a.sig_alg_version));
    ZUB_TRY(verify_mldsa65_hex(as_bytes(text), a.issuer_dilithium_pubkey_hex,
                               a.dilithium_signature_hex));
  }
  return {};
}

// Leaves out the header hash so that an anchor of an earlier header still counts as this vault's.
Status vault_anchor_matches_identity(const VaultAnchorRecord& a,
                                     const std::optional<VaultSelfSeal>& seal) {
  if (!seal) return fail("vault self signature is missing");
  if (a.vault_id != seal->vault_id)
    return fail("vault anchor id does not match vault self signature");
  if (a.vault_pubkey != seal->vault_pubkey)
    return fail("vault anchor pubkey does not match vault self signature");
  return {};
}

Status vault_anchor_matches_seal(const VaultAnchorRecord& a,
                                 const std::optional<VaultSelfSeal>& seal) {
  // Also guarantees that `seal` holds a value, which the next line dereferences.
  ZUB_TRY(vault_anchor_matches_identity(a, seal));
  if (a.header_hash != seal->header_hash)
    return fail("vault anchor header hash does not match vault self signature");
  return {};
}

// The initializer is positional and its members are mostly strings, so a reordering in
// VaultAnchorUpdate would still compile and put values in the wrong places. Type, chain id and
// creation time are dropped.
VaultAnchorUpdate pending_anchor_to_update(const PendingVaultAnchor& p) {
  return VaultAnchorUpdate{p.vault_id,
                           p.vault_pubkey,
                           p.header_hash,
                           p.vault_sha256,
                           p.epoch,
                           p.previous_epoch,
                           p.vault_signature_b58,
                           p.vault_dilithium_pubkey_hex,
                           p.vault_dilithium_signature_hex,
                           p.sig_alg_id,
                           p.sig_alg_version};
}

Status vault_verify_pending_anchor(const PendingVaultAnchor& p,
                                   const std::optional<VaultSelfSeal>& seal) {
  if (p.type != "zub_vault_anchor_pending_v1") return fail("invalid pending vault anchor type");
  if (p.chain_id != kVaultChainId) return fail("invalid pending vault anchor chain id");
  // The epoch must directly follow the previous one: after 4, 5 passes and 6 fails. At UINT64_MAX
  // both are equal, as the signing side saturates in the same way.
  if (p.epoch == 0 || p.epoch != anchors_detail::next_epoch(p.previous_epoch))
    return fail("invalid pending vault anchor epoch");
  if (!seal) return fail("vault self signature is missing");
  if (p.vault_id != seal->vault_id || p.vault_pubkey != seal->vault_pubkey)
    return fail("pending vault anchor identity mismatch");
  if (p.header_hash != seal->header_hash) return fail("pending vault anchor header hash mismatch");
  const VaultAnchorUpdate update = pending_anchor_to_update(p);
  const std::string text = anchor_update_signing_text(p.chain_id, update, p.previous_epoch);
  if (!verify_ed25519_b58(p.vault_pubkey, as_bytes(text), p.vault_signature_b58))
    return fail("pending vault anchor signature verification failed");
  ZUB_TRY(vault_check_sig_alg(p.sig_alg_id, p.sig_alg_version));
  // ML-DSA is mandatory here, while a node anchor may come without it.
  if (p.vault_dilithium_pubkey_hex.empty() || p.vault_dilithium_signature_hex.empty())
    return fail("pending vault anchor ML-DSA signature is missing");
  return verify_mldsa65_hex(as_bytes(text), p.vault_dilithium_pubkey_hex,
                            p.vault_dilithium_signature_hex);
}

}  // namespace zub::local_vault
