#pragma once
// The mining menu when the local guard service runs the miner: every request goes to the guard
// with its API key and the stored guard session.

#include "core/error.hpp"

namespace zub::node_mgmt {

// Returns when the user leaves; an error only when the console fails.
Status mining_menu_guard();

}  // namespace zub::node_mgmt
