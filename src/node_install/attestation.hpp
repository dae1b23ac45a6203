#pragma once
// Evidence of what the machine looked like before and after a node install: a pre-install
// snapshot (and the clean-server check, with a backup of existing ZUB state on override), a
// post-install snapshot, and a report tying both together by their SHA-256. Every record is
// pretty JSON with a ".sha256" companion file. The probes use the usual system tools and files;
// a missing one gives a fixed text, so the records are written on every system.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace zub::node_install {

namespace fs = std::filesystem;

struct InstallPathEntry {
  std::string path;
  bool exists = false;
  std::string kind;  // "absent", "dir", "file"
  std::optional<std::string> sha256;
};

struct InstallPreinstallSnapshot {
  std::string schema = "zub.install_attestation.preinstall.v1";
  std::string timestamp_utc;
  std::string hostname;
  std::string os_release;
  std::string kernel;
  std::string arch;
  std::string disk_summary;
  std::string memory_summary;
  std::vector<std::string> listening_tcp_ports;
  std::vector<std::string> zub_services;
  std::vector<InstallPathEntry> existing_zub_paths;
  std::vector<std::pair<std::string, std::string>> existing_zub_artifacts;  // sorted by path
  std::string cli_kit_version;
  std::vector<std::string> source_hosts;
  std::vector<std::string> install_flags;
  bool clean = true;
};

struct PostinstallInput {
  fs::path node_binary_path;
  std::string node_binary_sha256;
  fs::path node_manifest_path;
  std::string genesis_hash;
  fs::path bootstrap_manifest_path;
  std::string admin_bind;
  std::optional<bool> binary_launch_preflight_verified;
  std::optional<std::string> health_status;
  bool mining_started = false;
};

struct InstallPostinstallSnapshot {
  std::string schema = "zub.install_attestation.postinstall.v1";
  std::string timestamp_utc;
  std::string node_binary_path;
  std::string node_binary_sha256;
  std::string node_manifest_sha256;
  std::string genesis_hash;
  std::string bootstrap_manifest_sha256;
  std::string admin_bind;
  std::string systemd_status;
  std::vector<std::string> bound_ports;
  std::optional<bool> binary_launch_preflight_verified;
  std::optional<std::string> health_status;
  bool mining_started = false;
};

template <class T>
struct Hashed {
  T record;
  std::string sha256;
};

// Where the probes look; the defaults are the real system's.
struct AttestationProbes {
  std::vector<std::string> known_paths = {"/root/NODE_ZUB", "/root/zub_data", "/opt/zub",
                                          "/opt/zub_node", "/var/lib/zub",
                                          "/etc/systemd/system/zub-node.service"};
  fs::path os_release = "/etc/os-release";
  fs::path meminfo = "/proc/meminfo";
  // The installed service units are listed from the system this folder holds ("/" is this
  // machine's own).
  fs::path systemd_root = "/";
};

// The probes of a real install: the real system's paths, or, when ZUB_INSTALL_SCAN_ROOT is set
// and not blank, the known paths and the service units taken under that folder, so that the
// clean-server check can look at a prepared tree instead of this machine's state. The machine
// description (OS release, memory) stays this machine's.
AttestationProbes install_attestation_probes();

// ZUB_INSTALL_ATTESTATION_DIR when set and not blank, else "/var/lib/zub/install_attestation";
// created (owner-only). One shared with other users, or lying in a folder another user may
// change, is refused as the data folder is (secure_fs::refuse_shared_folder), its mode unchanged.
Result<fs::path> install_attestation_dir();

std::optional<std::string> run_capture(const std::string& command,
                                       const std::vector<std::string>& args);
std::vector<std::string> list_listening_ports();
std::vector<InstallPathEntry> scan_known_paths(const std::vector<std::string>& paths);
std::optional<std::string> sha256_file_hex(const fs::path& path);
bool is_node_process_name(std::string_view line);
std::vector<std::string> redact_install_flags(const std::vector<std::string>& words);

Result<Hashed<InstallPreinstallSnapshot>> preinstall_snapshot(
    const fs::path& folder, const std::vector<std::string>& sources,
    const std::vector<std::string>& words, std::string_view version,
    const AttestationProbes& probes = {});

// Nothing when clean; the backup archive path when existing state was archived.
Result<std::optional<std::string>> preinstall_clean_check(const fs::path& folder,
                                                          const InstallPreinstallSnapshot& snapshot,
                                                          bool allow_existing_zub);

Result<Hashed<InstallPostinstallSnapshot>> postinstall_snapshot(const fs::path& folder,
                                                                const PostinstallInput& input);

// The SHA-256 of "install_report.json".
Result<std::string> write_install_report(const fs::path& folder,
                                         const Hashed<InstallPreinstallSnapshot>& pre,
                                         const Hashed<InstallPostinstallSnapshot>& post,
                                         bool allow_existing_zub,
                                         const std::optional<std::string>& backup);

// The pretty JSON of the records (members in their fixed order).
std::string preinstall_snapshot_json(const InstallPreinstallSnapshot& s);
std::string postinstall_snapshot_json(const InstallPostinstallSnapshot& s);

}  // namespace zub::node_install
