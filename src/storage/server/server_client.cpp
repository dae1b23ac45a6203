/*
 * Builds the requests for the storage server and sends them through one function, which puts the
 * URL through the policy and then attaches the token. An upload assembles its multipart body in
 * memory, sends it and reads the reply as a JSON record under a size cap. The first step that
 * fails ends the call with its error.
 */
#include "storage/server/server_client.hpp"

#include "codec/percent.hpp"

namespace zub::storage {

Bytes storage_multipart_body(std::string_view file_name, ByteView bytes) {
  constexpr std::string_view kDisposition = "Content-Disposition: form-data; name=\"file\"; filename=\"";
  constexpr std::string_view kType = "Content-Type: application/octet-stream\r\n\r\n";
  Bytes body;
  // 152 is the fixed text: 25 bytes for the opening delimiter line, 55 up to the file name, 3
  // after it, 42 for the type and blank line, 27 for the closing delimiter. A longer boundary or
  // header changes the sum.
  body.reserve(bytes.size() + file_name.size() + 152);
  auto put = [&](std::string_view text) { body.insert(body.end(), text.begin(), text.end()); };
  put("--");
  put(kStorageBoundary);
  put("\r\n");
  put(kDisposition);
  put(file_name);
  put("\"\r\n");
  put(kType);
  body.insert(body.end(), bytes.begin(), bytes.end());
  // In multipart syntax this line end belongs to the delimiter, so the file's own bytes arrive
  // unchanged.
  put("\r\n--");
  put(kStorageBoundary);
  put("--");
  return body;
}

Result<std::string> storage_file_url(std::string_view base, std::string_view cid) {
  if (cid.empty()) return fail("empty cid");
  // Percent-encoding leaves dots as they are, and URL parsing would resolve such a segment away,
  // so the path would no longer name a file.
  if (cid == "." || cid == "..") return fail("cid: a dot segment cannot name a file");
  return std::string(base) + "/file/" + codec::percent_encode(cid, codec::PercentEncodeSet::component);
}

Result<secure_http::Response> storage_server_send(const secure_http::Client& client,
                                                  std::string_view method, std::string url,
                                                  std::string_view token,
                                                  std::optional<Bytes> multipart_body) {
  auto request = ZUB_TRY(secure_http::policy_request(client, method, url));
  auto builder = std::move(request).header("X-Token", token);
  if (multipart_body) {
    // The boundary announced here must be the one the body was built with, hence the shared
    // constant.
    return std::move(builder)
        .header("Content-Type", fmt::format("multipart/form-data; boundary={}", kStorageBoundary))
        .body(std::move(*multipart_body))
        .send();
  }
  return std::move(builder).send();
}

Result<UploadResponse> storage_server_upload_multipart(const secure_http::Client& client,
                                                       std::string_view base,
                                                       std::string_view token,
                                                       std::string_view file_name, ByteView bytes) {
  auto response = ZUB_TRY(storage_server_send(client, "POST", std::string(base) + "/upload", token,
                                              storage_multipart_body(file_name, bytes)));
  return secure_http::read_json_body<UploadResponse>(response, kStorageReplyLimit);
}

}  // namespace zub::storage
