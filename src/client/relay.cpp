/*
 * Turns a chat link into a node's relay base and makes the JSON calls of one relay session over
 * it. node_relay_base comes first; the NodeRelay it returns is handed to each session call, and
 * those all go through one template that builds, sends and parses. Connect goes out without a
 * token, and its reply may carry the one the other calls need. Nothing is kept here between calls:
 * the caller holds both relay and token. An HTTP error status becomes a failure, while a parsed
 * reply with "ok" false is left to the caller, except in the identity call.
 */
#include "client/relay.hpp"

#include "codec/percent.hpp"
#include "codec/text.hpp"
#include "secure_http/body.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/status.hpp"
#include "secure_http/url.hpp"

namespace zub::chat {
namespace relay_detail {

// The result is a view into the argument, so the argument's storage must outlive it. A text of
// slashes alone becomes empty.
std::string_view strip_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// Explicit ASCII ranges, so the answer does not depend on the locale and bytes above 127 are
// refused.
bool node_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// The value of the first application/x-www-form-urlencoded pair named "node", when there is one.
std::optional<std::string> form_node_value(std::string_view text) {
  // Pairs are split before decoding, so an encoded separator stays inside its value:
  // "a=1&&node=x%26y" skips the empty pair and gives "x&y".
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    std::string name = codec::percent_decode(pair.substr(0, eq), true);
    if (name != "node") continue;
    // A bare "node" counts as found with an empty value, which is not the same as nullopt.
    return eq == std::string_view::npos ? std::string()
                                        : codec::percent_decode(pair.substr(eq + 1), true);
  }
  return std::nullopt;
}

// `path` must start with "/", since the relay base ends in the node id without one.
template <class Reply>
Result<Reply> call(const NodeRelay& relay, std::string_view method, std::string_view path,
                   std::optional<std::string_view> token, std::optional<std::string> body) {
  const std::string url = relay.base + std::string(path);
  auto request = ZUB_TRY(secure_http::policy_request(relay.client, method, url));
  if (token) {
    std::move(request).header("Authorization", "Bearer " + std::string(*token));
    std::move(request).header("X-ZUB-Session-Token", *token);
  }
  if (body) std::move(request).json_text(std::move(*body));
  auto response = ZUB_TRY(std::move(request).send());
  if (response.status() >= 400 && response.status() <= 599)
    return fail("{}", secure_http::status_error_text(response.status(), response.url()));
  // The size limit keeps a relay from making the client read an unbounded reply.
  return secure_http::read_json_body<Reply>(response, kRelayReplyLimit);
}

}  // namespace relay_detail

std::string chat_link_url(std::string_view site_base) {
  return std::string(relay_detail::strip_trailing_slashes(site_base)) + "/chat/?node=node1";
}

std::string chat_base_url(std::string_view url) {
  std::string_view text = relay_detail::strip_trailing_slashes(url);
  if (auto at = text.find("/chat"); at != std::string_view::npos) text = text.substr(0, at);
  return std::string(relay_detail::strip_trailing_slashes(text));
}

Result<std::string> chat_link_node_id(std::string_view chat_link) {
  auto url = ZUB_TRY(secure_http::parse_url(chat_link));
  std::optional<std::string> found;
  if (url.fragment) found = relay_detail::form_node_value(*url.fragment);
  // The fallbacks ask whether a pair was found, not whether it has text: "#node=" ends the search
  // and fails the length check below instead of becoming "node1".
  if (!found && url.query) found = relay_detail::form_node_value(*url.query);
  if (!found && !url.opaque_path) {
    // Comparing i + 1 keeps an empty path from underflowing and guarantees a segment after "node".
    for (std::size_t i = 0; i + 1 < url.path.size(); ++i)
      if (url.path[i] == "node") {
        found = url.path[i + 1];
        break;
      }
  }
  std::string id = found ? std::string(codec::trim(*found)) : std::string("node1");
  if (id.empty() || id.size() > 128) return fail("invalid node_id: must be 1..128 chars");
  // The id is pasted into the relay URL unescaped, so "/", "?", "#" and "%" must not get through.
  for (char c : id)
    if (!relay_detail::node_id_char(c))
      return fail("invalid node_id: only alphanumeric, dash, underscore, dot allowed");
  if (id.find("..") != std::string::npos) return fail("invalid node_id: path traversal not allowed");
  return id;
}

Result<NodeRelay> node_relay_base(std::string_view chat_link) {
  auto url = ZUB_TRY(secure_http::parse_url(chat_link));
  std::string node_id = ZUB_TRY(chat_link_node_id(chat_link));
  if (!url.has_host() || url.host.empty()) return fail("missing host");
  std::string base = url.scheme + "://" + url.host;
  if (url.port) base += ":" + std::to_string(*url.port);
  base += "/relay/node/" + node_id;
  auto client = ZUB_TRY(secure_http::policy_client_builder().build());
  return NodeRelay{std::move(base), std::move(client)};
}

std::string relay_refusal(const std::optional<codec::PeerText>& error, std::string_view fallback) {
  // Named as the relay's: a refusal worded like one of our own answers ("peer key trusted: …")
  // must not read as ours where it is shown.
  return error ? std::string(kRelayWords) + error->line() : std::string(fallback);
}

Result<ConnectResponse> session_api_connect(const NodeRelay& relay, std::string_view self_key,
                                            std::string_view partner_key,
                                            std::string_view self_public_key,
                                            std::optional<std::string_view> timeout) {
  // Filled by position: the first three fields are all strings, so a swapped order would still
  // compile.
  SessionConnectRequest body{std::string(self_key), std::string(partner_key),
                             std::string(self_public_key),
                             timeout ? std::optional<std::string>(*timeout) : std::nullopt};
  return relay_detail::call<ConnectResponse>(relay, "POST", "/connect", std::nullopt,
                                             json::write_compact(body));
}

Result<ApiResult> session_api_identity(const NodeRelay& relay, std::string_view token,
                                       std::string_view public_key) {
  SessionIdentityRequest body{std::string(public_key)};
  ApiResult reply = ZUB_TRY(relay_detail::call<ApiResult>(relay, "POST", "/session/identity", token,
                                                          json::write_compact(body)));
  if (!reply.ok) return fail("{}", relay_refusal(reply.error, "identity refused"));
  return reply;
}

Result<SessionSnapshot> session_api_snapshot(const NodeRelay& relay, std::string_view token) {
  return relay_detail::call<SessionSnapshot>(relay, "GET", "/session", token, std::nullopt);
}

Result<ApiResult> session_api_send(const NodeRelay& relay, std::string_view token,
                                   const SessionMessageRequest& message) {
  return relay_detail::call<ApiResult>(relay, "POST", "/session/send", token, json::write_compact(message));
}

// Success only means a reply was read; the caller must still look at its "ok".
Result<ApiResult> session_api_delete(const NodeRelay& relay, std::string_view token) {
  return relay_detail::call<ApiResult>(relay, "POST", "/session/delete", token, std::nullopt);
}

Result<ApiResult> session_api_close(const NodeRelay& relay, std::string_view token) {
  return relay_detail::call<ApiResult>(relay, "POST", "/session/close", token, std::nullopt);
}

}  // namespace zub::chat
