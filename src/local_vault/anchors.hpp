/*
 * Defines the records as plain aggregates and gives each a json_record description that ties JSON
 * names to members. The same descriptions serve the HTTP exchange and the files on disk, so
 * renaming a JSON field affects both. Identity, hash and epoch members recur across the anchor
 * records because a signed update is copied into a pending one and back. The functions declared
 * between the two groups build signed texts and compare records with a vault's self seal.
 */
#pragma once
// Anchor records: the node's signed statement of a vault's current state (epoch, container
// digest, seal), the update the vault signs to move it on, the pending update kept while the node
// cannot be reached; their signed texts and checks. Also the flash vault's metadata records.

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "json/record.hpp"
#include "local_vault/records.hpp"

namespace zub::local_vault {

// What the node signs and what is stored locally after a sync. A default-built one fails
// vault_verify_anchor, since its type is empty and its epoch is 0.
struct VaultAnchorRecord {
  std::string type;
  std::string chain_id;
  std::string vault_id;
  std::string vault_pubkey;
  // Compared character by character with the seal's header hash, so a difference in letter case
  // counts as a mismatch.
  std::string header_hash;
  // The sync compares it as plain text with the local file digest to decide whether an update is
  // needed.
  std::string vault_sha256;
  // Starts at 1 for an anchored vault; 0 is rejected and stands for "no anchor yet" in an update's
  // previous epoch.
  std::uint64_t epoch = 0;
  std::string anchored_at;
  std::string issuer_node_id;
  std::string issuer_pubkey;
  // Together with the next two members it switches on the ML-DSA check. A filled key or algorithm
  // id also selects the longer signed text.
  std::string issuer_dilithium_pubkey_hex;
  std::string dilithium_signature_hex;
  std::string sig_alg_id;
  std::uint32_t sig_alg_version = 0;
  // Ed25519 signature over anchor_node_signing_text; neither this nor the ML-DSA signature is part
  // of that text.
  std::string signature_b58;
  std::string algorithm;
};

// The request body of a submission. Member order matters, because pending_anchor_to_update fills
// it by position. The chain id is signed but not carried here, so signer and checker supply it
// separately.
struct VaultAnchorUpdate {
  std::string vault_id;
  std::string vault_pubkey;
  std::string header_hash;
  std::string vault_sha256;
  std::uint64_t epoch = 0;
  // The epoch the update builds on, part of the signed text: a first update has 0 here and 1 in
  // `epoch`.
  std::uint64_t previous_epoch = 0;
  std::string vault_signature_b58;
  std::string vault_dilithium_pubkey_hex;
  std::string vault_dilithium_signature_hex;
  std::string sig_alg_id;
  std::uint32_t sig_alg_version = 0;
};

// The envelope around a node's anchor, used for the replies to both fetch and submit.
struct VaultAnchorResponse {
  bool ok = false;
  VaultAnchorRecord anchor;
};

// An update plus what is needed to check it later from disk: the record type and the chain id that
// went into the signed text.
struct PendingVaultAnchor {
  std::string type;
  std::string chain_id;
  std::string vault_id;
  std::string vault_pubkey;
  std::string header_hash;
  std::string vault_sha256;
  std::uint64_t epoch = 0;
  std::uint64_t previous_epoch = 0;
  // Informational: it is not in the signed text and is dropped when the record is turned into an
  // update.
  std::string created_at;
  std::string vault_signature_b58;
  std::string vault_dilithium_pubkey_hex;
  std::string vault_dilithium_signature_hex;
  std::string sig_alg_id;
  std::uint32_t sig_alg_version = 0;
};

// Nested as `kdf` in FlashVaultMeta, with the salt held as hex text so that the record stays plain
// JSON.
struct KdfMeta {
  std::string algorithm;
  std::uint32_t memory_kib = 0;
  std::uint32_t time_cost = 0;
  std::uint32_t lanes = 0;
  std::string salt_hex;
};
struct WrappedMaster {
  std::string nonce_hex;
  std::string ciphertext_hex;
};
struct TrustedDeviceWrap {
  std::string device_id;
  std::string nonce_hex;
  std::string ciphertext_hex;
};
// Describes a flash vault by nesting the three records above; it takes no part in the signing and
// checking functions below.
struct FlashVaultMeta {
  std::uint32_t schema = 0;
  std::string kind;
  std::string vault_id;
  std::string created_at;
  std::uint64_t container_size = 0;
  KdfMeta kdf;
  WrappedMaster seed_wrapped;
  // The one optional member: a vault without a trusted device leaves it empty rather than holding
  // a wrap with blank strings.
  std::optional<TrustedDeviceWrap> trusted_device;
};

std::string anchor_node_signing_text(const VaultAnchorRecord& anchor);
// The update's signed text; `chain_id` comes from the seal (signing) or the pending anchor.
std::string anchor_update_signing_text(std::string_view chain_id, const VaultAnchorUpdate& update,
                                       std::uint64_t previous_epoch);
Status vault_verify_anchor(const VaultAnchorRecord& anchor);
// Matches vault id and key, and fails when there is no seal; suited to an anchor of an earlier
// file state.
Status vault_anchor_matches_identity(const VaultAnchorRecord& anchor,
                                     const std::optional<VaultSelfSeal>& seal);
// Adds the header hash to the identity match, for an anchor that should describe the current
// header.
Status vault_anchor_matches_seal(const VaultAnchorRecord& anchor,
                                 const std::optional<VaultSelfSeal>& seal);
VaultAnchorUpdate pending_anchor_to_update(const PendingVaultAnchor& pending);
// Checks form, epoch step, seal match and both signatures; `seal` must be the one whose header
// hash was signed.
Status vault_verify_pending_anchor(const PendingVaultAnchor& pending,
                                   const std::optional<VaultSelfSeal>& seal);

using json::field;

// The four members marked or_default may be missing from the JSON, as in an anchor signed with
// Ed25519 alone. They then stay empty or 0, which selects the shorter signed text and skips the
// ML-DSA check.
constexpr auto json_record(json::Tag<VaultAnchorRecord>) {
  using A = VaultAnchorRecord;
  return json::describe(
      "VaultAnchorRecord", field("type", &A::type), field("chain_id", &A::chain_id),
      field("vault_id", &A::vault_id), field("vault_pubkey", &A::vault_pubkey),
      field("header_hash", &A::header_hash), field("vault_sha256", &A::vault_sha256),
      field("epoch", &A::epoch), field("anchored_at", &A::anchored_at),
      field("issuer_node_id", &A::issuer_node_id), field("issuer_pubkey", &A::issuer_pubkey),
      field("issuer_dilithium_pubkey_hex", &A::issuer_dilithium_pubkey_hex).or_default(),
      field("dilithium_signature_hex", &A::dilithium_signature_hex).or_default(),
      field("sig_alg_id", &A::sig_alg_id).or_default(),
      field("sig_alg_version", &A::sig_alg_version).or_default(),
      field("signature_b58", &A::signature_b58), field("algorithm", &A::algorithm));
}
// No member has a default here: an update is signed with both algorithms before it is written.
constexpr auto json_record(json::Tag<VaultAnchorUpdate>) {
  using U = VaultAnchorUpdate;
  return json::describe(
      "VaultAnchorUpdate", field("vault_id", &U::vault_id), field("vault_pubkey", &U::vault_pubkey),
      field("header_hash", &U::header_hash), field("vault_sha256", &U::vault_sha256),
      field("epoch", &U::epoch), field("previous_epoch", &U::previous_epoch),
      field("vault_signature_b58", &U::vault_signature_b58),
      field("vault_dilithium_pubkey_hex", &U::vault_dilithium_pubkey_hex),
      field("vault_dilithium_signature_hex", &U::vault_dilithium_signature_hex),
      field("sig_alg_id", &U::sig_alg_id), field("sig_alg_version", &U::sig_alg_version));
}
constexpr auto json_record(json::Tag<VaultAnchorResponse>) {
  return json::describe("VaultAnchorResponse", field("ok", &VaultAnchorResponse::ok),
                        field("anchor", &VaultAnchorResponse::anchor));
}
// Used for the file beside the container. Here too the ML-DSA members have no default, in line
// with vault_verify_pending_anchor, which demands them.
constexpr auto json_record(json::Tag<PendingVaultAnchor>) {
  using P = PendingVaultAnchor;
  return json::describe(
      "PendingVaultAnchor", field("type", &P::type), field("chain_id", &P::chain_id),
      field("vault_id", &P::vault_id), field("vault_pubkey", &P::vault_pubkey),
      field("header_hash", &P::header_hash), field("vault_sha256", &P::vault_sha256),
      field("epoch", &P::epoch), field("previous_epoch", &P::previous_epoch),
      field("created_at", &P::created_at), field("vault_signature_b58", &P::vault_signature_b58),
      field("vault_dilithium_pubkey_hex", &P::vault_dilithium_pubkey_hex),
      field("vault_dilithium_signature_hex", &P::vault_dilithium_signature_hex),
      field("sig_alg_id", &P::sig_alg_id), field("sig_alg_version", &P::sig_alg_version));
}
constexpr auto json_record(json::Tag<KdfMeta>) {
  return json::describe("KdfMeta", field("algorithm", &KdfMeta::algorithm),
                        field("memory_kib", &KdfMeta::memory_kib),
                        field("time_cost", &KdfMeta::time_cost), field("lanes", &KdfMeta::lanes),
                        field("salt_hex", &KdfMeta::salt_hex));
}
constexpr auto json_record(json::Tag<WrappedMaster>) {
  return json::describe("WrappedMaster", field("nonce_hex", &WrappedMaster::nonce_hex),
                        field("ciphertext_hex", &WrappedMaster::ciphertext_hex));
}
constexpr auto json_record(json::Tag<TrustedDeviceWrap>) {
  return json::describe("TrustedDeviceWrap", field("device_id", &TrustedDeviceWrap::device_id),
                        field("nonce_hex", &TrustedDeviceWrap::nonce_hex),
                        field("ciphertext_hex", &TrustedDeviceWrap::ciphertext_hex));
}
// The nested records are described by their own overloads above, so a change to one of those
// changes this JSON as well.
constexpr auto json_record(json::Tag<FlashVaultMeta>) {
  using F = FlashVaultMeta;
  return json::describe("FlashVaultMeta", field("schema", &F::schema), field("kind", &F::kind),
                        field("vault_id", &F::vault_id), field("created_at", &F::created_at),
                        field("container_size", &F::container_size), field("kdf", &F::kdf),
                        field("seed_wrapped", &F::seed_wrapped),
                        field("trusted_device", &F::trusted_device));
}

}  // namespace zub::local_vault
