/*
 * Sends one GET to a control path on the active server and turns the reply into a JSON value or an
 * error. The request function chooses the server, joins the URL, builds the client and sends; the
 * check function then reads the body, judges the HTTP status and parses.
 */
#include "node_mgmt/node_requests.hpp"

#include <chrono>

#include "codec/text.hpp"
#include "json/record.hpp"
#include "secure_http/body.hpp"
#include "secure_http/refusal.hpp"
#include "secure_http/status.hpp"
#include "server/aliases.hpp"

namespace zub::node_mgmt {

Result<nlohmann::json> check_node_response(secure_http::Response& response) {
  // Read before the status is judged, because the failure message quotes the body.
  std::string body = ZUB_TRY(secure_http::read_text_body(response, secure_http::kApiReplyLimit));
  if (!response.is_success())
    return fail("node request failed: {} {}", secure_http::status_text(response.status()),
                codec::peer_text(body, 1024));
  // The record reader bounds the nesting depth, so a hostile reply cannot exhaust the stack of
  // a printer later.
  auto value = json::parse(body);
  // A parse failure is not an error: the plain text pong comes back as the JSON string "pong".
  if (value) return std::move(*value);
  return nlohmann::json(std::move(body));
}

Result<nlohmann::json> node_control_request(const std::optional<std::string>& token,
                                            std::string_view path) {
  server::ServerAlias entry = ZUB_TRY(server::active_server());
  std::string url = entry.url;
  while (url.ends_with('/')) url.pop_back();
  // No slash is added here, so the path must bring its own leading one.
  url += path;
  secure_http::Client client =
      ZUB_TRY(secure_http::policy_http_client_timeout(std::chrono::milliseconds(10000)));
  secure_http::RequestBuilder request = ZUB_TRY(secure_http::policy_get(client, url));
  if (token) request = std::move(request).header("x-control-token", *token);
  secure_http::Response response = ZUB_TRY(std::move(request).send());
  return secure_http::unless_refused(check_node_response(response), path);
}

}  // namespace zub::node_mgmt
