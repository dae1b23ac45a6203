#pragma once
// Temp keys and the local bridge. A temp key ("zubs-transfer-" and the base58 text of 16 random
// bytes) is shown once and never stored: the outbox (bundles and offers) and the inbox (receive
// requests) name their files by the key's hash only.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "json/record.hpp"
#include "secure_transfer/bundle.hpp"

namespace zub::secure_transfer {

inline constexpr std::string_view kTransferTokenPrefix = "zubs-transfer-";
inline constexpr std::uint64_t kPayloadMinBytes = 1024;
inline constexpr std::uint64_t kPayloadMaxBytes = 2147483648ULL;

Result<std::string> new_transfer_token();
// "invalid transfer token prefix", "invalid transfer token length" (body of 16..64 bytes after
// every leading prefix), "invalid transfer token encoding" (not base58).
Status validate_transfer_token(std::string_view token);

fs::path bridge_outbox_dir();
fs::path bridge_inbox_dir();
// Entries whose extension is exactly "json"; 0 when the folder cannot be examined.
Result<std::uint64_t> count_json_files(const fs::path& dir);

struct TransferOffer {
  std::uint32_t schema = 1;
  std::string kind = "zub_transfer_offer";
  std::string key_hash;
  std::string sender_id = "local";
  TransferPayloadKind payload_kind = TransferPayloadKind::file;
  std::string file_name;
  std::uint64_t file_size = 0;
  std::string file_sha256;
  std::string source_path;
  std::string bundle_path;
  std::string cipher = std::string(kBundleCipher);
  std::uint64_t chunk_size = kBundleChunkSize;
  std::uint64_t expires_at = 0;
  bool burned = false;
  std::uint64_t created_at = 0;
};

struct TransferReceiveRequest {
  std::uint32_t schema = 1;
  std::string kind = "zub_transfer_receive_request";
  std::string token_hash;
  std::string out_dir;
  std::uint64_t created_at = 0;
  std::string status = "pending_peer_connection";
};

std::string transfer_offer_serialize(const TransferOffer& offer);

// The bridge subcommands; each gives the text to print (JSON documents end with a line feed).
Result<std::string> transfer_offer_list(bool json);
// Removes the offer record and its bundle; "no such offer" when the outbox holds neither.
Result<std::string> transfer_offer_cancel(std::string_view temp_key, bool json);
Result<std::string> secure_transfer_status(bool json);

}  // namespace zub::secure_transfer

template <>
struct zub::json::Record<zub::secure_transfer::TransferOffer> {
  using O = zub::secure_transfer::TransferOffer;
  static constexpr std::string_view name = "TransferOffer";
  static constexpr auto members = std::make_tuple(
      field("schema", &O::schema), field("kind", &O::kind), field("key_hash", &O::key_hash),
      field("sender_id", &O::sender_id), field("payload_kind", &O::payload_kind),
      field("file_name", &O::file_name), field("file_size", &O::file_size),
      field("file_sha256", &O::file_sha256), field("source_path", &O::source_path),
      field("bundle_path", &O::bundle_path), field("cipher", &O::cipher),
      field("chunk_size", &O::chunk_size), field("expires_at", &O::expires_at),
      field("burned", &O::burned), field("created_at", &O::created_at));
};

template <>
struct zub::json::Record<zub::secure_transfer::TransferReceiveRequest> {
  using R = zub::secure_transfer::TransferReceiveRequest;
  static constexpr std::string_view name = "TransferReceiveRequest";
  static constexpr auto members = std::make_tuple(
      field("schema", &R::schema), field("kind", &R::kind), field("token_hash", &R::token_hash),
      field("out_dir", &R::out_dir), field("created_at", &R::created_at), field("status", &R::status));
};
