#pragma once
// The node requests the `node` commands make to the server in use. Stand-ins for the mining and
// node management module's node_control_request / check_node_response, with the same behaviour;
// that module replaces them when it lands.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "secure_http/client.hpp"

namespace zub::cli {

inline constexpr std::chrono::milliseconds kNodeReadTimeout{10000};
inline constexpr std::chrono::milliseconds kKillSwitchTimeout{15000};

// The URL of the server in use without its trailing "/" characters.
Result<std::string> active_server_base();

// GET {server}{path} (10 s), with x-control-token when a token is given; the checked reply.
Result<nlohmann::json> node_control_request(const std::optional<std::string>& token,
                                            std::string_view path);

// Reads the reply as text (2 MiB): a status outside 200-299 fails with
// "node request failed: {status} {body cut to 1024 characters}"; a JSON body is returned as its
// value, any other text as a JSON string.
Result<nlohmann::json> check_node_response(secure_http::Response& response);

// Pretty JSON (two-space indentation) of a value, followed by a newline, on standard output.
Status print_json_value(const nlohmann::json& value);

}  // namespace zub::cli
