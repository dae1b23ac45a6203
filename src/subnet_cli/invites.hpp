#pragma once
// `zub_cli subnet invite create|list|revoke`: subnet invites signed locally with the operator's
// Ed25519 key and kept in the invites file (ZUB_CLI_SUBNET_INVITES_FILE, else
// subnet_invites.json in the data folder). Nothing is sent to a server.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "json/record.hpp"
#include "subnet_cli/subnet_command.hpp"

namespace zub::subnet_cli {

struct LocalInvite {
  std::string invite_id;  // "inv-" + base58 of the first 8 of the nonce's 24 bytes
  std::string subnet_id;
  std::string issuer_node_id;
  std::string issuer_zub_address;
  std::string role;                 // "member"
  std::vector<std::string> scopes;  // "subnet:read", "subnet:message"
  std::uint32_t limit = 1;
  std::uint32_t used = 0;
  std::uint64_t created_at = 0;
  std::uint64_t expires_at = 0;
  std::string nonce;  // base58 of 24 random bytes
  std::string issuer_pubkey_b58;
  std::string issuer_signature_b58;
  bool revoked = false;
};

struct InviteStore {
  std::vector<LocalInvite> invites;
};

inline constexpr std::uint64_t kInviteStoreCap = 1024 * 1024;

std::filesystem::path invite_store_path();
// A missing file gives an empty store.
Result<InviteStore> invite_store_load();
Status invite_store_save(const InviteStore& store);

// The compact text the issuer signs: the invite's members without used, revoked and the issuer
// key and signature, plus "version": 1, in ascending key order.
std::string invite_signing_payload(const LocalInvite& invite);

// Checks the values, signs with the operator key and returns the invite (the file is untouched).
Result<LocalInvite> subnet_invite_create(std::string_view subnet_id,
                                         std::string_view issuer_node_id,
                                         std::string_view issuer_zub_address, std::uint32_t limit,
                                         std::uint64_t ttl_secs);

// The words after "invite" (none means list), the result to `output`; a created invite is handed
// out, so that one saved but not shown is named.
Status subnet_invite_command(const std::vector<std::string>& words, const SubnetOutput& output);

}  // namespace zub::subnet_cli

template <>
struct zub::json::Record<zub::subnet_cli::LocalInvite> {
  using I = zub::subnet_cli::LocalInvite;
  static constexpr std::string_view name = "LocalInvite";
  static constexpr auto members = std::make_tuple(
      field("invite_id", &I::invite_id), field("subnet_id", &I::subnet_id),
      field("issuer_node_id", &I::issuer_node_id),
      field("issuer_zub_address", &I::issuer_zub_address), field("role", &I::role),
      field("scopes", &I::scopes), field("limit", &I::limit), field("used", &I::used),
      field("created_at", &I::created_at), field("expires_at", &I::expires_at),
      field("nonce", &I::nonce), field("issuer_pubkey_b58", &I::issuer_pubkey_b58),
      field("issuer_signature_b58", &I::issuer_signature_b58), field("revoked", &I::revoked));
};

template <>
struct zub::json::Record<zub::subnet_cli::InviteStore> {
  using S = zub::subnet_cli::InviteStore;
  static constexpr std::string_view name = "InviteStore";
  static constexpr auto members = std::make_tuple(field("invites", &S::invites));
};
