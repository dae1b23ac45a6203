#pragma once
// The node's runtime environment: the signed CLI kit release of the same source (its manifest
// verified against the pinned authorities), the pinned key set and the node's local ML-DSA key
// beside the configuration, three fresh per-install secrets and the hash of this client. Written
// to "zub-node.env" (owner-only) and handed to the node at its start.

#include <string_view>

#include "core/error.hpp"
#include "node_install/layout.hpp"
#include "release/manifest.hpp"

namespace zub::node_install {

inline constexpr std::string_view kCliKitArtifact = "zub_cli_kit_v0.2.0.zip";

const release::ReleaseArtifact* find_cli_kit_asset(
    const std::vector<release::ReleaseArtifact>& artifacts);

// The 20 pairs in their fixed order.
Result<EnvPairs> prepare_node_runtime_env(const NodeInstallOptions& options,
                                          const NodeInstallLayout& layout,
                                          const NodeInstallArtifacts& artifacts);

// "NAME=value\n" per pair; a value holding a line break or NUL cannot be written and is refused.
Result<std::string> node_env_file_text(const EnvPairs& pairs);

}  // namespace zub::node_install
