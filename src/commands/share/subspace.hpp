#pragma once
// The client of the node's subspace service: the base URL of a share command, the request and
// reply records, and the eight calls. Every call goes through one policy HTTP client; the token,
// the receiver address and the chunk hash are percent-encoded into the path or query, so a text
// from an invite or the command line can never change the shape of the URL.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/record.hpp"
#include "secure_http/client.hpp"
#include "commands/share/chunks.hpp"
#include "commands/share/key_wrap.hpp"

namespace zub::share {

inline constexpr std::uint64_t kSubspaceReplyLimit = 2097152;

struct ShareChunkUploadRequest {
  std::string share_id;
  std::string chunk_hash_blake3;
  std::string data_b64;
};

struct ShareCreateRequest {
  std::string token;
  std::uint64_t ttl_secs = 0;
  std::string share_id;
  std::string sender_zub_address;
  std::string sender_qip_pubkey_b58;
  std::string receipt_id;
  std::uint64_t total_size = 0;
  std::vector<FilePreview> files_preview;
  std::string ciphertext_root_blake3;
  std::optional<nlohmann::json> transport_manifest;
  std::optional<std::string> preview_mode;
  std::string identity_binding;
  std::string manifest_signature;
};

struct ShareAccessRequest {
  std::string version;
  std::string share_id;
  std::string token;
  std::string receiver_zub_address;
  std::string receiver_ephemeral_pubkey_b58;
  std::uint64_t requested_at = 0;
  std::uint64_t expires_at = 0;
  std::string request_signer_pubkey_b58;
  std::string request_signature;
  std::string request_dilithium_pubkey_hex;
  std::string request_dilithium_signature_hex;
};

struct ShareChunkUploadResp {
  bool ok = false;
  std::string chunk_hash_blake3;
  std::string file_id;
  std::string storage_ref;
  std::string download_url;
  std::uint64_t size_bytes = 0;
};

struct CreateSubspaceResponse {
  bool ok = false;
  std::string token;
  std::string url;
  nlohmann::json manifest;
};

struct ManifestResponse {
  bool ok = false;
  nlohmann::json manifest;
};

struct KeyPackageResponse {
  bool ok = false;
  KeyPackage key_package;
};

// `--node` (validated server URL), else the server in use; never ends in "/".
Result<std::string> share_node_base_url(const std::vector<std::string>& words);

// How the manifest call treats status 410.
enum class GoneStatus { expired, plain };

class SubspaceClient {
 public:
  // A policy HTTP client for calls to `base`.
  static Result<SubspaceClient> open(std::string base);

  // Uploads one chunk and checks the reply confirms it ("share chunk upload response mismatch").
  Result<ShareChunkUploadResp> upload_chunk(const ShareChunkUploadRequest& request,
                                            std::uint64_t size);
  // `before_sending` runs once the connection stands, before the first byte of the request
  // leaves, and may stop it there (RequestBuilder::before_sending). When the call fails,
  // `*may_hold` says whether the service may hold the share all the same: the request went out
  // whole and neither a 4xx nor a refusal ("ok" false) said the service did not take it (the
  // answer lost or timed out, a 5xx from whatever stands in front of the service, a reply that
  // does not read). Every call fails on a refusal, in the service's words (secure_http/refusal.hpp).
  Result<CreateSubspaceResponse> create(const ShareCreateRequest& request, std::function<bool()> before_sending,
                                        bool* may_hold);
  Result<ManifestResponse> manifest(std::string_view token, GoneStatus gone);
  Result<nlohmann::json> request_access(std::string_view token, const ShareAccessRequest& request);
  // None when the node answers 404 (no grant yet); 410: "share expired or revoked".
  Result<std::optional<KeyPackageResponse>> key_package(std::string_view token,
                                                        std::string_view receiver);
  Result<Bytes> chunk(std::string_view hash);
  Result<nlohmann::json> grant(std::string_view token, const KeyPackage& package);
  // None when the service answers 404: it holds no share of that token.
  Result<std::optional<nlohmann::json>> revoke(std::string_view token);

  const std::string& base() const { return base_; }

