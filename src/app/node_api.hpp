#pragma once
// The node requests of the shell, each through the policy client with its own time limit and a
// capped reply reader. Remote texts are filtered before they reach the terminal by the callers.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/main_menu.hpp"
#include "core/error.hpp"

namespace zub::app {

// Start-up: GET "{base}/health" (4 s, explicit proxies removed); true on a 2xx answer.
bool node_health_ok_for_discovery(std::string_view base);

// The per-pass probe: GET "{base}/health" (3 s), and only when connected GET "{base}/node/status"
// for its `genesis_hash` (reply capped like every other API reply).
NodeLinkStatus node_link_probe(std::string_view node_base);

// A request that reached the node (status and JSON body, null when not JSON), or the transport
// failure after the request was built. Building failures (client, URL policy) are errors.
struct NodeReply {
  std::optional<std::string> transport_error;
  int status = 0;
  nlohmann::json body;  // null when the body is not JSON
  bool is_json = false;
  std::string text;
};

// POST "{base}/node/enroll" {fingerprint, token}, 10 s.
Result<NodeReply> node_enroll(std::string_view node_base, std::string_view fingerprint,
                              std::string_view token);
// GET "{base}/node/status", 5 s.
Result<NodeReply> node_status(std::string_view node_base);

// An unsigned member, or 0 when absent, negative, fractional or not a number.
std::uint64_t json_u64_or_zero(const nlohmann::json& object, std::string_view key);
// A text member cut to `limit` characters (server-text cut), or none.
std::optional<std::string> json_text(const nlohmann::json& object, std::string_view key,
                                     std::size_t limit);

}  // namespace zub::app
