#pragma once
// `node install` / `node join`: options and pre-install attestation, the first release source
// whose node release passes full verification, the files and configuration, the runtime
// environment, the start with its launch preflight and health probe, the optional miner start,
// and the post-install attestation with the install report.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "node_install/layout.hpp"

namespace zub::node_install {

struct InstallTiming {
  std::chrono::milliseconds fetch_limit{90000};
  std::chrono::milliseconds preflight_deadline{90000};
  std::chrono::milliseconds preflight_poll{2000};
  std::chrono::milliseconds probe_limit{5000};
};

// One verified node release from one source (each step's failure as its error).
Result<NodeInstallArtifacts> fetch_verified_node_release(const std::string& source,
                                                         std::chrono::milliseconds limit);

// Whether a /node/status body reports the launch preflight as verified: a JSON object whose
// member binary_launch_preflight_verified is true.
bool preflight_verified(std::string_view body);

// The health status of a /health body: its string member `status`, else "responded" for any
// other JSON, else nothing.
std::optional<std::string> health_status_of(std::string_view body);

// The whole flow; the summary text (pretty JSON and a line feed) to print on success.
Result<std::string> node_install(const std::vector<std::string>& words, std::string_view version,
                                 const InstallTiming& timing = {});

}  // namespace zub::node_install
