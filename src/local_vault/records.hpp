/*
 * Pairs plain structs with json_record overloads whose tables tie JSON names to pointers to
 * members, so that json::read and json::write_pretty can handle a type from its table. The
 * overloads are found through the type inside json::Tag, so they have to stay in the namespace of
 * the structs. A member added to a struct is not stored until its table names it too. Fields
 * marked or_default() may be absent from the JSON and then keep the struct's default; a new field
 * needs that mark if older records must still read.
 */
#pragma once
// The JSON records of the local vault: the file table kept encrypted inside the container, the
// self seal and the node receipt kept in its header, and the two small state files of the vault
// state folder.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace zub::local_vault {

// A deleted file keeps its entry with the flag set, so positions in the vector and the numbers
// shown to the user differ: with files {a deleted, b}, b has index 1 but is listed as number 1.
// Code that walks the table has to skip deleted entries itself.
struct VaultFileEntry {
  std::string name;
  std::string sha256;
  std::uint64_t offset = 0;
  // The size the file list and the picker show to the user, not the stored one.
  std::uint64_t original_size = 0;
  std::uint64_t stored_size = 0;
  std::vector<std::uint8_t> nonce;
  bool deleted = false;
};

struct VaultMetadata {
  std::string vault_id;
  std::string vault_name;
  std::uint64_t capacity_bytes = 0;
  std::uint64_t next_offset = 0;
  std::vector<VaultFileEntry> files;
};

// Carries two signatures, one in base58 and a Dilithium one in hex with its public key. From
// container format 6 on, opening fails when the header has no seal.
struct VaultSelfSeal {
  std::string type;
  std::string chain_id;
  std::string vault_id;
  std::optional<std::string> vault_name_hash;
  std::string vault_pubkey;
  std::string created_at;
  std::uint32_t format_version = 0;
  std::uint64_t capacity_bytes = 0;
  std::string challenge_table_hash;
  std::string recovery_wrap_hash;
  std::string header_hash;
  std::string signature_b58;
  std::string self_dilithium_pubkey_hex;
  std::string self_dilithium_signature_hex;
  std::string sig_alg_id;
  std::uint32_t sig_alg_version = 0;
  std::string algorithm;
  std::optional<std::uint64_t> seed_challenge_count;
};

// Repeats the vault id, public key, header hash and creation time of the request beside the
// issuer's own identity and issue time, which lets a receipt be matched to the vault whose header
// holds it.
struct VaultNodeReceipt {
  std::string type;
  std::string chain_id;
  std::string vault_id;
  std::string vault_pubkey;
  std::string header_hash;
  std::string created_at;
  std::string issued_at;
  std::string issuer_node_id;
  std::string issuer_pubkey;
  std::string issuer_dilithium_pubkey_hex;
  std::string dilithium_signature_hex;
  std::string sig_alg_id;
  std::uint32_t sig_alg_version = 0;
  std::string signature_b58;
  std::string algorithm;
};

// The seal's signature_b58 is called self_signature_b58 here, since the receipt that comes back
// has a signature_b58 of its own, made by the node. Reordering these members breaks the positional
// initializer in receipt_request_from_seal.
struct VaultReceiptRequest {
  std::string vault_id;
  std::string vault_pubkey;
  std::string header_hash;
  std::string created_at;
  std::string self_signature_b58;
  std::string self_dilithium_pubkey_hex;
  std::string self_dilithium_signature_hex;
  std::string sig_alg_id;
  std::uint32_t sig_alg_version = 0;
};

struct VaultReceiptResponse {
  // Starts as false, so a response that was never filled in does not read as success.
  bool ok = false;
  VaultNodeReceipt receipt;
};

// One entry of vault_registry.json.
struct VaultRecord {
  // The key of the registry: adding a vault drops the records with the same id first.
  std::string vault_id;
  std::string vault_name;
  // Kept as plain text outside the container; the create screen warns the user of that before
  // asking for it.
  std::optional<std::string> label;
  std::string vault_type;
  // Whole units of 2^30 bytes: the number typed at creation, or capacity_bytes >> 30 when a vault
  // is opened, so 1610612736 bytes is recorded as 1.
  std::uint64_t size_gb = 0;
  std::string path;
  // Set anew each time the vault is registered, on opening too, so it tells the last registration
  // rather than the vault's creation. Local time without a zone.
  std::string created_at;
};

// connected_vault.json.
struct ConnectedVaultState {
  std::string path;
  // connected_vault_save fills both the id and the name; a reader still has to allow for either
  // being empty.
  std::optional<std::string> vault_id;
  std::optional<std::string> vault_name;
};

// The request body the node countersigns: nine members copied from the seal.
VaultReceiptRequest receipt_request_from_seal(const VaultSelfSeal& seal);

using json::field;

constexpr auto json_record(json::Tag<VaultFileEntry>) {
  return json::describe(
      "VaultFileEntry", field("name", &VaultFileEntry::name),
      field("sha256", &VaultFileEntry::sha256), field("offset", &VaultFileEntry::offset),
      field("original_size", &VaultFileEntry::original_size),
      field("stored_size", &VaultFileEntry::stored_size), field("nonce", &VaultFileEntry::nonce),
      field("deleted", &VaultFileEntry::deleted));
}

