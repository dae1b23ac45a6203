#pragma once
// The client side of a node's chat relay: the chat link and the relay base derived from it, and
// the polling JSON calls of one relay session (connect by code, publish the session's identity
// key, read the session, delete, close). Sending a sealed message is chat_send_message
// (chat/cipher.hpp). The relay is not trusted: everything it says about the partner is checked
// against the pinned partner (client/pins.hpp), what the conversation shows is decided by
// client/shown.hpp, and every text it sends is a `codec::PeerText` from the moment it is read, so
// it reaches the screen only through the peer rule.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/peer_text.hpp"
#include "core/error.hpp"
#include "json/record.hpp"
#include "secure_http/client.hpp"

namespace zub::chat {

inline constexpr std::uint64_t kRelayReplyLimit = 2 * 1024 * 1024;

// Site base (trailing "/" removed) + "/chat/?node=node1".
std::string chat_link_url(std::string_view site_base);
// Trailing "/" removed, cut before the first "/chat", trailing "/" removed again.
std::string chat_base_url(std::string_view url);

struct NodeRelay {
  std::string base;  // scheme "://" host [":" port] "/relay/node/" node id
  secure_http::Client client;
};

// The node's address in the base: scheme "://" host [":" port].
inline std::string_view relay_address(const NodeRelay& relay) {
  const std::string_view base = relay.base;
  return base.substr(0, base.find("/relay/node/"));
}

// The node id of a chat link: the "node" pair of the fragment, else of the query, else the path
// segment after "node", else "node1"; trimmed and checked.
Result<std::string> chat_link_node_id(std::string_view chat_link);
Result<NodeRelay> node_relay_base(std::string_view chat_link);

struct ApiResult {
  bool ok = false;
  std::optional<codec::PeerText> error;
};
struct ConnectResponse {
  bool ok = false;
  std::optional<codec::PeerText> error;
  std::optional<std::string> token;
  std::optional<bool> pending;
  std::optional<codec::PeerText> status;
};
struct Participant {
  std::string user_id;
  codec::PeerText name;
  codec::PeerText badge;
  std::optional<std::string> public_key;
};
struct ChatMessage {
  std::string id;
  std::string sender_id;
  codec::PeerText sender_name;
  codec::PeerText sender_badge;
  std::string ciphertext;
  std::string nonce;
  std::uint64_t ts = 0;
};
struct SessionSnapshot {
  codec::PeerText title;
  codec::PeerText meta;
  std::string self_user_id;
  std::vector<Participant> participants;
  std::vector<ChatMessage> messages;
};

struct SessionConnectRequest {
  std::string self_key;
  std::string partner_key;
  std::string self_public_key;
  std::optional<std::string> timeout;
};
struct SessionIdentityRequest {
  std::string public_key;
};
struct SessionMessageRequest {
  std::string ciphertext;
  std::string nonce;
  std::string alg;
  std::uint8_t version = 1;
};

// What leads a refusal of the relay's in an error text (errors are English, like the rest).
inline constexpr std::string_view kRelayWords = "relay: ";

// The relay's refusal as it stands in an error line, after "relay: " (the peer rule), or
// `fallback` (our own words) when it gave no reason.
std::string relay_refusal(const std::optional<codec::PeerText>& error, std::string_view fallback);

Result<ConnectResponse> session_api_connect(const NodeRelay& relay, std::string_view self_key,
                                            std::string_view partner_key,
                                            std::string_view self_public_key,
                                            std::optional<std::string_view> timeout);
// A refusal ("ok" false) fails in the relay's words (relay_refusal), "identity refused" when it
// gives none: the session does not go on under an identity the relay did not take.
Result<ApiResult> session_api_identity(const NodeRelay& relay, std::string_view token,
                                       std::string_view public_key);
Result<SessionSnapshot> session_api_snapshot(const NodeRelay& relay, std::string_view token);
Result<ApiResult> session_api_send(const NodeRelay& relay, std::string_view token,
                                   const SessionMessageRequest& message);
Result<ApiResult> session_api_delete(const NodeRelay& relay, std::string_view token);
Result<ApiResult> session_api_close(const NodeRelay& relay, std::string_view token);

}  // namespace zub::chat

template <>
struct zub::json::Record<zub::chat::ApiResult> {
  using R = zub::chat::ApiResult;
  static constexpr std::string_view name = "ApiResult";
  static constexpr auto members = std::make_tuple(field("ok", &R::ok), field("error", &R::error));
};
template <>
struct zub::json::Record<zub::chat::ConnectResponse> {
  using R = zub::chat::ConnectResponse;
  static constexpr std::string_view name = "ConnectResponse";
  static constexpr auto members =
      std::make_tuple(field("ok", &R::ok), field("error", &R::error), field("token", &R::token),
                      field("pending", &R::pending), field("status", &R::status));
};
template <>
struct zub::json::Record<zub::chat::Participant> {
  using R = zub::chat::Participant;
  static constexpr std::string_view name = "Participant";
  static constexpr auto members =
      std::make_tuple(field("user_id", &R::user_id), field("name", &R::name),
                      field("badge", &R::badge), field("public_key", &R::public_key));
};
template <>
struct zub::json::Record<zub::chat::ChatMessage> {
  using R = zub::chat::ChatMessage;
  static constexpr std::string_view name = "ChatMessage";
  static constexpr auto members = std::make_tuple(
      field("id", &R::id), field("sender_id", &R::sender_id),
      field("sender_name", &R::sender_name), field("sender_badge", &R::sender_badge),
      field("ciphertext", &R::ciphertext), field("nonce", &R::nonce), field("ts", &R::ts));
};
template <>
struct zub::json::Record<zub::chat::SessionSnapshot> {
  using R = zub::chat::SessionSnapshot;
  static constexpr std::string_view name = "SessionSnapshot";
  static constexpr auto members = std::make_tuple(
      field("title", &R::title), field("meta", &R::meta), field("self_user_id", &R::self_user_id),
      field("participants", &R::participants), field("messages", &R::messages));
};
template <>
struct zub::json::Record<zub::chat::SessionConnectRequest> {
  using R = zub::chat::SessionConnectRequest;
  static constexpr std::string_view name = "SessionConnectRequest";
  static constexpr auto members = std::make_tuple(
      field("self_key", &R::self_key), field("partner_key", &R::partner_key),
      field("self_public_key", &R::self_public_key), field("timeout", &R::timeout));
};
template <>
struct zub::json::Record<zub::chat::SessionIdentityRequest> {
  using R = zub::chat::SessionIdentityRequest;
  static constexpr std::string_view name = "SessionIdentityRequest";
  static constexpr auto members = std::make_tuple(field("public_key", &R::public_key));
};
template <>
struct zub::json::Record<zub::chat::SessionMessageRequest> {
  using R = zub::chat::SessionMessageRequest;
  static constexpr std::string_view name = "SessionMessageRequest";
  static constexpr auto members =
      std::make_tuple(field("ciphertext", &R::ciphertext), field("nonce", &R::nonce),
                      field("alg", &R::alg), field("version", &R::version));
};
