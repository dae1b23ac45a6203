/*
 * Speaks to the node's subspace service over HTTP, turning request records into JSON posts and
 * replies into typed records or plain JSON. A call builds its URL from the base, with path_url
 * encoding any token or hash, passes it to send, judges the status and only then reads the body
 * under a size limit. Some statuses have a meaning of their own and are tested before the general
 * 4xx and 5xx check. The create call also reports whether a failed attempt may have left a share
 * on the service.
 */
#include "commands/share/subspace.hpp"

#include "codec/percent.hpp"
#include "codec/option_words.hpp"
#include "codec/text.hpp"
#include "secure_http/body.hpp"
#include "secure_http/refusal.hpp"
#include "secure_http/status.hpp"
#include "server/aliases.hpp"

namespace zub::share {

namespace subspace_detail {

// One path segment or query value, percent-encoded.
std::string encode_component(std::string_view text) {
  // The component set also covers the characters that divide a URL, so "a/b?c" becomes "a%2Fb%3Fc"
  // and stays one segment.
  return codec::percent_encode(text, codec::PercentEncodeSet::component);
}

// A path segment "." or ".." (also written "%2e") is folded away by the URL parser and would
// change the path, so such a token never reaches a request.
Status check_segment(std::string_view segment) {
  // Encoding leaves dots as they are, so these two must be refused. A segment typed as "%2e" needs
  // no test: its percent sign is encoded, giving "%252e", which is no dot segment.
  if (segment == "." || segment == "..")
    return fail("share token {} refused: a dot segment cannot name a share", codec::quoted(segment));
  return {};
}

Error status_error(const secure_http::Response& response) {
  return Error(secure_http::status_error_text(response.status(), response.url()));
}

// Both ends are included. Statuses below 400 go on to the reply reader.
bool is_error_status(int status) { return status >= 400 && status <= 599; }

}  // namespace subspace_detail

// The active server is looked up only when `--node` is absent. The paths added later begin with
// "/", so the trailing slashes are cut here to avoid "//subspace"; the loop removes several of
// them, not just one.
Result<std::string> share_node_base_url(const std::vector<std::string>& words) {
  std::string base;
  if (auto node = cli::arg_option_value(words, "--node"))
    base = ZUB_TRY(server::validate_server_url("--node", *node));
  else
    base = ZUB_TRY(server::active_server()).url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// The constructor is private, so an instance made here already has its policy client. `base` is
// used as given and should come from share_node_base_url.
Result<SubspaceClient> SubspaceClient::open(std::string base) {
  secure_http::Client client = ZUB_TRY(secure_http::policy_http_client());
  return SubspaceClient(std::move(base), std::move(client));
}

// Only `segment` is checked and encoded; `prefix` and `suffix` go in literally and must be fixed
// text. With "/subspace/", "a b" and "/manifest" the base is followed by
// "/subspace/a%20b/manifest".
Result<std::string> SubspaceClient::path_url(std::string_view prefix, std::string_view segment,
                                             std::string_view suffix) const {
  ZUB_TRY(subspace_detail::check_segment(segment));
  return base_ + std::string(prefix) + subspace_detail::encode_component(segment) +
         std::string(suffix);
}

// The shared way out for all calls. A null `json_body` sends the request without one, as the GETs
// and revoke do. `body_sent` must stay valid until this returns; an error status is still a
// response here and is judged by the caller.
Result<secure_http::Response> SubspaceClient::send(std::string_view method, const std::string& url,
                                                   std::optional<std::string> json_body,
                                                   std::function<bool()> before_sending, bool* body_sent) {
  auto request = ZUB_TRY(secure_http::policy_request(client_, method, url));
  if (before_sending) std::move(request).before_sending(std::move(before_sending));
  if (body_sent) std::move(request).report_body_sent(body_sent);
  if (json_body) return std::move(request).json_text(std::move(*json_body)).send();
  return std::move(request).send();
}

// `size` is the caller's own count for the chunk and is compared with the reply; it is not worked
// out from the base64 text.
Result<ShareChunkUploadResp> SubspaceClient::upload_chunk(const ShareChunkUploadRequest& request,
                                                          std::uint64_t size) {
  auto response =
      ZUB_TRY(send("POST", base_ + "/subspace/chunk/upload", json::write_compact(request)));
  if (subspace_detail::is_error_status(response.status()))
    return fail(subspace_detail::status_error(response));
  auto reply = ZUB_TRY(
      secure_http::read_json_reply<ShareChunkUploadResp>(response, kSubspaceReplyLimit, "share chunk upload"));
  // The upload counts only if the node repeats the same hash and size and names both a file id and
  // a download URL. `storage_ref` is not required.
  if (!reply.ok || reply.chunk_hash_blake3 != request.chunk_hash_blake3 ||
      reply.size_bytes != size || reply.file_id.empty() || reply.download_url.empty())
    return fail("share chunk upload response mismatch");
  return reply;
}

// `may_hold` is written at once and must not be null. It is settled before each return, so the
// caller can read it after any failure.
Result<CreateSubspaceResponse> SubspaceClient::create(const ShareCreateRequest& request,
                                                      std::function<bool()> before_sending, bool* may_hold) {
  // Stays false when the connection fails or `before_sending` stops the call, and then the service
  // cannot hold the share.
  bool body_sent = false;
  *may_hold = false;
  // No ZUB_TRY here: a lost answer must still pass through the `*may_hold` line below. Once the
  // body is out, a timeout or a 503 gives true and a 409 gives false.
  auto response = send("POST", base_ + "/subspace/create", json::write_compact(request), std::move(before_sending),
                       &body_sent);
  // A 4xx is the service saying it did not take the share. Anything else after the whole request
  // went out says nothing of what it holds: a 5xx may come from a proxy in front of it.
  const bool refused = response && response->status() >= 400 && response->status() <= 499;
  *may_hold = body_sent && !refused;
  if (!response) return std::unexpected(std::move(response).error());
  if (subspace_detail::is_error_status(response->status()))
    return fail(subspace_detail::status_error(*response));
  // A refusal is the service saying it did not take the share, as a 4xx is.
  bool said_no = false;
  auto reply =
      secure_http::read_json_reply<CreateSubspaceResponse>(*response, kSubspaceReplyLimit, "share create", &said_no);
  // A reply that merely fails to read leaves the flag true, since the share may have been stored.
  if (said_no) *may_hold = false;
  return reply;
}

Result<ManifestResponse> SubspaceClient::manifest(std::string_view token, GoneStatus gone) {
  auto response = ZUB_TRY(send("GET", ZUB_TRY(path_url("/subspace/", token, "/manifest")), std::nullopt));
  // With GoneStatus::plain a 410 falls through to the general status error below.
  if (gone == GoneStatus::expired && response.status() == 410)
    return fail("share expired or revoked");
  if (subspace_detail::is_error_status(response.status()))
    return fail(subspace_detail::status_error(response));
  return secure_http::read_json_reply<ManifestResponse>(response, kSubspaceReplyLimit, "share manifest");
}

// The token is given twice, in the path and inside `request`; the two are not compared here, so
// the caller must keep them the same.
Result<nlohmann::json> SubspaceClient::request_access(std::string_view token,
                                                      const ShareAccessRequest& request) {
  auto response = ZUB_TRY(
      send("POST", ZUB_TRY(path_url("/subspace/", token, "/request")), json::write_compact(request)));
  if (subspace_detail::is_error_status(response.status()))
    return fail(subspace_detail::status_error(response));
  return secure_http::read_json_reply<nlohmann::json>(response, kSubspaceReplyLimit, "share access request");
}

Result<std::optional<KeyPackageResponse>> SubspaceClient::key_package(std::string_view token,
                                                                      std::string_view receiver) {
  // The receiver is a query value, where dot segments have no effect, so it is encoded without
  // check_segment.
  const std::string url = ZUB_TRY(path_url("/subspace/", token, "/key-package?receiver=")) +
                          subspace_detail::encode_component(receiver);
  auto response = ZUB_TRY(send("GET", url, std::nullopt));
  // 404 and 410 must be tested before is_error_status, which covers both and would turn "no grant
  // yet" into a failure.
  if (response.status() == 404) return std::optional<KeyPackageResponse>();
  if (response.status() == 410) return fail("share expired or revoked");
  if (subspace_detail::is_error_status(response.status()))
    return fail(subspace_detail::status_error(response));
  auto reply =
      ZUB_TRY(secure_http::read_json_reply<KeyPackageResponse>(response, kSubspaceReplyLimit, "share key package"));
  return std::optional<KeyPackageResponse>(std::move(reply));
}

Result<Bytes> SubspaceClient::chunk(std::string_view hash) {
  auto response = ZUB_TRY(send("GET", ZUB_TRY(path_url("/subspace/chunk/", hash, "")), std::nullopt));
  if (subspace_detail::is_error_status(response.status()))
    return fail(subspace_detail::status_error(response));
  // A chunk is raw bytes, not JSON, so it has its own cap, kShareChunkCap. Comparing the bytes
  // with `hash` is left to the caller.
  return secure_http::read_body_limited(response, kShareChunkCap);
}

// The package goes out as it stands, so its wrapped key and grant signatures must be filled in
// beforehand.
Result<nlohmann::json> SubspaceClient::grant(std::string_view token, const KeyPackage& package) {
  auto response =
      ZUB_TRY(send("POST", ZUB_TRY(path_url("/subspace/", token, "/grant")), json::write_compact(package)));
  if (subspace_detail::is_error_status(response.status()))
    return fail(subspace_detail::status_error(response));
  return secure_http::read_json_reply<nlohmann::json>(response, kSubspaceReplyLimit, "share grant");
}

Result<std::optional<nlohmann::json>> SubspaceClient::revoke(std::string_view token) {
  auto response = ZUB_TRY(send("POST", ZUB_TRY(path_url("/subspace/", token, "/revoke")), std::nullopt));
  // An empty result lets the caller tell "nothing to revoke" from a failed call. A 410 has no
  // special meaning here and is reported as an ordinary status error.
  if (response.status() == 404) return std::optional<nlohmann::json>();
  if (subspace_detail::is_error_status(response.status()))
    return fail(subspace_detail::status_error(response));
  return std::optional<nlohmann::json>(
      ZUB_TRY(secure_http::read_json_reply<nlohmann::json>(response, kSubspaceReplyLimit, "share revoke")));
}

}  // namespace zub::share
