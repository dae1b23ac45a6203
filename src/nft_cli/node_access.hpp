#pragma once
// How every `nft` command reaches its node: the base URL, the optional control token, and GET /
// POST requests whose replies are read as JSON. Every request builds its own policy client (15 s,
// HTTPS except to loopback, no proxy from the environment, no redirects). The operation label
// ("NFT list", "NFT show", ...) prefixes the error texts so the user sees which step failed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "secure_http/client.hpp"

namespace zub::nft_cli {

using Words = std::vector<std::string>;

// The word after the first word equal to `name` that has a following word.
std::optional<std::string> nft_option(const Words& words, std::string_view name);
bool nft_flag(const Words& words, std::string_view name);

// `--api`, else ZUB_NODE_URL (as set, even empty), else "https://" and the host of the built-in
// public base; trailing "/" removed.
std::string nft_node_url(const Words& words);

// Who put the `--api` word among the words: the user on the command line (the server is then
// named for this run) or the NFT console, which adds the node of its settings to every command.
enum class ApiSource { user, console };

// The node address the user gave for this run (`--api`, else ZUB_NODE_URL), checked before any
// request: an empty one, or one the network policy refuses, is named as given with the reason.
Status nft_check_given_node(const Words& words);

// Adds `x-control-token` from `--control-token`, else ZUB_CONTROL_TOKEN, else ZUB_ADMIN_TOKEN (the
// first present source only), when that token is not blank. The token is sent as found, and only
// to a loopback host unless the user named the server with `--api`.
// Whether `url` names a node on this machine (a loopback host), the only kind a local control
// token is sent to unless the user named the server.
bool nft_is_local_node(std::string_view url);
secure_http::RequestBuilder nft_control_token(secure_http::RequestBuilder request,
                                              const Words& words,
                                              ApiSource source = ApiSource::user);

struct NftReply {
  int status = 0;
  nlohmann::json value;
};

// Percent-encodes every byte except A-Z a-z 0-9 - . _ ~.
std::string nft_url_component(std::string_view text);

Result<secure_http::Response> nft_send_get(const std::string& url, std::string_view label);
// The whole body (2 MiB at most) as one JSON value, whatever the status.
Result<NftReply> nft_read_response(secure_http::Response& response, std::string_view label);
// POST of the compact JSON body; `token_words`, when given, are searched for the control token.
Result<NftReply> nft_post_json(const std::string& url, const nlohmann::json& body,
                               std::string_view label, const Words* token_words = nullptr,
                               ApiSource source = ApiSource::user);
// GET, read, and "{label}: HTTP {status}" for a status outside 200..299.
Result<nlohmann::json> nft_get_json(const std::string& url, std::string_view label);

}  // namespace zub::nft_cli
