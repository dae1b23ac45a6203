#pragma once
// Node receipts: the node's countersignature of a vault's self seal, kept in the container header
// beside the seal; the check every open runs on it, the issuers trusted on first use, and the
// request that asks the node for one and stores it.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "local_vault/container.hpp"
#include "local_vault/records.hpp"

namespace zub::local_vault {

namespace fs = std::filesystem;

enum class VaultReceiptStatus { unattested, verified, issuer_unknown, invalid, unsupported };
// "UNATTESTED", "VERIFIED", "ISSUER_UNKNOWN", "INVALID" (empty for unsupported).
std::string_view receipt_status_name(VaultReceiptStatus status);

struct TrustedVaultIssuer {
  std::string issuer_node_id;
  std::string issuer_pubkey;
  std::string base_url;
  std::string seen_at;
};

constexpr auto json_record(json::Tag<TrustedVaultIssuer>) {
  using T = TrustedVaultIssuer;
  return json::describe("TrustedVaultIssuer", json::field("issuer_node_id", &T::issuer_node_id),
                        json::field("issuer_pubkey", &T::issuer_pubkey),
                        json::field("base_url", &T::base_url), json::field("seen_at", &T::seen_at));
}

// trusted_vault_issuers.json in the vault state folder; missing or unreadable gives an empty list.
// Saving over a list that exists but cannot be read sets that file aside first (set_aside.hpp).
std::vector<TrustedVaultIssuer> trusted_issuers_load();
Status trusted_issuers_save(const VaultNodeReceipt& receipt, std::string_view base_url);
bool is_trusted_issuer(std::string_view issuer_pubkey);

std::string receipt_node_signing_text(const VaultNodeReceipt& receipt);
VaultReceiptStatus vault_verify_node_receipt_sig(const VaultHeader& header,
                                                 const VaultNodeReceipt& receipt);
// The seal check, then a stored receipt must not be invalid.
Status vault_check_attestations(const VaultHeader& header);

// ZUB_NODE_URL, else ZUB_API_BASE, else the built-in public API base; trailing "/" removed. A
// variable's value is checked as the server's URL (secure_http::given_base_url).
Result<std::string> vault_api_base();

// The pending anchor of the container a change leads to (the header it will have, its SHA-256),
// as the bytes of its file; empty when none can be signed.
using PendingAnchorSigner =
    std::function<std::string(const VaultHeader& next, std::string_view vault_sha256)>;

// Asks the node for a receipt of the container's seal and stores it in the header (through the
// header journal, which carries the pending anchor `signer` gives for the new container, so that
// the file and its anchor change together). Verified when attached or already held; unsupported
// below version 6.
Result<VaultReceiptStatus> vault_request_node_receipt(const fs::path& path,
                                                      const PendingAnchorSigner& signer = {});

}  // namespace zub::local_vault
