/*
 * Picks and checks the node's address, creates or joins a relay session there and turns the node's
 * reply into a WebSocket address. The base comes from the environment or the built-in default, and
 * p2p_checked_node_url brings it to the form the requests use. The reply's reference must be
 * resolved against that same base, because p2p_websocket_url compares host and port with it.
 */
#include "p2p_transfer/session.hpp"

#include <algorithm>

#include "codec/text.hpp"
#include "core/utf8.hpp"
#include "platform/env.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/url.hpp"
#include "server/api_base.hpp"

namespace zub::p2p {

// A variable that is not UTF-8 counts as unset. The address is not otherwise checked here.
std::string p2p_node_base_url() {
  auto value = platform::env_var("ZUB_NODE_URL");
  if (value && is_valid_utf8(*value)) return *value;
  return std::string(server::public_api_base());
}

// Must use the same test as p2p_node_base_url, or the source named would not match the address
// used.
std::string_view p2p_node_base_source() {
  auto value = platform::env_var("ZUB_NODE_URL");
  return value && is_valid_utf8(*value) ? "ZUB_NODE_URL" : "";
}

Result<std::string> p2p_checked_node_url(std::string_view text, std::string_view given_as) {
  // Runs on the text before trimming, so a refusal can quote it as given.
  if (!given_as.empty()) ZUB_TRY(secure_http::check_given_url(given_as, text));
  std::string_view url = codec::trim(text);
  while (url.ends_with('/')) url.remove_suffix(1);
  // Checks the trimmed form, the one returned, and does so for the built-in address too.
  ZUB_TRY(secure_http::check_url_policy(url));
  return std::string(url);
}

// The prefix takes 8 of the 24 bytes, leaving 16.
bool p2p_token_form(std::string_view token) { return token.size() == 24 && token.starts_with("ZUB-P2P-"); }

Status p2p_check_session_token(std::string_view token) {
  // Accepts 0x21 to 0x7E; the cast keeps the result the same whether or not char is signed.
  const bool shows_as_itself = std::ranges::all_of(token, [](char c) {
    return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
  if (p2p_token_form(token) && shows_as_itself) return {};
  return fail("the node's session token is not one a receiver can give (24 characters beginning "
              "ZUB-P2P-): {} bytes, not shown",
              token.size());
}

Result<CreateSessionResponse> p2p_session_create(const secure_http::Client& client, std::string_view base,
                                                 const WuzReceipt& receipt, std::string_view pubkey_hex) {
  const P2pSessionCreateRequest body{receipt, std::string(pubkey_hex)};
  return wuz_post_json<CreateSessionResponse>(client, base, "/wuz/p2p/session", body);
}

Result<JoinSessionResponse> p2p_session_join(const secure_http::Client& client, std::string_view base,
                                             std::string_view token, const WuzReceipt& receipt,
                                             std::string_view pubkey_hex) {
  const P2pSessionJoinRequest body{std::string(token), receipt, std::string(pubkey_hex)};
  return wuz_post_json<JoinSessionResponse>(client, base, "/wuz/p2p/join", body);
}

Result<std::string> p2p_websocket_url(std::string_view base, std::string_view ws_url) {
  auto parsed_base = secure_http::parse_url(base);
  if (!parsed_base) return fail_with(std::move(parsed_base).error(), "invalid node URL: {}", secure_http::masked_url(base));
  // The reference may be absolute and bring its own scheme, host and port, so the checks below
  // look at the joined URL.
  secure_http::Url url = ZUB_TRY(parsed_base->join(ws_url));
  if (url.scheme == "https") {
    url.scheme = "wss";
  } else if (url.scheme == "http") {
    if (!url.has_host() || !secure_http::is_loopback_host(url))
      return fail("P2P websocket over http is allowed only for loopback");
    url.scheme = "ws";
  } else {
    return fail("unsupported websocket base scheme: {}", url.scheme);
  }
  // Default ports are filled in before comparing, so a base without a port matches a reference
  // that spells out 443 under https.
  if (url.host != parsed_base->host || url.port_or_default() != parsed_base->port_or_default())
    return fail("P2P websocket must stay on the node's host: {}", url.host);
  return url.href();
}

}  // namespace zub::p2p
