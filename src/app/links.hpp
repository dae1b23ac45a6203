#pragma once
// The client's links: the chat link and what is derived from it (node base, relay base, node
// origin), the built-in public web origin, and the log-out marker file.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zub::app {

// Shown under a network failure (no reply came): how each part of the console chooses its node.
std::string_view node_choice_hint(bool english);

// The built-in public web origin (https, no trailing "/").
std::string public_web_origin();
// Its host, for the release-page line ("{host}/releases").
std::string public_web_host();

// Trailing "/" removed, cut before the first "/chat", trailing "/" removed again.
std::string chat_base_url(std::string_view url);
// base (trailing "/" removed) + "/chat/?node=node1"
std::string chat_link_url(std::string_view base);
// scheme "://" host [":" port], or "missing host" / the parse error.
Result<std::string> url_origin(std::string_view url);
// The relay base of a chat link: origin + "/relay/node/" + the link's "node" query value
// (default "node1"), with the node id checked.
Result<std::string> node_relay_base(std::string_view chat_link);
// The node id of a relay base: the text after "/relay/node/" up to the next "/"; "node1" when
// there is none.
std::string relay_node_id(std::string_view relay_base);

// Written and flushed before a screen's first request to the node, so that a node that takes its
// time never leaves the window blank: "connecting to {node}…", the address (the user's own, from
// the link word or the settings) whole, without the characters that would steer the terminal.
void show_connecting(std::string_view node, bool english);

// "main_profile_seed_required_after_logout.flag" in the data folder (created when missing).
std::filesystem::path logout_flag_path();
void logout_flag_clear();
inline constexpr std::string_view kLogoutMarker =
    "zub-main-profile-seed-required-after-logout-v1\n";

}  // namespace zub::app