 private:
  SubspaceClient(std::string base, secure_http::Client client)
      : base_(std::move(base)), client_(std::move(client)) {}
  Result<std::string> path_url(std::string_view prefix, std::string_view segment,
                       std::string_view suffix) const;
  Result<secure_http::Response> send(std::string_view method, const std::string& url,
                                     std::optional<std::string> json_body, std::function<bool()> before_sending = {},
                                     bool* body_sent = nullptr);
  std::string base_;
  secure_http::Client client_;
};

}  // namespace zub::share

template <>
struct zub::json::Record<zub::share::ShareChunkUploadRequest> {
  using R = zub::share::ShareChunkUploadRequest;
  static constexpr std::string_view name = "ShareChunkUploadRequest";
  static constexpr auto members =
      std::make_tuple(field("share_id", &R::share_id),
                      field("chunk_hash_blake3", &R::chunk_hash_blake3), field("data_b64", &R::data_b64));
};

template <>
struct zub::json::Record<zub::share::ShareCreateRequest> {
  using R = zub::share::ShareCreateRequest;
  static constexpr std::string_view name = "ShareCreateRequest";
  static constexpr auto members = std::make_tuple(
      field("token", &R::token), field("ttl_secs", &R::ttl_secs), field("share_id", &R::share_id),
      field("sender_zub_address", &R::sender_zub_address),
      field("sender_qip_pubkey_b58", &R::sender_qip_pubkey_b58),
      field("receipt_id", &R::receipt_id), field("total_size", &R::total_size),
      field("files_preview", &R::files_preview),
      field("ciphertext_root_blake3", &R::ciphertext_root_blake3),
      field("transport_manifest", &R::transport_manifest),
      field("preview_mode", &R::preview_mode), field("identity_binding", &R::identity_binding),
      field("manifest_signature", &R::manifest_signature));
};

template <>
struct zub::json::Record<zub::share::ShareAccessRequest> {
  using R = zub::share::ShareAccessRequest;
  static constexpr std::string_view name = "ShareAccessRequest";
  static constexpr auto members = std::make_tuple(
      field("version", &R::version), field("share_id", &R::share_id), field("token", &R::token),
      field("receiver_zub_address", &R::receiver_zub_address),
      field("receiver_ephemeral_pubkey_b58", &R::receiver_ephemeral_pubkey_b58),
      field("requested_at", &R::requested_at), field("expires_at", &R::expires_at),
      field("request_signer_pubkey_b58", &R::request_signer_pubkey_b58),
      field("request_signature", &R::request_signature),
      field("request_dilithium_pubkey_hex", &R::request_dilithium_pubkey_hex),
      field("request_dilithium_signature_hex", &R::request_dilithium_signature_hex));
};

template <>
struct zub::json::Record<zub::share::ShareChunkUploadResp> {
  using R = zub::share::ShareChunkUploadResp;
  static constexpr std::string_view name = "ShareChunkUploadResp";
  static constexpr auto members = std::make_tuple(
      field("ok", &R::ok), field("chunk_hash_blake3", &R::chunk_hash_blake3),
      field("file_id", &R::file_id), field("storage_ref", &R::storage_ref),
      field("download_url", &R::download_url), field("size_bytes", &R::size_bytes));
};

template <>
struct zub::json::Record<zub::share::CreateSubspaceResponse> {
  using R = zub::share::CreateSubspaceResponse;
  static constexpr std::string_view name = "CreateSubspaceResponse";
  static constexpr auto members = std::make_tuple(field("ok", &R::ok), field("token", &R::token),
                                                  field("url", &R::url), field("manifest", &R::manifest));
};

template <>
struct zub::json::Record<zub::share::ManifestResponse> {
  using R = zub::share::ManifestResponse;
  static constexpr std::string_view name = "ManifestResponse";
  static constexpr auto members =
      std::make_tuple(field("ok", &R::ok), field("manifest", &R::manifest));
};

template <>
struct zub::json::Record<zub::share::KeyPackageResponse> {
  using R = zub::share::KeyPackageResponse;
  static constexpr std::string_view name = "KeyPackageResponse";
  static constexpr auto members =
      std::make_tuple(field("ok", &R::ok), field("key_package", &R::key_package));
};
