/*
 * Asks a node over HTTP for its health, its status and an enrolment, and reads single members out
 * of the JSON that comes back. The two probes turn each failure into false or a partly filled
 * status, so their callers have no error to handle. The enrolment and status requests go through
 * exchange(), which keeps a request that could not be built (an error) apart from one that could
 * not be sent (a reply with `transport_error`). Each request function builds its own client, so no
 * connection state is kept here between calls.
 */
#include "app/node_api.hpp"

#include "codec/text.hpp"
#include "json/record.hpp"
#include "json/peer.hpp"
#include "secure_http/body.hpp"
#include "secure_http/client.hpp"

namespace zub::app {
namespace {

using namespace std::chrono_literals;
namespace http = secure_http;

// Drops every trailing slash, so that a path added after it is joined by exactly one: "host//"
// becomes "host", then "host/health". A base of slashes alone becomes empty.
std::string trim_slash(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

Result<http::Client> client_with(std::chrono::milliseconds limit) {
  return http::policy_client_builder().timeout(limit).build();
}

// Sends a built request; a transport failure becomes part of the reply, not an error.
Result<NodeReply> exchange(Result<http::RequestBuilder> request) {
  if (!request) return std::unexpected(request.error());
  NodeReply reply;
  auto response = std::move(*request).send();
  if (!response) {
    reply.transport_error = response.error().render();
    return reply;
  }
  reply.status = response->status();
  // From here on a failure leaves a usable reply: an unreadable body keeps `status` with an empty
  // `text`, and a body that is not JSON keeps its raw `text`. `is_json` is what tells a literal
  // JSON null from a body that did not parse, since `body` is null in both cases.
  auto text = http::read_text_body(*response, http::kApiReplyLimit);
  if (text) {
    reply.text = std::move(*text);
    if (auto value = json::parse(reply.text)) {
      reply.body = std::move(*value);
      reply.is_json = true;
    }
  }
  return reply;
}

}  // namespace

bool node_health_ok_for_discovery(std::string_view base) {
  auto client = http::policy_client_builder().timeout(4s).proxy(std::nullopt).build();
  if (!client) return false;
  auto request = http::policy_get(*client, trim_slash(base) + "/health");
  if (!request) return false;
  auto response = std::move(*request).send();
  return response && response->is_success();
}

NodeLinkStatus node_link_probe(std::string_view node_base) {
  NodeLinkStatus status;
  auto client = client_with(3s);
  if (!client) return status;
  std::string base = trim_slash(node_base);
  auto health = http::policy_get(*client, base + "/health");
  if (!health) return status;
  auto answer = std::move(*health).send();
  status.connected = answer && answer->is_success();
  if (!status.connected) return status;
  auto request = http::policy_get(*client, base + "/node/status");
  if (!request) return status;
  auto reply = std::move(*request).send();
  // The node has already counted as connected, so a failed or malformed status answer only leaves
  // `genesis_hash` at its default.
  if (!reply || !reply->is_success()) return status;
  auto body = http::read_json_body<nlohmann::json>(*reply, http::kApiReplyLimit);
  if (body && body->is_object()) {
    auto it = body->find("genesis_hash");
    if (it != body->end() && it->is_string()) status.genesis_hash = json::peer_value(*it);
  }
  return status;
}

Result<NodeReply> node_enroll(std::string_view node_base, std::string_view fingerprint,
                              std::string_view token) {
  auto client = ZUB_TRY(client_with(10s));
  // An ordered object keeps insertion order, so `fingerprint` is written before `token`; a plain
  // json object would sort its keys.
  nlohmann::ordered_json body;
  body["fingerprint"] = std::string(fingerprint);
  body["token"] = std::string(token);
  auto request = http::policy_post(client, trim_slash(node_base) + "/node/enroll");
  // The builder is opened here to attach the body, before exchange() could make this check itself.
  if (!request) return std::unexpected(request.error());
  return exchange(std::move(std::move(*request).json_text(body.dump())));
}

Result<NodeReply> node_status(std::string_view node_base) {
  auto client = ZUB_TRY(client_with(5s));
  return exchange(http::policy_get(client, trim_slash(node_base) + "/node/status"));
}

std::uint64_t json_u64_or_zero(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  auto it = object.find(key);
  if (it == object.end()) return 0;
  // The unsigned case comes first because is_number_integer() is true for unsigned values too, and
  // one above the int64 maximum would not survive the signed read below. A parsed 7 returns here,
  // -7 goes on to the signed branch and gives 0, and 7.0 is a float and falls through to 0.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer()) {
    auto v = it->get<std::int64_t>();
    return v < 0 ? 0 : static_cast<std::uint64_t>(v);
  }
  return 0;
}

std::optional<std::string> json_text(const nlohmann::json& object, std::string_view key,
                                     std::size_t limit) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return codec::peer_text(json::peer_value(*it).received_bytes(), limit);
}

}  // namespace zub::app
