#pragma once
// Where guard requests go and what credentials they carry. The guard listens on this machine
// only, so its requests bypass the network policy: a client of their own (no proxy of any kind,
// no redirects, 10 s for the whole request) and a loopback rule stricter than the policy's
// (exactly localhost, 127.0.0.1 or [::1]).

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "secure_http/client.hpp"
#include "secure_http/url.hpp"

namespace zub::guard_client {

inline constexpr std::string_view kGuardUrlVar = "ZUB_GUARD_URL";
// Moves the guard folder (guard_home_dir).
inline constexpr std::string_view kCliHomeVar = "ZUB_CLI_HOME";
inline constexpr std::string_view kDefaultGuardUrl = "http://127.0.0.1:9093";
inline constexpr std::string_view kStatusPath = "/guard/status";
inline constexpr std::chrono::milliseconds kGuardTimeout{10000};
inline constexpr std::uint64_t kApiKeyCap = 256;

// ZUB_GUARD_URL exactly as set (not trimmed; an empty value fails later), else the default.
std::string guard_base_url();

// The folder that holds guard_api.key: {ZUB_CLI_HOME}/zub_data, else the nearest "zub_data"
// folder at or above ZUB_DATA_DIR, else the data folder.
std::filesystem::path guard_home_dir();
std::filesystem::path guard_api_key_path();

// The base URL checked (loopback host only) and the path joined to it. Errors:
// "invalid ZUB_GUARD_URL" (over the parse failure), "ZUB_GUARD_URL must be loopback only",
// "invalid guard path" (empty, not starting with "/", or a "." or ".." segment in any spelling).
Result<secure_http::Url> guard_endpoint_url(std::string_view base, std::string_view path);

// A new client with the guard settings.
Result<secure_http::Client> guard_http_client();

// Adds Authorization (Bearer key), x-zub-guard-timestamp and x-zub-guard-nonce, except for
// "/guard/status". Errors: "cannot read {}", "invalid guard_api.key at {}",
// "guard_api.key is required for {}" (the path).
Result<secure_http::RequestBuilder> guard_auth_headers(secure_http::RequestBuilder request,
                                                       std::string_view path);

// A guard URL given on the command line: loopback only, returned with its trailing "/" removed.
// Errors: "invalid Guard URL" (over the parse failure), "Guard URL must be loopback only".
Result<std::string> check_guard_url_arg(std::string_view text);

// A node URL given on the command line (`--node-url`): http(s), a host, no credentials, no query
// or fragment. Need not be loopback.
Status check_node_url_arg(std::string_view text);

// A value typed by the user, made one path segment: percent-encoded so "/", "?", "#" and "%"
// stay inside it; "." and ".." (which would walk the path) are refused with "invalid guard path".
Result<std::string> guard_path_segment(std::string_view value);

}  // namespace zub::guard_client
