#pragma once
// A peer's reply read as a generic JSON value: its text members taken out as codec::PeerText, so
// what a node sent is printed only through the peer rule. A plain std::string is never pulled
// out of a peer's JSON value in src/ (tests/peer_text_source_check.sh fails the build's tests
// when one is).

#include <string_view>

#include <nlohmann/json.hpp>

#include "codec/peer_text.hpp"

namespace zub::json {

// The member `key` of the object `value`: a string as its bytes, a number, boolean, array or
// object as its compact JSON text, and `fallback` when `value` is no object or the member is
// absent or null.
codec::PeerText peer_member(const nlohmann::json& value, std::string_view key,
                            std::string_view fallback = {});
// A value on its own (an element of a list): as peer_member takes a member.
codec::PeerText peer_value(const nlohmann::json& value, std::string_view fallback = {});

}  // namespace zub::json
