#pragma once
// Small texts of the release checks: the status vocabulary, version display, digest tokens, and
// the metadata checks (epoch, expiry, anti-rollback notice) of a history record or archive entry.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "release/api_records.hpp"

namespace zub::release {

struct CliIntegrityArchiveEntry;
struct ReleaseManifestV1;
struct ReleaseArtifact;

inline constexpr std::string_view kDefaultArtifact = "zub_cli.exe";
// What a signed manifest of this program's own releases says it is: its group, and the role of
// the executable it lists.
inline constexpr std::string_view kCliArtifactGroup = "zub_cli";
inline constexpr std::string_view kCliArtifactRole = "cli_executable";

// The manifest is one of this program's releases and `artifact`, one of its entries, is the CLI
// executable; else the mismatch, named.
Status release_manifest_is_cli(const ReleaseManifestV1& manifest, const ReleaseArtifact& artifact);

// "revoked", "expired" or "latest" when the trimmed, ASCII-lower-cased text is exactly that word,
// else "active" (the empty text included).
std::string_view release_status_normalize(std::string_view status);
// Every status but "revoked" and "expired".
bool release_status_usable(std::string_view status);

// The version without surrounding blanks, leading "v"s and then leading "V"s.
std::string_view version_strip_v(std::string_view version);
// "v" + version_strip_v, or "vunknown" when nothing is left.
std::string version_display_text(std::string_view version);

// The first white-space-separated token, ASCII-lower-cased, when it is 64 hex digits.
std::optional<std::string> parse_sha256_token(std::string_view text);

// The record's artifact trimmed, or "zub_cli.exe" when blank.
std::string release_artifact_label(std::string_view artifact);

// A history record: epoch and expiry must be present and the expiry not reached; an epoch below
// the stored one only prints the notice.
Status release_metadata_check(const CliReleaseHistoryRecord& record);
// An archive entry: expiry present and not reached; a missing epoch is no refusal here.
Status cached_release_metadata_check(const CliIntegrityArchiveEntry& entry);

}  // namespace zub::release
