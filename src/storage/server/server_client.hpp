#pragma once
// The storage server named by the cloud settings: it stores opaque blobs under content ids (cids)
// and answers in small JSON records. Every call appends its path to the base URL exactly as
// stored (a trailing "/" gives "//upload"), goes through the URL policy and carries "X-Token",
// also when the token is empty. Replies are read whatever their HTTP status: a server that answers
// an error status with one of these records is understood through the record.
//
// A cid goes into the path as one percent-encoded segment, so a cid holding "/", "?" or "#" can
// never name another endpoint; "." and ".." are refused before anything is sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/record.hpp"
#include "secure_http/body.hpp"
#include "secure_http/client.hpp"

namespace zub::storage {

inline constexpr std::string_view kStorageBoundary = "----ZUBUploadBoundary";
inline constexpr std::uint64_t kStorageReplyLimit = secure_http::kApiReplyLimit;   // 2 MiB
inline constexpr std::uint64_t kStorageBlobLimit = secure_http::kDownloadLimit;    // 64 MiB

struct QuotaResponse {
  bool ok = false;
  double used_gb = 0;
  double quota_gb = 0;
  std::uint64_t free_bytes = 0;
  std::uint64_t files_count = 0;
};

struct FileRecord {
  std::string cid;
  std::string name;
  std::uint64_t size_bytes = 0;
  std::string uploaded_at;
};

struct ListResponse {
  bool ok = false;
  std::vector<FileRecord> files;
};

struct UploadResponse {
  bool ok = false;
  std::optional<std::string> error;
  std::optional<bool> deduplicated;
  std::optional<std::string> cid;
  std::optional<std::string> name;
  std::optional<std::uint64_t> size;
};

struct DeleteResponse {
  bool ok = false;
  std::optional<std::string> error;
};

// The multipart body of an upload: one part "file" with the given file name (inserted as it is;
// callers pass a name that passed check_output_filename), no line end after the closing
// delimiter. n file bytes and an m-byte name give n + m + 152 bytes.
Bytes storage_multipart_body(std::string_view file_name, ByteView bytes);

// "{base}/file/{cid}" with the cid as one percent-encoded path segment. Errors: "empty cid",
// "cid: a dot segment cannot name a file".
Result<std::string> storage_file_url(std::string_view base, std::string_view cid);

// Sends one request with "X-Token" (and the body, when given). Failures are the policy's or the
// client's own errors; nothing is read.
Result<secure_http::Response> storage_server_send(const secure_http::Client& client,
                                                  std::string_view method, std::string url,
                                                  std::string_view token,
                                                  std::optional<Bytes> multipart_body = std::nullopt);

// POST {base}/upload with the multipart body, then the reply read as UploadResponse (2 MiB cap).
Result<UploadResponse> storage_server_upload_multipart(const secure_http::Client& client,
                                                       std::string_view base,
                                                       std::string_view token,
                                                       std::string_view file_name, ByteView bytes);

}  // namespace zub::storage

template <>
struct zub::json::Record<zub::storage::QuotaResponse> {
  using R = zub::storage::QuotaResponse;
  static constexpr std::string_view name = "QuotaResponse";
  static constexpr auto members =
      std::make_tuple(field("ok", &R::ok), field("used_gb", &R::used_gb),
                      field("quota_gb", &R::quota_gb), field("free_bytes", &R::free_bytes),
                      field("files_count", &R::files_count));
};
template <>
struct zub::json::Record<zub::storage::FileRecord> {
  using R = zub::storage::FileRecord;
  static constexpr std::string_view name = "FileRecord";
  static constexpr auto members =
      std::make_tuple(field("cid", &R::cid), field("name", &R::name),
                      field("size_bytes", &R::size_bytes), field("uploaded_at", &R::uploaded_at));
};
template <>
struct zub::json::Record<zub::storage::ListResponse> {
  using R = zub::storage::ListResponse;
  static constexpr std::string_view name = "ListResponse";
  static constexpr auto members = std::make_tuple(field("ok", &R::ok), field("files", &R::files));
};
template <>
struct zub::json::Record<zub::storage::UploadResponse> {
  using R = zub::storage::UploadResponse;
  static constexpr std::string_view name = "UploadResponse";
  static constexpr auto members = std::make_tuple(
      field("ok", &R::ok), field("error", &R::error), field("deduplicated", &R::deduplicated),
      field("cid", &R::cid), field("name", &R::name), field("size", &R::size));
};
template <>
struct zub::json::Record<zub::storage::DeleteResponse> {
  using R = zub::storage::DeleteResponse;
  static constexpr std::string_view name = "DeleteResponse";
  static constexpr auto members = std::make_tuple(field("ok", &R::ok), field("error", &R::error));
};
