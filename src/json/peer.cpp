/*
 * Turns generic JSON values into peer text; peer_member looks a key up and hands what it finds to
 * peer_value, so an absent member and a null one both give the fallback.
 */
#include "json/peer.hpp"

#include <string>

namespace zub::json {

codec::PeerText peer_value(const nlohmann::json& value, std::string_view fallback) {
  if (value.is_null()) return codec::PeerText(std::string(fallback));
  if (value.is_string()) return codec::PeerText(value.get_ref<const std::string&>());
  // Replace mode writes U+FFFD for invalid UTF-8 in nested strings, where the default mode would
  // throw.
  return codec::PeerText(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

codec::PeerText peer_member(const nlohmann::json& value, std::string_view key, std::string_view fallback) {
  if (!value.is_object()) return codec::PeerText(std::string(fallback));
  const auto it = value.find(key);
  if (it == value.end()) return codec::PeerText(std::string(fallback));
  return peer_value(*it, fallback);
}

}  // namespace zub::json
