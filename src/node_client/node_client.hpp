#pragma once
// The client of the local ZUB node: its API (default http://127.0.0.1:9091, no token) and its
// admin API (http://127.0.0.1:9092, loopback only, every call carrying the node control token in
// `x-control-token`). The node writes that token to cli_auth.key in its data folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "mining/profile.hpp"
#include "secure_http/client.hpp"
#include "secure_http/url.hpp"

namespace zub::node_client {

inline constexpr std::chrono::milliseconds kNodeTimeout{10000};
inline constexpr std::uint64_t kNodeReplyLimit = 2 * 1024 * 1024;
inline constexpr std::uint64_t kCliAuthKeyCap = 256;

struct NodeClientConfig {
  secure_http::Url node_url;   // http or https; plain http only to a loopback host
  secure_http::Url admin_url;  // http to 127.0.0.1, localhost or [::1]
  std::optional<SecretBytes> control_token;  // trimmed, of a valid form
  std::optional<std::filesystem::path> cli_auth_key_path;  // the file the token came from
  secure_http::Client client;  // 10-second limit, no redirects
};

// The node API address the client calls: ZUB_NODE_URL when it is set (not blank), else the
// profile's, else the default; as given (white space around it kept) and not yet checked.
struct NodeUrlInUse {
  std::string text;
  bool from_env = false;
};
NodeUrlInUse node_url_in_use(const mining::MiningProfile& profile);

// Settings from ZUB_NODE_URL / ZUB_ADMIN_URL / the mining profile / the defaults, and the control
// token from ZUB_CLI_AUTH_KEY, ZUB_CLI_AUTH_KEY_PATH, the profile's key path, or cli_auth.key in
// ZUB_NODE_DATA_DIR, ./zub_data and the data folder (the first source that has one).
Result<NodeClientConfig> node_client_config();

// GET /node/status on the node API, without a token.
Result<nlohmann::json> node_get_status(const NodeClientConfig& config);
// GET / POST (compact JSON body) of `path` on the admin API with the control token. Without a
// token they fail before sending anything. These three fail on a reply that says no ("ok" false:
// "{path} was refused: {the node's words}", secure_http/refusal.hpp).
Result<nlohmann::json> node_authed_get(const NodeClientConfig& config, std::string_view path);
Result<nlohmann::json> node_authed_post(const NodeClientConfig& config, std::string_view path,
                                        const nlohmann::json& body);
// Sends a prepared request and reads the node's reply: 2xx bodies as JSON (whatever the content
// type), anything else as "node returned {status}; content-type: {}; body: {first 1024 chars}".
Result<nlohmann::json> node_read_json(secure_http::RequestBuilder request);

// `path` (leading "/" removed) resolved against `base`: appended to a base path ending in "/",
// replacing the last segment otherwise.
Result<secure_http::Url> node_endpoint_url(const secure_http::Url& base, std::string_view path);

// The node and admin URL texts without trailing "/", for callers that append "/path".
std::string node_url_text(const NodeClientConfig& config);
std::string admin_url_text(const NodeClientConfig& config);

// The key file the token came from, or "cli_auth.key not found" ("cli_auth.key не найден").
std::string cli_auth_key_location_text(const NodeClientConfig& config);

// Nothing when `text` (already trimmed) is a control token: 64 hex digits,
// "zub-admin-v1.{n}.{64 hex}" or "zub-admin-v1.{n}.{m}.{part}.{64 hex}" (n, m at least 1). The
// error says what a token is, never the text; its caller names where the text came from.
Status parse_cli_auth_token(std::string_view text);
// The token in a key file: none when the file is missing or holds only blanks.
Result<std::optional<SecretBytes>> read_cli_auth_key(const std::filesystem::path& path);

}  // namespace zub::node_client
