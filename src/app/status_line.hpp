#pragma once
// The status line under the start screen's and the main menu's header: the pinned trust anchor's
// fingerprint, whether the random source works right now, and whether the node runs our genesis.

#include <optional>
#include <string>
#include <string_view>

#include "codec/peer_text.hpp"

namespace zub::app {

// The genesis hash this build accepts (64 hex characters; empty when the build pins none, and
// then every reported genesis shows the mismatch).
std::string_view pinned_genesis_hash();

// `genesis`: the node's reported genesis hash, none when it reported none.
std::string shell_status_line(const std::optional<codec::PeerText>& genesis);

}  // namespace zub::app
