#pragma once
// The "Node Admin" screen of My node: the node's profile and the emergency stop (an unsigned
// kill command, POST /node/kill_switch) against the node base address it is given.

#include <string_view>

#include "core/error.hpp"

namespace zub::node_mgmt {

// Nothing when the user leaves; an error when a prompt fails other than by a cancel, when no
// HTTP client can be built or the network policy refuses a request URL.
Status node_admin_menu(std::string_view node_base);

}  // namespace zub::node_mgmt
