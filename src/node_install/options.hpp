#pragma once
// What the user can steer in `node install` / `node join`: the argument words after the command
// word become one NodeInstallOptions record. Also the two URL rules that tie every download to a
// trusted source: which sources are accepted, and that each URL of a release record stays on the
// origin of the source that served it. Nothing here touches the network or the disk.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "release/api_records.hpp"

namespace zub::node_install {

namespace fs = std::filesystem;

inline constexpr std::string_view kDefaultInstallDir = "zub_node_install";
inline constexpr std::string_view kDefaultNodeDataDir = "zub_node_data";
inline constexpr std::string_view kNodeConfigName = "zub_node.toml";
inline constexpr std::string_view kNodeArtifactName = "zub_blockchain_node";

struct NodeInstallOptions {
  std::vector<std::string> sources;  // normalized, never empty, no duplicates
  fs::path install_dir{std::string(kDefaultInstallDir)};
  fs::path node_data_dir{std::string(kDefaultNodeDataDir)};
  fs::path config_path;
  std::optional<std::string> reward_address;  // as given (untrimmed)
  std::optional<std::string> mining_token;
  bool mint = false;
  bool no_run = false;
  bool allow_existing_zub = false;
  bool systemd = false;
};

Result<NodeInstallOptions> parse_node_install_options(const std::vector<std::string>& words);

// The values of a repeatable option, in order; a value is never read as an option word.
std::vector<std::string> collect_option_values(const std::vector<std::string>& words,
                                               std::string_view option);

// The normalized source: trimmed, trailing "/" removed, "https://" put in front when no scheme
// was typed. Plain http only to loopback or .onion hosts unless `allow_insecure`.
// `given_as` names where the value came from in its errors (the option).
Result<std::string> check_node_source(std::string_view value, bool allow_insecure,
                                      std::string_view given_as = "node source");

// A URL or path of a release record, resolved against the source; it must keep the source's
// scheme, host and port. The result is the resolved URL's serialization.
Result<std::string> check_download_url(std::string_view source, std::string_view url);

// A required record member: "release latest missing required {name}" when blank.
Result<std::string> release_latest_required_url(std::string_view source, std::string_view value,
                                                std::string_view name);

// The artifact URL of a record (its artifact_url, else "/downloads/" + artifact_path).
Result<std::string> release_latest_artifact_url(std::string_view source,
                                                const release::ReleaseLatestRecord& record);

// The last path segment of a URL (percent-encoding kept), or nothing.
std::optional<std::string> url_last_segment(std::string_view url);

}  // namespace zub::node_install
