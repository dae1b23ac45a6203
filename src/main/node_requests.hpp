#pragma once
// The node requests the `node` commands make to the server in use (the node management
// module's control requests) and the printing of their replies.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "node_mgmt/node_requests.hpp"
#include "secure_http/client.hpp"

namespace zub::cli {

inline constexpr std::chrono::milliseconds kNodeReadTimeout{10000};
inline constexpr std::chrono::milliseconds kKillSwitchTimeout{15000};

// The URL of the server in use without its trailing "/" characters.
Result<std::string> active_server_base();

using node_mgmt::check_node_response;
using node_mgmt::node_control_request;

// Pretty JSON (two-space indentation) of a value, followed by a newline, on standard output.
Status print_json_value(const nlohmann::json& value);

}  // namespace zub::cli
