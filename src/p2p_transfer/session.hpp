#pragma once
// Relay sessions on the node: the sender creates one (POST /wuz/p2p/session) and shows its token,
// the receiver joins with it (POST /wuz/p2p/join); both then connect to the relay WebSocket that
// the reply names, resolved by p2p_websocket_url.

#include <string>
#include <string_view>

#include "codec/peer_text.hpp"
#include "core/error.hpp"
#include "json/record.hpp"
#include "p2p_transfer/wuz.hpp"
#include "secure_http/client.hpp"

namespace zub::p2p {

struct P2pSessionCreateRequest {
  WuzReceipt receipt;
  std::string ephemeral_pubkey;
};
// What the node answers is its text: shown only through the peer rule.
struct CreateSessionResponse {
  codec::PeerText session_token;
  codec::PeerText ws_url;
};
struct P2pSessionJoinRequest {
  std::string session_token;
  WuzReceipt receipt;
  std::string ephemeral_pubkey;
};
struct PublicPeerInfo {
  std::string ephemeral_pubkey;
};
struct JoinSessionResponse {
  codec::PeerText ws_url;
  PublicPeerInfo peer_a;
};

// ZUB_NODE_URL as set, else the built-in public API base.
std::string p2p_node_base_url();
// Trims, drops trailing "/" and applies the network policy: the node URL the options end with.
// `given_as` names where the user gave it ("--node", "ZUB_NODE_URL"; empty for the built-in
// one), so that a refusal names it and the value as given (secure_http::check_given_url).
Result<std::string> p2p_checked_node_url(std::string_view text, std::string_view given_as = {});
// Where p2p_node_base_url took the URL from: "ZUB_NODE_URL", or empty for the built-in one.
std::string_view p2p_node_base_source();

// The form of a session token that `transfer receive --token` takes: 24 bytes beginning
// "ZUB-P2P-".
bool p2p_token_form(std::string_view token);
// The node's session token as the sender shows it for the receiver to type: of that form and
// all printable ASCII without blanks. Anything else is refused without being shown.
Status p2p_check_session_token(std::string_view token);

Result<CreateSessionResponse> p2p_session_create(const secure_http::Client& client, std::string_view base,
                                                 const WuzReceipt& receipt, std::string_view pubkey_hex);
Result<JoinSessionResponse> p2p_session_join(const secure_http::Client& client, std::string_view base,
                                             std::string_view token, const WuzReceipt& receipt,
                                             std::string_view pubkey_hex);

// The relay reference resolved against the node base: https becomes wss, http (loopback only)
// becomes ws. The WebSocket must stay on the node's own host and port: a reference naming another
// one is refused, so a node reply cannot send the stream elsewhere.
Result<std::string> p2p_websocket_url(std::string_view base, std::string_view ws_url);

}  // namespace zub::p2p

template <>
struct zub::json::Record<zub::p2p::P2pSessionCreateRequest> {
  using R = zub::p2p::P2pSessionCreateRequest;
  static constexpr std::string_view name = "P2pSessionCreateRequest";
  static constexpr auto members =
      std::make_tuple(field("receipt", &R::receipt), field("ephemeral_pubkey", &R::ephemeral_pubkey));
};
template <>
struct zub::json::Record<zub::p2p::CreateSessionResponse> {
  using R = zub::p2p::CreateSessionResponse;
  static constexpr std::string_view name = "CreateSessionResponse";
  static constexpr auto members =
      std::make_tuple(field("session_token", &R::session_token), field("ws_url", &R::ws_url));
};
template <>
struct zub::json::Record<zub::p2p::P2pSessionJoinRequest> {
  using R = zub::p2p::P2pSessionJoinRequest;
  static constexpr std::string_view name = "P2pSessionJoinRequest";
  static constexpr auto members = std::make_tuple(field("session_token", &R::session_token),
                                                  field("receipt", &R::receipt),
                                                  field("ephemeral_pubkey", &R::ephemeral_pubkey));
};
template <>
struct zub::json::Record<zub::p2p::PublicPeerInfo> {
  using R = zub::p2p::PublicPeerInfo;
  static constexpr std::string_view name = "PublicPeerInfo";
  static constexpr auto members = std::make_tuple(field("ephemeral_pubkey", &R::ephemeral_pubkey));
};
template <>
struct zub::json::Record<zub::p2p::JoinSessionResponse> {
  using R = zub::p2p::JoinSessionResponse;
  static constexpr std::string_view name = "JoinSessionResponse";
  static constexpr auto members = std::make_tuple(field("ws_url", &R::ws_url), field("peer_a", &R::peer_a));
};
