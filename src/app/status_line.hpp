#pragma once
// The status line under the start screen's and the main menu's header: the pinned trust anchor's
// fingerprint, whether the random source works right now, and whether the node runs our genesis.

#include <optional>
#include <string>
#include <string_view>

namespace zub::app {

// The genesis hash this build accepts (64 hex characters; empty when the build pins none, and
// then every reported genesis shows the mismatch).
std::string_view pinned_genesis_hash();

std::string shell_status_line(std::optional<std::string_view> genesis);

}  // namespace zub::app
