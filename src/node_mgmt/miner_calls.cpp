/*
 * Builds the small JSON bodies of the miner and admin calls and posts each through
 * node_authed_post, whose result, error included, goes straight back to the caller. The functions
 * share no state and enforce no order, so enrolling before starting is up to the caller.
 */
#include "node_mgmt/miner_calls.hpp"

namespace zub::node_mgmt {

using node_client::NodeClientConfig;

// Bodies are nlohmann objects (ordered maps), so their members go out in ascending key order.

Result<nlohmann::json> node_miner_stop(const NodeClientConfig& config) {
  return node_client::node_authed_post(config, "/miner/stop", nlohmann::json::object());
}

Result<nlohmann::json> node_miner_enroll(const NodeClientConfig& config,
                                         std::string_view reward_address,
                                         std::optional<std::uint64_t> storage_gb) {
  nlohmann::json body = nlohmann::json::object();
  body["reward_address"] = std::string(reward_address);
  // An absent quota leaves the member out instead of sending null.
  if (storage_gb) body["storage_gb"] = *storage_gb;
  return node_client::node_authed_post(config, "/miner/enroll", body);
}

Result<nlohmann::json> node_miner_start(const NodeClientConfig& config,
                                        std::string_view reward_address) {
  nlohmann::json body = nlohmann::json::object();
  body["reward_address"] = std::string(reward_address);
  return node_client::node_authed_post(config, "/miner/start", body);
}

Result<nlohmann::json> node_admin_mint_token(const NodeClientConfig& config,
                                             std::optional<std::int64_t> ttl_secs) {
  nlohmann::json body = nlohmann::json::object();
  // The test is for presence, not value: a ttl of 0 is still sent.
  if (ttl_secs) body["ttl_secs"] = *ttl_secs;
  return node_client::node_authed_post(config, "/admin/token/mint", body);
}

Result<nlohmann::json> node_admin_issue_cabinet(const NodeClientConfig& config,
                                                std::optional<std::int64_t> ttl_secs,
                                                bool one_time) {
  nlohmann::json body = nlohmann::json::object();
  // False is expressed by leaving the member out, so the node never receives "one_time": false
  // from here.
  if (one_time) body["one_time"] = true;
  if (ttl_secs) body["ttl_secs"] = *ttl_secs;
  return node_client::node_authed_post(config, "/admin/mining/cabinet/issue", body);
}

}  // namespace zub::node_mgmt
