#pragma once
// The checks every downloaded piece of a node release passes before anything of it is written:
// against the release authorities compiled into the program, never against keys offered by the
// source. The signature arithmetic is the release module's; this decides what is checked, in
// which order, with which minimum, and what the failures say.

#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "release/api_records.hpp"
#include "release/genesis.hpp"
#include "release/manifest.hpp"
#include "release/verify.hpp"

namespace zub::node_install {

using release::PinnedReleaseKey;

// The pinned set compiled into this build (at least 3 authorities).
Result<std::vector<PinnedReleaseKey>> load_pinned_release_keys();

// The latest-release reply: an envelope with `release`, or a bare record.
Result<release::ReleaseLatestRecord> parse_release_latest(ByteView body);

// The record's release_id and version (when given) must be the manifest's, and its platform
// (when given) must name the system and processor this program runs on.
Status check_release_latest_consistency(const release::ReleaseLatestRecord& record,
                                        const release::ReleaseManifestV1& manifest);

// Whether a release platform text names this running platform (ASCII case ignored).
bool release_platform_matches(std::string_view platform);

// 2-of-3 (or the manifest's higher threshold) by the pinned authorities, the node-binary group,
// the binary's size and digest, and the binary being the latest release of the record.
Status verify_node_release_manifest(const release::ReleaseManifestV1& manifest,
                                    std::string_view artifact_path, ByteView binary,
                                    std::string_view latest_sha256,
                                    const std::vector<PinnedReleaseKey>& pinned);

// The signed bootstrap peer list.
Status verify_bootstrap_manifest(ByteView list, ByteView manifest_bytes,
                                 const std::vector<PinnedReleaseKey>& pinned);

// The genesis file against the pinned genesis roots; the genesis hash (64 lower-case hex).
Result<std::string> verify_genesis_pinned(ByteView genesis, ByteView signatures,
                                          const release::GenesisAnchor& anchor);

// The 2-of-3 (or higher) check against the pinned authorities, giving the signatures that counted
// toward it: one per pinned authority, each verified, in manifest order. The keys are matched
// exactly as the threshold check matches them, because it is that check.
Result<std::vector<const release::ReleaseSignature*>> counted_signatures(
    const release::ReleaseManifestV1& manifest, const std::vector<PinnedReleaseKey>& pinned);

}  // namespace zub::node_install
