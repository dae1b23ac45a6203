/*
 * Builds the settings for talking to a node on this machine and sends the requests.
 * node_client_config loads the mining profile once, settles the two URLs, then looks for the
 * control token, and hands everything over in one NodeClientConfig that the request functions only
 * read. Calls to the node API go out without a token, while calls to the admin API pass through
 * admin_request, which adds it. Both kinds end in node_read_json, and the wrappers then turn a
 * reply that says no into an error.
 */
#include "node_client/node_client.hpp"

#include "codec/text.hpp"
#include "json/record.hpp"
#include "mining/profile.hpp"
#include "platform/env.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/env.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_http/body.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/refusal.hpp"
#include "secure_http/status.hpp"

namespace zub::node_client {
namespace {

using secure_http::Url;

constexpr secure_fs::UiText kMissingToken{
    "cli_auth.key not found. Start the node once: it creates zub_data/cli_auth.key",
    "cli_auth.key не найден. Запусти ноду один раз: она создаст zub_data/cli_auth.key"};
constexpr secure_fs::UiText kKeyNotFound{"cli_auth.key not found", "cli_auth.key не найден"};

// Whether the variable is set. A set variable is taken as it is, an empty one too, which the URL
// check then refuses as empty, as every other command that reads it does.
bool env_given(std::string_view name) { return platform::env_text(name).has_value(); }

// The variable when it is set, else the fallback when not blank, else the default: as given, so
// that the URL check judges what stands around it by the rule of every other reader (blanks
// trimmed, a line break or a tab at its end refused).
std::string env_text_or_default(std::string_view name, std::string_view fallback,
                                std::string_view default_value) {
  // A variable that is set wins even when empty, so an empty one does not fall back to the
  // profile. Only the profile's value is skipped when blank.
  if (auto value = platform::env_text(name)) return *value;
  if (!codec::is_blank(fallback)) return std::string(fallback);
  return std::string(default_value);
}

}  // namespace

NodeUrlInUse node_url_in_use(const mining::MiningProfile& profile) {
  // from_env repeats the set-or-not test of env_text_or_default, so the flag and the text agree on
  // the source, and an error can name the variable or the profile correctly.
  return {env_text_or_default("ZUB_NODE_URL", profile.node_url, "http://127.0.0.1:9091"), env_given("ZUB_NODE_URL")};
}

namespace {

Result<Url> node_url_from(const mining::MiningProfile& profile) {
  const NodeUrlInUse in_use = node_url_in_use(profile);
  // Plain HTTP only to this machine: the node API is not worth an exception to the policy.
  ZUB_TRY(secure_http::check_given_url(in_use.from_env ? "ZUB_NODE_URL" : "node_url of the mining profile",
                                       in_use.text));
  // Trimmed only after the check, because the check has to see the text with whatever stands
  // around it.
  return secure_http::parse_url(codec::trim(in_use.text));
}

Result<Url> admin_url_from(const mining::MiningProfile& profile) {
  // Only a variable that is set can leave this text blank, since a blank profile value has already
  // given way to the default.
  const std::string text =
      env_text_or_default("ZUB_ADMIN_URL", profile.admin_url, "http://127.0.0.1:9092");
  const std::string_view name = env_given("ZUB_ADMIN_URL") ? "ZUB_ADMIN_URL" : "admin_url of the mining profile";
  if (codec::is_blank(text)) ZUB_TRY(secure_http::check_given_url(name, text));
  Url url = ZUB_TRY(secure_http::parse_base_url(name, text));
  // Named as given, by where it came from: the variable, or the mining profile.
  if (url.scheme != "http")
    return fail("{} {}: must be http:// to this machine (127.0.0.1, localhost or [::1])", name,
                secure_http::shown_url(codec::trim(text)));
  if (url.host != "127.0.0.1" && url.host != "localhost" && url.host != "[::1]")
    return fail("{} {}: must point to this machine (127.0.0.1, localhost or [::1])", name,
                secure_http::shown_url(codec::trim(text)));
  return url;
}

// Both empty when no source had a token; a token without a path came from ZUB_CLI_AUTH_KEY itself.
struct FoundToken {
  std::optional<SecretBytes> token;
  std::optional<std::filesystem::path> path;
};

// Goes through the sources in order of precedence and stops at the first token. Having none is not
// an error here: the node API works without one, and admin_request reports the lack when a token
// is needed.
Result<FoundToken> find_control_token(const mining::MiningProfile& profile) {
  if (auto value = platform::env_text("ZUB_CLI_AUTH_KEY"); value && !codec::is_blank(*value)) {
    SecretBytes token(as_bytes(codec::trim(*value)));
    // The token has its own copy by now, so the plain string can be wiped; the check below must
    // read the token and no longer the string.
    secure_wipe(value->data(), value->size());
    ZUB_TRY_CTX(parse_cli_auth_token(token.text()), "ZUB_CLI_AUTH_KEY");
    return FoundToken{std::move(token), std::nullopt};
  }
  // Order is precedence: explicit paths first, then the node's data folder, the zub_data folder
  // under the working directory, and the data folder.
  std::vector<std::filesystem::path> candidates;
  if (auto value = platform::env_text("ZUB_CLI_AUTH_KEY_PATH"))
    candidates.emplace_back(std::string(codec::trim(*value)));
  if (!codec::is_blank(profile.cli_auth_key_path))
    candidates.emplace_back(std::string(codec::trim(profile.cli_auth_key_path)));
  if (auto dir = secure_fs::env_path("ZUB_NODE_DATA_DIR")) candidates.push_back(*dir / "cli_auth.key");
  candidates.emplace_back(std::filesystem::path("zub_data") / "cli_auth.key");
  candidates.push_back(secure_fs::data_dir() / "cli_auth.key");
  for (const auto& path : candidates) {
    // A missing or blank file lets the search go on, but one that cannot be read or holds
    // something else ends it with an error, so a damaged key is not silently replaced by one from
    // a later place.
    auto token = ZUB_TRY(read_cli_auth_key(path));
    if (token) return FoundToken{std::move(*token), path};
  }
  return FoundToken{};
}

std::string without_trailing_slashes(std::string text) {
  while (text.ends_with('/')) text.pop_back();
  return text;
}

// The Content-Type header as shown in messages: visible ASCII, blanks and tabs only.
std::string shown_content_type(const secure_http::Response& response) {
  auto value = response.header("Content-Type");
  if (!value) return {};
  for (unsigned char c : *value)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return {};
  return *value;
}

// Prepares an admin call without sending it. The missing token is reported here, so
// node_authed_get and node_authed_post return before anything reaches the network.
Result<secure_http::RequestBuilder> admin_request(const NodeClientConfig& config,
                                                  std::string_view method, std::string_view path) {
  Url url = ZUB_TRY(node_endpoint_url(config.admin_url, path));
  auto request = ZUB_TRY(config.client.request(method, url.href()));
  if (!config.control_token) return fail("{}", kMissingToken.now());
  return std::move(request).header("x-control-token", config.control_token->text());
}

}  // namespace

Result<NodeClientConfig> node_client_config() {
  const mining::MiningProfile profile = mining::load_mining_profile();
  Url node_url = ZUB_TRY(node_url_from(profile));
  Url admin_url = ZUB_TRY(admin_url_from(profile));
  FoundToken found = ZUB_TRY(find_control_token(profile));
  auto client =
      ZUB_TRY(secure_http::policy_client_builder().timeout(kNodeTimeout).build());
  return NodeClientConfig{std::move(node_url), std::move(admin_url), std::move(found.token),
                          std::move(found.path), std::move(client)};
}

Result<Url> node_endpoint_url(const Url& base, std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  auto url = base.join(path);
  if (!url) return fail_with(std::move(url).error(), "cannot build node endpoint /{}", path);
  return url;
}

Result<nlohmann::json> node_read_json(secure_http::RequestBuilder request) {
  auto response = ZUB_TRY(std::move(request).send());
  const std::string content_type = shown_content_type(response);
  Bytes body = ZUB_TRY(secure_http::read_body_limited(response, kNodeReplyLimit));
  // The status is judged before the body is parsed, so an error page that is not JSON is still
  // shown, cut to size, instead of being reported as a parse failure.
  if (!response.is_success()) {
    return fail("node returned {}; content-type: {}; body: {}",
                secure_http::status_text(response.status()), content_type,
                codec::peer_text(as_text(body), 1024));
  }
  auto value = json::parse(as_text(body));
  if (!value) return fail_with(std::move(value).error(), "node returned non-JSON response");
  return value;
}

Result<nlohmann::json> node_get_status(const NodeClientConfig& config) {
  Url url = ZUB_TRY(node_endpoint_url(config.node_url, "/node/status"));
  auto request = ZUB_TRY(config.client.request("GET", url.href()));
  return secure_http::unless_refused(node_read_json(std::move(request)), "/node/status");
}

Result<nlohmann::json> node_authed_get(const NodeClientConfig& config, std::string_view path) {
  // ZUB_TRY returns from this function when the request cannot be prepared, so a missing token
  // keeps its own message and is not taken for the node's refusal.
  return secure_http::unless_refused(node_read_json(ZUB_TRY(admin_request(config, "GET", path))), path);
}

Result<nlohmann::json> node_authed_post(const NodeClientConfig& config, std::string_view path,
                                        const nlohmann::json& body) {
  auto request = ZUB_TRY(admin_request(config, "POST", path));
  return secure_http::unless_refused(node_read_json(std::move(request).json(body)), path);
}

std::string node_url_text(const NodeClientConfig& config) {
  return without_trailing_slashes(config.node_url.href());
}
std::string admin_url_text(const NodeClientConfig& config) {
  return without_trailing_slashes(config.admin_url.href());
}

std::string cli_auth_key_location_text(const NodeClientConfig& config) {
  return config.cli_auth_key_path ? config.cli_auth_key_path->string()
                                  : std::string(kKeyNotFound.now());
}

}  // namespace zub::node_client