// The entries of files are described by VaultFileEntry's own table, so a change there changes the
// stored metadata as well.
constexpr auto json_record(json::Tag<VaultMetadata>) {
  return json::describe("VaultMetadata", field("vault_id", &VaultMetadata::vault_id),
                        field("vault_name", &VaultMetadata::vault_name),
                        field("capacity_bytes", &VaultMetadata::capacity_bytes),
                        field("next_offset", &VaultMetadata::next_offset),
                        field("files", &VaultMetadata::files));
}

constexpr auto json_record(json::Tag<VaultSelfSeal>) {
  using S = VaultSelfSeal;
  return json::describe(
      "VaultSelfSeal", field("type", &S::type), field("chain_id", &S::chain_id),
      field("vault_id", &S::vault_id), field("vault_name_hash", &S::vault_name_hash),
      field("vault_pubkey", &S::vault_pubkey), field("created_at", &S::created_at),
      field("format_version", &S::format_version), field("capacity_bytes", &S::capacity_bytes),
      field("challenge_table_hash", &S::challenge_table_hash),
      field("recovery_wrap_hash", &S::recovery_wrap_hash), field("header_hash", &S::header_hash),
      field("signature_b58", &S::signature_b58),
      field("self_dilithium_pubkey_hex", &S::self_dilithium_pubkey_hex).or_default(),
      field("self_dilithium_signature_hex", &S::self_dilithium_signature_hex).or_default(),
      field("sig_alg_id", &S::sig_alg_id).or_default(),
      field("sig_alg_version", &S::sig_alg_version).or_default(), field("algorithm", &S::algorithm),
      // The last member may be left out of the array form as well.
      field("seed_challenge_count", &S::seed_challenge_count).or_default());
}

constexpr auto json_record(json::Tag<VaultNodeReceipt>) {
  using R = VaultNodeReceipt;
  // A receipt without the Dilithium members or the algorithm id and version still reads, with
  // empty strings and version 0. Parsing therefore proves nothing about its signatures; that is
  // left to vault_verify_node_receipt_sig.
  return json::describe(
      "VaultNodeReceipt", field("type", &R::type), field("chain_id", &R::chain_id),
      field("vault_id", &R::vault_id), field("vault_pubkey", &R::vault_pubkey),
      field("header_hash", &R::header_hash), field("created_at", &R::created_at),
      field("issued_at", &R::issued_at), field("issuer_node_id", &R::issuer_node_id),
      field("issuer_pubkey", &R::issuer_pubkey),
      field("issuer_dilithium_pubkey_hex", &R::issuer_dilithium_pubkey_hex).or_default(),
      field("dilithium_signature_hex", &R::dilithium_signature_hex).or_default(),
      field("sig_alg_id", &R::sig_alg_id).or_default(),
      field("sig_alg_version", &R::sig_alg_version).or_default(),
      field("signature_b58", &R::signature_b58), field("algorithm", &R::algorithm));
}

constexpr auto json_record(json::Tag<VaultReceiptRequest>) {
  using Q = VaultReceiptRequest;
  // Nothing is optional here, unlike in the seal: a seal read without its Dilithium members yields
  // a request that carries them as empty strings.
  return json::describe(
      "VaultReceiptRequest", field("vault_id", &Q::vault_id),
      field("vault_pubkey", &Q::vault_pubkey), field("header_hash", &Q::header_hash),
      field("created_at", &Q::created_at), field("self_signature_b58", &Q::self_signature_b58),
      field("self_dilithium_pubkey_hex", &Q::self_dilithium_pubkey_hex),
      field("self_dilithium_signature_hex", &Q::self_dilithium_signature_hex),
      field("sig_alg_id", &Q::sig_alg_id), field("sig_alg_version", &Q::sig_alg_version));
}

constexpr auto json_record(json::Tag<VaultReceiptResponse>) {
  return json::describe("VaultReceiptResponse", field("ok", &VaultReceiptResponse::ok),
                        field("receipt", &VaultReceiptResponse::receipt));
}

constexpr auto json_record(json::Tag<VaultRecord>) {
  using V = VaultRecord;
  // A record without vault_type or size_gb reads as "" and 0. The registry is parsed as one list,
  // so a record that does not fit this table makes the whole file count as unreadable.
  return json::describe("VaultRecord", field("vault_id", &V::vault_id),
                        field("vault_name", &V::vault_name), field("label", &V::label),
                        field("vault_type", &V::vault_type).or_default(),
                        field("size_gb", &V::size_gb).or_default(), field("path", &V::path),
                        field("created_at", &V::created_at));
}

constexpr auto json_record(json::Tag<ConnectedVaultState>) {
  using C = ConnectedVaultState;
  return json::describe("ConnectedVaultState", field("path", &C::path),
                        field("vault_id", &C::vault_id), field("vault_name", &C::vault_name));
}

}  // namespace zub::local_vault
