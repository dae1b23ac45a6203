#pragma once
// Self-update: the new executable is taken only when the public release history lists it (not
// revoked, not expired, not below the stored epoch), its ".sha256" sidecar and the update manifest
// agree on its digest, the downloaded bytes have that digest, and the native release manifest
// signed by the embedded release authority lists them as this program's release of the version
// offered, in the CLI's role. Only then is it written beside the running executable (keeping its
// mode; listed as unfinished while it is written) and renamed over it in one step; every earlier
// failure leaves the executable, the data folder and the stored epoch as they were. A release
// older than the running one, or of a lower epoch than this machine already accepted, is refused.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "release/api_records.hpp"
#include "release/manifest.hpp"
#include "secure_http/client.hpp"

namespace zub::release {

inline constexpr std::chrono::milliseconds kUpdateTimeout{60000};
inline constexpr std::uint64_t kUpdateManifestLimit = 2 * 1024 * 1024;
inline constexpr std::uint64_t kUpdateDownloadLimit = 64 * 1024 * 1024;
inline constexpr std::string_view kUpdateManifestPath = "/dl/latest/version.json";
inline constexpr std::string_view kSidecarSuffix = ".sha256";
inline constexpr std::string_view kNativeManifestSuffix = ".manifest.json";
inline constexpr std::string_view kUpdateTempPrefix = ".zub_cli_update_";
inline constexpr std::string_view kRunningVersion = "0.2.0";

// ---- The address rules (`base`: the built-in public base).
// An https address on exactly the base's host; a path beginning with "/" is resolved against the
// base. Else "update URL must be under {base}" (or the URL parser's error).
Result<std::string> update_url_check(std::string_view text, std::string_view base);
// The address with `suffix` appended to its path (trailing "/" removed first); query kept.
Result<std::string> update_url_join(std::string_view url, std::string_view suffix);
// The record's release_manifest_url (checked) when set, else the download URL + ".manifest.json".
Result<std::string> update_manifest_url(std::string_view download_url,
                                        const CliReleaseHistoryRecord& record,
                                        std::string_view base);

// The native manifest is the embedded authority's and lists the bytes under the last path segment
// of the download address ("zub_cli.exe" when blank).
Status update_verify_native_manifest(const ReleaseManifestV1& manifest, std::string_view download_url,
                                     ByteView bytes, std::string_view ed25519_hex,
                                     std::string_view mldsa_hex);

// The artifact an update address downloads: the last segment of its path as written, or
// "zub_cli.exe" when that is blank.
Result<std::string> update_artifact_name(std::string_view download_url);

struct UpdateSettings;
// What the signed manifest says it is: a release of this program (its group), of the version
// offered and newer than the running one, whose artifact `artifact` has the CLI's role and is the
// CLI executable (published as "zub_cli.exe", or under this executable's own name). Else the
// mismatch, named.
Status update_check_signed_release(const ReleaseManifestV1& manifest, std::string_view artifact,
                                   std::string_view offered, const UpdateSettings& settings);

// ".zub_cli_update_{pid}_{16 hex}" in `folder`.
Result<std::filesystem::path> update_temp_file_name(const std::filesystem::path& folder);

// -1, 0 or 1 when both are release versions (dot-separated numbers after the leading "v"s; a
// "-" or "+" tail is ignored), none when either is not.
std::optional<int> update_version_compare(std::string_view a, std::string_view b);

// Everything the flow takes from outside, so that it can run against a local release server.
struct UpdateSettings {
  std::string public_base;                      // the built-in public base
  secure_http::ClientBuilder client_builder;    // the policy builder; the flow sets 60 s
  std::function<Result<std::vector<CliReleaseHistoryRecord>>()> history;
  std::string ed25519_hex;                      // the embedded self-update authority
  std::string mldsa_hex;
  Result<std::filesystem::path> executable = std::filesystem::path();
  std::string running_version = std::string(kRunningVersion);
};
// The settings of this build.
UpdateSettings update_settings_builtin();

// What the update decides before it downloads anything: the digest offered, the history record of
// the release (usable, unexpired, not below the stored epoch), whether it is the running version,
// and else, for a newer version, the three addresses to fetch. `doctor` reports the same checks.
struct UpdatePlan {
  std::string sha256;
  CliReleaseHistoryRecord record;
  bool up_to_date = false;
  std::string url;
  std::string sidecar_url;
  std::string native_manifest_url;
};
Result<UpdatePlan> update_plan(const UpdateSettings& settings, const CliUpdateManifest& manifest);

// What `update` checks of a planned (not up-to-date) release before it downloads the executable:
// the ".sha256" sidecar against the offered digest, the signed native release manifest under the
// embedded authority, the digest it signs for the artifact, and what it says the release is (the
// CLI's group, role and path; the offered, newer version). `doctor` reports the same verdict.
Status update_check_before_download(const secure_http::Client& client, const UpdateSettings& settings,
                                    const CliUpdateManifest& manifest, const UpdatePlan& plan);

// The update after the release check of the running executable: the line to print on success
// ("Already up to date" or "Updated to v{}. Restart to apply." with the signed manifest's version,
// and its line break).
Result<std::string> update_run(const UpdateSettings& settings);

}  // namespace zub::release
