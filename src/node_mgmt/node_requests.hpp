#pragma once
// The requests the `node` commands make to a node's control API on the server in use, and the
// one check every control reply goes through.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "secure_http/client.hpp"

namespace zub::node_mgmt {

// Reads the reply as text (2 MiB): a status outside 200-299 fails with
// "node request failed: {status and reason} {body cut to 1024 characters}"; a JSON body is
// returned as its value, any other text (also an empty body) as a JSON string.
Result<nlohmann::json> check_node_response(secure_http::Response& response);

// GET {server in use, trailing "/" removed}{path} with a 10 s limit, with x-control-token when a
// token is given; the checked reply, a refusal ("ok" false) its failure (secure_http/refusal.hpp).
Result<nlohmann::json> node_control_request(const std::optional<std::string>& token,
                                            std::string_view path);

}  // namespace zub::node_mgmt
