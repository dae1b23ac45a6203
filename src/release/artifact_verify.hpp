#pragma once
// `verify <path>`: a downloaded release file checked by hand. Prints its SHA-256 and BLAKE3 and
// checks it against its ".sha256" sidecar and its native release manifest under the embedded
// self-update authority, whichever of the two lie beside it; with neither there is nothing to
// verify, which is an error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zub::release {

// The file is held in memory while it is hashed; nothing larger is read.
inline constexpr std::uint64_t kArtifactVerifyCap = 1024ull * 1024 * 1024;
inline constexpr std::uint64_t kArtifactSidecarCap = 1024 * 1024;

// The report to print (text, or pretty JSON with `json`), with its final line break.
Result<std::string> verify_artifact_command(const std::optional<std::string>& path, bool json,
                                            std::string_view ed25519_hex,
                                            std::string_view mldsa_hex);
// The same under this build's embedded authority.
Result<std::string> verify_artifact_command(const std::optional<std::string>& path, bool json);

}  // namespace zub::release
