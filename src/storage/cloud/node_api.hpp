#pragma once
// The storage API of the local ZUB node: its base URL, the records that travel both ways, the
// multipart layout of the object upload and the reply rule shared by the JSON endpoints.
//   POST {base}/storage/upload                  multipart owner, days, file -> {file_id}
//   POST {base}/storage/uploads                 CloudUploadManifest -> {ok, manifest}
//   GET  {base}/storage/uploads                 -> {ok, uploads}
//   GET  {base}/storage/upload/{id}/manifest    -> {ok, manifest}
//   GET  {base}/storage/upload/{id}/liveness    -> {ok, liveness}
//   GET  {base}/storage/download/{file id}      -> the raw object
//   GET  {base}/storage/capacity                -> {ok, capacity}

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/peer_text.hpp"
#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/record.hpp"
#include "secure_http/client.hpp"
#include "secure_http/refusal.hpp"
#include "storage/cloud/owner.hpp"

namespace zub::storage {

inline constexpr std::string_view kDefaultNodeUrl = "http://127.0.0.1:9091";
inline constexpr std::uint64_t kNodeReplyLimit = 2097152;
inline constexpr std::uint64_t kNodeObjectLimit = 67108864;

struct CloudUploadFileEntry {
  std::string name;
  std::uint64_t size = 0;
  std::string hash_blake3;
};

// The ids, owner and statuses a node sends back are its texts (codec::PeerText): kept as received,
// printed only through the peer rule.
struct CloudUploadManifest {
  codec::PeerText upload_id;
  codec::PeerText owner;
  std::vector<CloudUploadFileEntry> files;
  std::uint64_t archive_size = 0;
  std::uint64_t created_at = 0;
  std::optional<std::uint64_t> expires_at;
  std::vector<codec::PeerText> storage_file_ids;
  std::string content_hash_blake3;
  std::string key_wrap_scheme;
  std::optional<std::string> wrapped_master_key;
  std::string manifest_sig;
};

struct CloudCapacity {
  std::uint64_t total_committed_gb = 0;
  std::uint64_t proven_used_gb = 0;
  std::uint64_t available_gb_approx = 0;
  std::uint64_t active_storage_nodes = 0;
};

struct CloudUploadLiveness {
  codec::PeerText upload_id;
  bool alive = false;
  codec::PeerText status;
  std::uint64_t shards_available = 0;
  std::uint64_t shards_total = 0;
  std::uint64_t required_shards = 0;
  std::uint64_t files = 0;
};

struct NodeStorageUploadResp {
  codec::PeerText file_id;
};
struct CloudUploadManifestResp {
  bool ok = false;
  CloudUploadManifest manifest;
};
struct CloudUploadsResp {
  bool ok = false;
  std::vector<CloudUploadManifest> uploads;
};
struct CloudCapacityResp {
  bool ok = false;
  CloudCapacity capacity;
};
struct CloudUploadLivenessResp {
  bool ok = false;
  CloudUploadLiveness liveness;
};

constexpr auto json_record(json::Tag<CloudUploadFileEntry>) {
  using R = CloudUploadFileEntry;
  return json::describe("CloudUploadFileEntry", json::field("name", &R::name), json::field("size", &R::size),
                        json::field("hash_blake3", &R::hash_blake3));
}
constexpr auto json_record(json::Tag<CloudUploadManifest>) {
  using R = CloudUploadManifest;
  return json::describe(
      "CloudUploadManifest", json::field("upload_id", &R::upload_id), json::field("owner", &R::owner),
      json::field("files", &R::files), json::field("archive_size", &R::archive_size),
      json::field("created_at", &R::created_at), json::field("expires_at", &R::expires_at),
      json::field("storage_file_ids", &R::storage_file_ids),
      json::field("content_hash_blake3", &R::content_hash_blake3),
      json::field("key_wrap_scheme", &R::key_wrap_scheme),
      json::field("wrapped_master_key", &R::wrapped_master_key), json::field("manifest_sig", &R::manifest_sig));
}
constexpr auto json_record(json::Tag<CloudCapacity>) {
  using R = CloudCapacity;
  return json::describe("CloudCapacity", json::field("total_committed_gb", &R::total_committed_gb),
                        json::field("proven_used_gb", &R::proven_used_gb),
                        json::field("available_gb_approx", &R::available_gb_approx),
                        json::field("active_storage_nodes", &R::active_storage_nodes));
}
constexpr auto json_record(json::Tag<CloudUploadLiveness>) {
  using R = CloudUploadLiveness;
  return json::describe("CloudUploadLiveness", json::field("upload_id", &R::upload_id),
                        json::field("alive", &R::alive), json::field("status", &R::status),
                        json::field("shards_available", &R::shards_available),
                        json::field("shards_total", &R::shards_total),
                        json::field("required_shards", &R::required_shards), json::field("files", &R::files));
}
constexpr auto json_record(json::Tag<NodeStorageUploadResp>) {
  return json::describe("NodeStorageUploadResp", json::field("file_id", &NodeStorageUploadResp::file_id));
}
constexpr auto json_record(json::Tag<CloudUploadManifestResp>) {
  using R = CloudUploadManifestResp;
  return json::describe("CloudUploadManifestResp", json::field("ok", &R::ok), json::field("manifest", &R::manifest));
}
constexpr auto json_record(json::Tag<CloudUploadsResp>) {
  using R = CloudUploadsResp;
  return json::describe("CloudUploadsResp", json::field("ok", &R::ok), json::field("uploads", &R::uploads));
}
constexpr auto json_record(json::Tag<CloudCapacityResp>) {
  using R = CloudCapacityResp;
  return json::describe("CloudCapacityResp", json::field("ok", &R::ok), json::field("capacity", &R::capacity));
}
constexpr auto json_record(json::Tag<CloudUploadLivenessResp>) {
  using R = CloudUploadLivenessResp;
  return json::describe("CloudUploadLivenessResp", json::field("ok", &R::ok), json::field("liveness", &R::liveness));
}

// ZUB_NODE_URL (else the default), trimmed, trailing "/" removed. A ZUB_NODE_URL that is empty
// or that the network policy refuses is an error naming it (secure_http::check_given_url).
Result<std::string> storage_node_url();
// An id as one URL path segment: percent-encoded, so "/", "?", "#" or ".." cannot change the path.
std::string storage_path_segment(std::string_view id);

// The multipart body of the object upload: the owner and days parts and the file part's head,
// then the object's bytes, then the closing delimiter (nothing after its "--").
std::string storage_multipart_head(std::string_view boundary, std::string_view owner, std::uint32_t days,
                                   std::string_view file_name);
std::string storage_multipart_tail(std::string_view boundary);
// The whole body in one buffer.
Bytes storage_multipart_body(std::string_view boundary, std::string_view owner, std::uint32_t days,
                             std::string_view file_name, ByteView object);

// A reply of a JSON endpoint: the body of a 2xx reply (at most 2 MiB), or
// "node request failed: {status}; body: {text}".
Result<Bytes> storage_read_reply_body(secure_http::Response& response);
// Its value as record T; a reply that says no ("ok" false) is the failure "node storage request
// was refused: {the node's words}" (secure_http/refusal.hpp).

template <class T>
Result<T> storage_read_json_response(secure_http::Response& response) {
  const Bytes body = ZUB_TRY(storage_read_reply_body(response));
  ZUB_TRY(secure_http::body_refused_if_no(as_text(body), "node storage request"));
  return secure_http::json_of_body<T>(as_text(body));
}

// One request to the node: a client with `timeout`, the URL policy, the headers and body given.
// With `body_sent`, it tells afterwards whether the whole body went out (report_body_sent);
// `before_sending` runs once the connection stands, before any byte goes out (before_sending);
// false from it stops the request unsent.
Result<secure_http::Response> storage_send(std::string_view method, const std::string& url,
                                           const HeaderList& headers, std::optional<Bytes> body,
                                           std::chrono::milliseconds timeout, bool* body_sent = nullptr,
                                           std::function<bool()> before_sending = {});

template <class T>
Result<T> storage_get_json(const std::string& url, const HeaderList& headers = {},
                           std::chrono::milliseconds timeout = secure_http::kDefaultTimeout) {
  secure_http::Response response = ZUB_TRY(storage_send("GET", url, headers, std::nullopt, timeout));
  return storage_read_json_response<T>(response);
}

}  // namespace zub::storage
