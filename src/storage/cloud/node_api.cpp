/*
 * Builds the pieces of an HTTP exchange with the storage node: the base address, an escaped path
 * segment, the multipart upload form, the request and the reading of the reply. storage_send hands
 * back the response without judging its status; storage_read_reply_body is what turns an
 * unsuccessful one into an error.
 */
#include "storage/cloud/node_api.hpp"

#include <fmt/format.h>

#include "codec/percent.hpp"
#include "codec/text.hpp"
#include "platform/env.hpp"
#include "secure_http/body.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/status.hpp"

namespace zub::storage {

// An address in ZUB_NODE_URL replaces the default, and one that fails the check is an error, not a
// reason to fall back to the default.
Result<std::string> storage_node_url() {
  std::string url = std::string(kDefaultNodeUrl);
  if (auto given = platform::env_text("ZUB_NODE_URL")) {
    ZUB_TRY(secure_http::check_given_url("ZUB_NODE_URL", *given));
    url = std::move(*given);
  }
  // Blanks go first, since one at the end would hide a slash from the loop below.
  std::string_view trimmed = codec::trim(url);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  return std::string(trimmed);
}

std::string storage_path_segment(std::string_view id) {
  std::string out = codec::percent_encode(id, codec::PercentEncodeSet::unreserved);
  // Dots are unreserved and pass through the encoding, but "." or ".." as a segment would be read
  // as a step in the path, so ".." becomes "%2E%2E". An empty id stays empty.
  if (out == "." || out == ".." || out.empty()) {
    std::string dots;
    for (std::size_t i = 0; i < out.size(); ++i) dots += "%2E";
    return dots;
  }
  return out;
}

// Ends with the blank line that closes the file part's headers, so the object's bytes must follow
// at once. The boundary must not occur in them.
std::string storage_multipart_head(std::string_view boundary, std::string_view owner, std::uint32_t days,
                                   std::string_view file_name) {
  return fmt::format(
      "--{0}\r\nContent-Disposition: form-data; name=\"owner\"\r\n\r\n{1}\r\n"
      "--{0}\r\nContent-Disposition: form-data; name=\"days\"\r\n\r\n{2}\r\n"
      "--{0}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{3}\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n",
      boundary, owner, days, file_name);
}

// The leading line break belongs to the delimiter, not to the file.
std::string storage_multipart_tail(std::string_view boundary) { return fmt::format("\r\n--{}--", boundary); }

Bytes storage_multipart_body(std::string_view boundary, std::string_view owner, std::uint32_t days,
                             std::string_view file_name, ByteView object) {
  const std::string head = storage_multipart_head(boundary, owner, days, file_name);
  const std::string tail = storage_multipart_tail(boundary);
  Bytes body;
  body.reserve(head.size() + object.size() + tail.size());
  body.insert(body.end(), head.begin(), head.end());
  body.insert(body.end(), object.begin(), object.end());
  body.insert(body.end(), tail.begin(), tail.end());
  return body;
}

// The size limit holds for error replies too, and an unreadable error body still leaves the status
// in the message.
Result<Bytes> storage_read_reply_body(secure_http::Response& response) {
  if (response.is_success()) return secure_http::read_body_limited(response, kNodeReplyLimit);
  auto text = secure_http::read_text_body(response, kNodeReplyLimit);
  return fail("node request failed: {}; body: {}", secure_http::status_text(response.status()),
              text ? codec::peer_line(*text) : std::string("<body unavailable>"));
}

Result<secure_http::Response> storage_send(std::string_view method, const std::string& url,
                                           const HeaderList& headers, std::optional<Bytes> body,
                                           std::chrono::milliseconds timeout, bool* body_sent,
                                           std::function<bool()> before_sending) {
  const secure_http::Client client = ZUB_TRY(secure_http::policy_client_builder().timeout(timeout).build());
  secure_http::RequestBuilder request = ZUB_TRY(secure_http::policy_request(client, method, url));
  // The calls' results are dropped, so this relies on the builder changing request in place.
  for (const auto& [name, value] : headers) std::move(request).header(name, value);
  if (body) std::move(request).body(std::move(*body));
  if (body_sent) std::move(request).report_body_sent(body_sent);
  if (before_sending) std::move(request).before_sending(std::move(before_sending));
  return std::move(request).send();
}

}  // namespace zub::storage
