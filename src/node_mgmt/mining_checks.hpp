#pragma once
// The checks the mining commands and menus run before a control call: the control token help,
// the node sync wait, the status block shown before enrolment and the running-miner guard.

#include <chrono>
#include <functional>
#include <string_view>

#include "core/error.hpp"
#include "node_client/node_client.hpp"

namespace zub::node_mgmt {

// Succeeds when the settings hold a control token; else fails with the help text for the
// profile's mode (local node, or server with the SSH line to fetch the token).
Status print_cli_auth_key_missing(const node_client::NodeClientConfig& config, bool english);

// Polls /node/status (at most 60 times, `sleep` of 5 s between) until the node is synced or has
// nothing to sync (height and peers 0). An unreachable node on the first attempt fails at once.
using SleepFn = std::function<void(std::chrono::milliseconds)>;
Status wait_for_node_sync(const node_client::NodeClientConfig& config, const SleepFn& sleep = {});

// The node status block before an enrolment; never fails (an unreachable node gives one line).
void print_miner_status(const node_client::NodeClientConfig& config,
                        std::string_view reward_address, std::string_view mode, bool english);

// Succeeds when /miner/status reports "running": true (on its "miner" member when present).
Status check_miner_running(const node_client::NodeClientConfig& config, bool english);

}  // namespace zub::node_mgmt
