/*
 * Sends one JSON request to the guard and turns the answer into an object or an error. The public
 * helpers differ in method, base URL and the source of the token, and they all end in
 * guard_request, which builds the URL and client, adds body, token and authentication headers,
 * sends, and passes the response to guard_read_response. The session variants go through
 * session_request, which reads the stored token first, so a failure there ends them before
 * anything is sent.
 */
#include "guard_client/requests.hpp"

#include "codec/text.hpp"
#include "guard_client/endpoint.hpp"
#include "guard_client/session.hpp"
#include "json/record.hpp"
#include "secure_http/body.hpp"
#include "secure_http/refusal.hpp"
#include "secure_http/status.hpp"

namespace zub::guard_client {

namespace guard_requests_detail {

// The reply object with `guard_url` set. A null reply becomes an object; an array, text, number
// or boolean cannot carry the member and is refused (the guard answers with objects).
Result<nlohmann::json> with_guard_url(nlohmann::json reply, std::string_view base) {
  // A reply of plain `null` comes back as {"guard_url": base}. A `guard_url` the guard sent itself
  // is overwritten below with the base that was used.
  if (reply.is_null()) reply = nlohmann::json::object();
  if (!reply.is_object()) return fail("guard response is not a JSON object");
  reply["guard_url"] = std::string(base);
  return reply;
}

Result<nlohmann::json> session_request(std::string_view method, std::string_view path,
                                       const nlohmann::json* body) {
  std::optional<SecretBytes> token = ZUB_TRY(guard_session_token());
  const std::string base = guard_base_url();
  // This view points into `token`, which has to stay alive until guard_request returns. With no
  // stored session it stays unset and no token header is added.
  std::optional<std::string_view> token_text;
  if (token) token_text = token->text();
  return guard_request(method, base, path, body, token_text);
}

}  // namespace guard_requests_detail

Result<nlohmann::json> guard_request(std::string_view method, std::string_view base,
                                     std::string_view path, const nlohmann::json* body,
                                     std::optional<std::string_view> token) {
  secure_http::Url url = ZUB_TRY(guard_endpoint_url(base, path));
  secure_http::Client client = ZUB_TRY(guard_http_client());
  secure_http::RequestBuilder request = ZUB_TRY(client.request(method, url.href()));
  // The builder's setters change it in place.
  if (body) std::move(request).json(*body);
  // An empty token counts as none, so the header is never sent blank.
  if (token && !token->empty()) std::move(request).header("x-zub-guard-token", *token);
  request = ZUB_TRY(guard_auth_headers(std::move(request), path));
  secure_http::Response response = ZUB_TRY(std::move(request).send());
  nlohmann::json reply = ZUB_TRY(secure_http::unless_refused(guard_read_response(response), path));
  return guard_requests_detail::with_guard_url(std::move(reply), base);
}

// The body is read before the status is looked at, because the error text quotes it. The cap of 2
// * 1024 * 1024 = 2097152 bytes therefore covers error replies too: one above it fails with the
// reader's error, not with its HTTP status.
Result<nlohmann::json> guard_read_response(secure_http::Response& response) {
  Bytes body = ZUB_TRY(secure_http::read_body_limited(response, kGuardReplyLimit));
  if (!response.is_success())
    return fail("guard HTTP {}: {}", secure_http::status_text(response.status()),
                codec::peer_line(as_text(body)));
  auto value = json::parse(as_text(body));
  if (!value) return fail_with(std::move(value).error(), "guard response is not valid JSON");
  return value;
}

// Goes to the caller's base and does not read the session file, so it works before a session
// exists.
Result<nlohmann::json> guard_get(std::string_view base, std::string_view path) {
  return guard_request("GET", base, path, nullptr, std::nullopt);
}

Result<nlohmann::json> guard_post(std::string_view base, std::string_view path,
                                  const nlohmann::json& body) {
  return guard_request("POST", base, path, &body, std::nullopt);
}

// Takes the token from the caller, as guard_session_refresh_once has already loaded it.
Result<nlohmann::json> guard_post_with_token(std::string_view path, const nlohmann::json& body,
                                             std::string_view token) {
  return guard_request("POST", guard_base_url(), path, &body, token);
}

Result<nlohmann::json> guard_session_get(std::string_view path) {
  return guard_requests_detail::session_request("GET", path, nullptr);
}

Result<nlohmann::json> guard_session_put(std::string_view path, const nlohmann::json& body) {
  return guard_requests_detail::session_request("PUT", path, &body);
}

Result<nlohmann::json> guard_session_post(std::string_view path, const nlohmann::json& body) {
  return guard_requests_detail::session_request("POST", path, &body);
}

Result<nlohmann::json> guard_session_delete(std::string_view path) {
  return guard_requests_detail::session_request("DELETE", path, nullptr);
}

}  // namespace zub::guard_client
