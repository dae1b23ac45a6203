#pragma once
// `doctor`: the installation's health report. It only reads: the running executable's hash, the
// embedded self-update authority, the executable's standing as the release check judges it (the
// history, else the local archive or a local signed manifest), the update manifest as `update`
// judges it before downloading, the health of the seed nodes, the network policy and four
// environment variables' presence. A failing check is reported, never raised; only a client that cannot be
// built fails the command.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "release/api_records.hpp"
#include "release/executable.hpp"
#include "release/update.hpp"
#include "secure_http/client.hpp"
#include "secure_http/policy.hpp"

namespace zub::release {

inline constexpr std::chrono::milliseconds kDoctorManifestTimeout{8000};
inline constexpr std::chrono::milliseconds kDoctorHealthTimeout{4000};

struct DoctorSettings {
  std::string public_base;
  secure_http::ClientBuilder client_builder;
  std::function<Result<std::vector<CliReleaseHistoryRecord>>()> history;
  std::function<Result<ExeDigest>()> executable;
  std::string ed25519_hex;
  std::string mldsa_hex;
  secure_http::NetworkPolicy policy;
  std::function<bool(std::string_view)> env_present;
  // The last fall-back of the release check when the history cannot be had; none: no manifest.
  std::function<Result<std::filesystem::path>()> local_manifest;
  std::string running_version = std::string(kRunningVersion);
};
DoctorSettings doctor_settings_builtin();

// The report object (keys in ascending order) and its overall verdict.
Result<nlohmann::json> doctor_report(const DoctorSettings& settings);
// The text to print: pretty JSON with `json`, else the summary lines; each ends with a line break.
Result<std::string> doctor_command(const DoctorSettings& settings, bool json);

}  // namespace zub::release
