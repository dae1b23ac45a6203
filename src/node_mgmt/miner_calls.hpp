#pragma once
// The control calls of the local node's miner and admin functions. Each sends a small JSON body
// with the control token to the admin API (node_authed_post) and returns the node's JSON reply
// unchanged; none checks its arguments (callers do).

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "node_client/node_client.hpp"

namespace zub::node_mgmt {

// POST /miner/stop {}
Result<nlohmann::json> node_miner_stop(const node_client::NodeClientConfig& config);
// POST /miner/enroll {"reward_address", "storage_gb" when given}
Result<nlohmann::json> node_miner_enroll(const node_client::NodeClientConfig& config,
                                         std::string_view reward_address,
                                         std::optional<std::uint64_t> storage_gb);
// POST /miner/start {"reward_address"}
Result<nlohmann::json> node_miner_start(const node_client::NodeClientConfig& config,
                                        std::string_view reward_address);
// POST /admin/token/mint {"ttl_secs" when given}
Result<nlohmann::json> node_admin_mint_token(const node_client::NodeClientConfig& config,
                                             std::optional<std::int64_t> ttl_secs);
// POST /admin/mining/cabinet/issue {"one_time": true when asked, "ttl_secs" when given}
Result<nlohmann::json> node_admin_issue_cabinet(const node_client::NodeClientConfig& config,
                                                std::optional<std::int64_t> ttl_secs,
                                                bool one_time);

}  // namespace zub::node_mgmt
