#pragma once
// The disk side of a node install: where each file goes, the one write primitive, the verified
// release files, the node configuration, the node's local ML-DSA key, the removal of an old
// install, and the start of the node program.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "node_install/options.hpp"

namespace zub::node_install {

inline constexpr std::string_view kAdminListen = "127.0.0.1:9092";
inline constexpr std::uint64_t kDefaultNetworkMagic = 1123581321;

struct NodeInstallLayout {
  fs::path node_binary_path;
  fs::path node_manifest_path;
  fs::path genesis_path;
  fs::path genesis_signatures_path;
  fs::path bootstrap_list_path;
  fs::path bootstrap_manifest_path;
  fs::path config_path;
  std::string admin_listen{kAdminListen};
};

// The verified downloads of one release source.
struct NodeInstallArtifacts {
  Bytes node_manifest;
  Bytes node_binary;
  std::string node_binary_sha256;
  std::string genesis_hash;
  Bytes genesis;
  Bytes genesis_signatures;
  Bytes bootstrap_list;
  Bytes bootstrap_manifest;
  std::string source;
};

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

NodeInstallLayout node_install_layout(const NodeInstallOptions& options);

enum class FileAccess { shared, owner_only, executable };

// Parent folders created; the bytes go to a new temporary file with a unique name beside the
// target, which then replaces the target by a rename. Errors: the file system's for the folders,
// "write temp {}", "atomic rename {}".
Status write_release_file(const fs::path& target, ByteView bytes,
                          FileAccess access = FileAccess::shared);

// The six verified release files (the node program executable).
Status write_install_files(const NodeInstallLayout& layout, const NodeInstallArtifacts& artifacts);

// The network magic of a genesis file: its unsigned integer member `network_magic`, else the
// default.
std::uint64_t genesis_network_magic(ByteView genesis);

// A TOML basic string (between double quotes) holding `text` exactly.
std::string toml_string(std::string_view text);

// "zub_node.toml" from the fixed template; a fresh node_id every time.
Status write_node_config(const NodeInstallLayout& layout, const NodeInstallOptions& options,
                         const NodeInstallArtifacts& artifacts);

fs::path absolute_path(const fs::path& path);
std::string toml_path_text(const fs::path& path);

// "security/validator_pq_key.json" beside the configuration (owner-only); an existing file is kept.
Result<fs::path> ensure_validator_pq_key(const NodeInstallLayout& layout);

// Removes the old install folder, then the old data folder; only folders whose last component
// names "zub", never a file system root.
Status remove_managed_path(const NodeInstallOptions& options);

// Starts the node program with "--config {config}" and the pairs added to this environment,
// detached, every standard stream on the null device.
Status spawn_node_process(const NodeInstallLayout& layout, const EnvPairs& env);

}  // namespace zub::node_install
