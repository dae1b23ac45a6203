/*
 * Records the state of a machine before and after a node install as JSON files, each with a
 * SHA-256 companion, and backs up earlier state when an override is allowed. Each step writes into
 * the folder it is given, which install_attestation_dir picks and creates. preinstall_snapshot
 * probes the machine, and preinstall_clean_check then uses its verdict to pass, refuse or archive.
 * postinstall_snapshot records the result, and write_install_report ties both snapshots together
 * by their hashes. A probe that yields nothing leaves a substitute text or an empty list, whereas
 * a failed write ends the step with an error.
 */
#include "node_install/attestation.hpp"

#include <algorithm>

#include "codec/text.hpp"
#include "core/time_format.hpp"
#include "json/writer.hpp"
#include "node_install/layout.hpp"
#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/tree.hpp"
#include "release/manifest.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::node_install {

namespace attestation_detail {

constexpr std::uint64_t kHashedFileCap = 1ull << 30;
constexpr std::uint64_t kProbeFileCap = 1024 * 1024;

std::string now_rfc3339() {
  return rfc3339_utc_seconds(static_cast<std::int64_t>(platform::unix_now_secs()));
}

// A final line feed yields one more, empty line: "a\n" gives "a" and "". The callers look for a
// prefix or a token, so the empty line does no harm to them.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line has no line feed; taking the end of the text moves start past the size and
    // ends the loop.
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> split_ws(std::string_view line) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    std::size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    // Blanks at the end of the line leave i and j equal, and no empty token is added. Callers may
    // therefore take the first token as real text once the list is not empty.
    if (j > i) tokens.emplace_back(line.substr(i, j - i));
    i = j;
  }
  return tokens;
}

// A probe file read through its links (os-release is usually one).
std::optional<std::string> read_probe_file(const fs::path& path) {
  auto real = platform::resolve_path(path);
  if (!real) return std::nullopt;
  auto text = secure_fs::read_text_capped(*real, kProbeFileCap);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::string os_release_name(const fs::path& path) {
  auto text = read_probe_file(path);
  if (!text) return "windows";
  for (const std::string& line : split_lines(*text)) {
    if (!line.starts_with("PRETTY_NAME=")) continue;
    std::string_view v = std::string_view(line).substr(12);
    while (v.starts_with('"')) v.remove_prefix(1);
    while (v.ends_with('"')) v.remove_suffix(1);
    return std::string(v);
  }
  return "windows";
}

// Takes the first line that starts with each of the two names, trimmed but otherwise as it stands,
// and joins them with " | ". A readable file settles the answer even when a line is absent, which
// then shows as unknown; `free` is asked only when the file cannot be read.
std::string memory_summary(const fs::path& meminfo) {
  if (auto text = read_probe_file(meminfo)) {
    std::string total = "MemTotal: unknown", available = "MemAvailable: unknown";
    bool have_total = false, have_available = false;
    for (const std::string& line : split_lines(*text)) {
      if (!have_total && line.starts_with("MemTotal")) {
        total = std::string(codec::trim(line));
        have_total = true;
      } else if (!have_available && line.starts_with("MemAvailable")) {
        available = std::string(codec::trim(line));
        have_available = true;
      }
    }
    return total + " | " + available;
  }
  return run_capture("free", {"-m"}).value_or("unavailable");
}

// Asks systemd for its service unit files and keeps the first word, the unit name, of the lines
// that match. At most 50 names are kept. The list is empty when nothing matches and also when
// systemctl gives no output, so it is not proof that systemd was asked successfully.
std::vector<std::string> zub_services(const fs::path& systemd_root) {
  std::vector<std::string> out;
  std::vector<std::string> args = {"list-unit-files", "--type=service", "--no-legend", "--no-pager"};
  // Another root is passed on to systemctl, so that a scan of a different tree lists the units of
  // that tree and not those of the running system.
  if (systemd_root != "/") args.insert(args.begin(), "--root=" + platform::path_text(systemd_root));
  auto text = run_capture("systemctl", args);
  if (!text) return out;
  for (const std::string& line : split_lines(*text)) {
    if (out.size() >= 50) break;
    if (!is_node_process_name(line)) continue;
    auto tokens = split_ws(line);
    if (!tokens.empty()) out.push_back(tokens.front());
  }
  return out;
}

// A known folder that holds nothing but the way down to the attestation folder is the
// attestation's own doing, not ZUB state found on the machine.
bool only_holds_attestation(const InstallPathEntry& entry, const fs::path& folder) {
  if (entry.kind != "dir") return false;
  auto real = platform::resolve_path(folder);
  const fs::path att = real ? *real : folder;
  const fs::path dir(entry.path);
  // With /var/lib/zub as the entry and /var/lib/zub/install_attestation as the folder, this is
  // "install_attestation". An entry that is the folder itself gives ".", and one that does not
  // contain it gives a path starting with "..", so neither is excused.
  const fs::path rel = att.lexically_relative(dir);
  if (rel.empty() || rel.begin()->string() == ".." || rel == ".") return false;
  auto names = platform::list_dir_names(dir);
  // A single other name beside the expected one makes the entry count as earlier state. A folder
  // that cannot be listed is not excused either.
  return names && names->size() == 1 && names->front() == rel.begin()->string();
}

// The record, then its companion with the hex SHA-256 and a line feed.
Result<std::string> write_record(const fs::path& folder, std::string_view stem,
                                 const std::string& text) {
  const fs::path json_path = folder / (std::string(stem) + ".json");
  const fs::path hash_path = folder / (std::string(stem) + ".sha256");
  ZUB_TRY_CTX(write_release_file(json_path, as_bytes(text)), "cannot write {}",
              secure_fs::quoted_path(json_path));
  // The hash covers exactly the text handed to the JSON file, and is returned without the line
  // feed that the companion carries. The record goes first, so a failure in between can leave it
  // without a matching companion, and the caller gets the error.
  const std::string hash = release::sha256_hex(as_bytes(text));
  ZUB_TRY_CTX(write_release_file(hash_path, as_bytes(hash + "\n")), "cannot write {}",
              secure_fs::quoted_path(hash_path));
  return hash;
}

// Writes the key even without a value, as null, so a reader can tell "not checked" from false.
void entry_opt_bool(json::Writer& w, std::string_view key, std::optional<bool> v) {
  w.key(key);
  if (v)
    w.boolean(*v);
  else
    w.null();
}

}  // namespace attestation_detail

// Gives the default places to look at, or the same places moved under ZUB_INSTALL_SCAN_ROOT. Only
// the known paths and the systemd root move; os_release and meminfo keep their defaults.
AttestationProbes install_attestation_probes() {
  AttestationProbes probes;
  auto root = platform::env_text("ZUB_INSTALL_SCAN_ROOT");
  if (!root || codec::is_blank(*root)) return probes;
  const fs::path base(*root);
  // The leading slash has to be removed, because joining an absolute path would discard the base.
  // With base /mnt/t, /etc/zub becomes /mnt/t/etc/zub.
  for (std::string& p : probes.known_paths) p = platform::path_text(base / fs::path(p).relative_path());
  probes.systemd_root = base;
  return probes;
}

Result<fs::path> install_attestation_dir() {
  fs::path folder = "/var/lib/zub/install_attestation";
  if (auto v = platform::env_text("ZUB_INSTALL_ATTESTATION_DIR"); v && !codec::is_blank(*v))
    folder = *v;
  // Judged as the data folder is, before anything in it is read, written or made: the records
  // and a backup of earlier state go there.
  static constexpr secure_fs::UiText kAttestationRole{"install attestation", "аттестации установки"};
  // The refusal comes before the folder is created, so a rejected place is left untouched.
  ZUB_TRY(secure_fs::refuse_shared_folder_in_use({folder, kAttestationRole, "ZUB_INSTALL_ATTESTATION_DIR"}));
  ZUB_TRY_CTX(platform::create_dirs_owner_only(folder), "cannot create attestation dir {}",
              secure_fs::quoted_path(folder));
  return folder;
}

// Gives the trimmed output of a command, or none when it could not be run, ended with a code other
// than 0, or printed only blanks. Callers can thus supply a substitute with value_or and never
// record an empty text.
std::optional<std::string> run_capture(const std::string& command,
                                       const std::vector<std::string>& args) {
  auto run = platform::run_capture_output(command, args);
  if (!run || run->exit_code != 0) return std::nullopt;
  std::string text(codec::trim(codec::utf8_lossy(run->output)));
  if (text.empty()) return std::nullopt;
  return text;
}

std::vector<std::string> list_listening_ports() {
  using namespace attestation_detail;
  std::vector<std::string> out;
  auto text = run_capture("ss", {"-ltnH"});
  // Also tried when ss ran well but listed nothing, since run_capture makes no difference between
  // empty output and failure.
  if (!text) text = run_capture("netstat", {"-ltn"});
  if (!text) return out;
  for (const std::string& line : split_lines(*text)) {
    if (out.size() >= 100) break;
    for (const std::string& token : split_ws(line)) {
      if (token.find(':') != std::string::npos) {
        out.push_back(token);
        break;
      }
    }
  }
  return out;
}

// Hashes the file that a link leads to, reading it whole into memory under the cap. None means
// that it could not be resolved or read, which callers record as a missing hash and not as an
// error.
std::optional<std::string> sha256_file_hex(const fs::path& path) {
  auto real = platform::resolve_path(path);
  if (!real) return std::nullopt;
  auto bytes = secure_fs::read_file_capped(*real, attestation_detail::kHashedFileCap);
  if (!bytes) return std::nullopt;
  return release::sha256_hex(*bytes);
}

// Gives one entry for each path, in the order given, absent ones included, so the record also
// shows where nothing was found. Whatever is not a directory counts as "file", and its hash stays
// empty when the content cannot be read.
std::vector<InstallPathEntry> scan_known_paths(const std::vector<std::string>& paths) {
  std::vector<InstallPathEntry> out;
  for (const std::string& p : paths) {
    InstallPathEntry e{p, false, "absent", std::nullopt};
    if (auto info = platform::stat_path(p)) {
      e.exists = true;
      if (info->type == platform::FileType::directory) {
        e.kind = "dir";
      } else {
        e.kind = "file";
        e.sha256 = sha256_file_hex(p);
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Looks for the letters anywhere in the line and in either case, so the whole systemctl line is
// tested and not just the unit name.
bool is_node_process_name(std::string_view line) {
  return codec::to_ascii_lower(line).find("zub") != std::string::npos;
}

// Hides the values of secret flags before the command line goes into a record. Both spellings are
// covered: "--token abc" becomes "--token <redacted>", and "--token=abc" becomes
// "--token=<redacted>". A new flag that carries a secret has to be added to kSecret, because names
// are matched exactly and other words are copied as they are.
std::vector<std::string> redact_install_flags(const std::vector<std::string>& words) {
  static constexpr std::string_view kSecret[] = {"--token", "--password", "--mining-token",
                                                 "--control-token"};
  auto is_secret = [](std::string_view w) {
    return std::find(std::begin(kSecret), std::end(kSecret), w) != std::end(kSecret);
  };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (is_secret(w)) {
      out.push_back(w);
      out.push_back("<redacted>");
      // Steps over the value, which must not reach the output. For a flag at the end of the line
      // the marker is still added, and the loop simply ends.
      ++i;
      continue;
    }
    const auto eq = w.find('=');
    if (eq != std::string::npos && eq > 0 && is_secret(std::string_view(w).substr(0, eq))) {
      out.push_back(w.substr(0, eq) + "=<redacted>");
      continue;
    }
    out.push_back(w);
  }
  return out;
}

// The hash of the preinstall record is taken over this text, so a change to the keys, their order
// or the layout changes the hash even for the same data.
std::string preinstall_snapshot_json(const InstallPreinstallSnapshot& s) {
  json::Writer w(json::Style::pretty);
  w.begin_object();
  json::json_entry_str_pretty(w, "schema", s.schema);
  json::json_entry_str_pretty(w, "timestamp_utc", s.timestamp_utc);
  json::json_entry_str_pretty(w, "hostname", s.hostname);
  json::json_entry_str_pretty(w, "os_release", s.os_release);
  json::json_entry_str_pretty(w, "kernel", s.kernel);
  json::json_entry_str_pretty(w, "arch", s.arch);
  json::json_entry_str_pretty(w, "disk_summary", s.disk_summary);
  json::json_entry_str_pretty(w, "memory_summary", s.memory_summary);
  json::json_entry_str_list_pretty(w, "listening_tcp_ports", s.listening_tcp_ports);
  json::json_entry_str_list_pretty(w, "zub_services", s.zub_services);
  w.key("existing_zub_paths");
  w.begin_array();
  for (const InstallPathEntry& e : s.existing_zub_paths) {
    w.element();
    w.begin_object();
    json::json_entry_str_pretty(w, "path", e.path);
    json::json_entry_bool_pretty(w, "exists", e.exists);
    json::json_entry_str_pretty(w, "kind", e.kind);
    // An entry without a hash, such as a directory or an absent path, has no "sha256" key at all.
    if (e.sha256) json::json_entry_str_pretty(w, "sha256", *e.sha256);
    w.end_object();
  }
  w.end_array();
  w.key("existing_zub_artifacts");
  w.begin_object();
  for (const auto& [path, hash] : s.existing_zub_artifacts) json::json_entry_str_pretty(w, path, hash);
  w.end_object();
  json::json_entry_str_pretty(w, "cli_kit_version", s.cli_kit_version);
  json::json_entry_str_list_pretty(w, "source_hosts", s.source_hosts);
  json::json_entry_str_list_pretty(w, "install_flags", s.install_flags);
  json::json_entry_bool_pretty(w, "clean", s.clean);
  w.end_object();
  return w.take();
}

std::string postinstall_snapshot_json(const InstallPostinstallSnapshot& s) {
  json::Writer w(json::Style::pretty);
  w.begin_object();
  json::json_entry_str_pretty(w, "schema", s.schema);
  json::json_entry_str_pretty(w, "timestamp_utc", s.timestamp_utc);
  json::json_entry_str_pretty(w, "node_binary_path", s.node_binary_path);
  json::json_entry_str_pretty(w, "node_binary_sha256", s.node_binary_sha256);
  json::json_entry_str_pretty(w, "node_manifest_sha256", s.node_manifest_sha256);
  json::json_entry_str_pretty(w, "genesis_hash", s.genesis_hash);
  json::json_entry_str_pretty(w, "bootstrap_manifest_sha256", s.bootstrap_manifest_sha256);
  json::json_entry_str_pretty(w, "admin_bind", s.admin_bind);
  json::json_entry_str_pretty(w, "systemd_status", s.systemd_status);
  json::json_entry_str_list_pretty(w, "bound_ports", s.bound_ports);
  // Null when the preflight result is not known, so the record does not claim that it failed.
  attestation_detail::entry_opt_bool(w, "binary_launch_preflight_verified",
                                     s.binary_launch_preflight_verified);
  json::json_entry_opt_str_pretty(w, "health_status", s.health_status);
  json::json_entry_bool_pretty(w, "mining_started", s.mining_started);
  w.end_object();
  return w.take();
}

// Probes the machine, judges whether it is clean and writes the record. The record is written
// whatever the verdict, because the refusal in preinstall_clean_check tells the user that it is
// there. The verdict and the artifact list come from the same scan, so they describe the same
// moment.
Result<Hashed<InstallPreinstallSnapshot>> preinstall_snapshot(
    const fs::path& folder, const std::vector<std::string>& sources,
    const std::vector<std::string>& words, std::string_view version,
    const AttestationProbes& probes) {
  using namespace attestation_detail;
  InstallPreinstallSnapshot s;
  s.existing_zub_paths = scan_known_paths(probes.known_paths);
  s.zub_services = zub_services(probes.systemd_root);
  // Starts from the services and can only be turned off by the paths below: one matching service
  // or one existing path is enough to make the machine not clean.
  s.clean = s.zub_services.empty();
  for (const InstallPathEntry& e : s.existing_zub_paths) {
    if (e.exists && !only_holds_attestation(e, folder)) s.clean = false;
    if (e.sha256) s.existing_zub_artifacts.emplace_back(e.path, *e.sha256);
  }
  // Sorted by path and then hash, so the order in the record does not depend on the order of the
  // known paths.
  std::sort(s.existing_zub_artifacts.begin(), s.existing_zub_artifacts.end());
  s.timestamp_utc = now_rfc3339();
  s.hostname = run_capture("hostname", {}).value_or("unavailable");
  s.os_release = os_release_name(probes.os_release);
  s.kernel = run_capture("uname", {"-r"}).value_or("unavailable");
  s.arch = run_capture("uname", {"-m"}).value_or("x86_64");
  s.disk_summary = run_capture("df", {"-hP", "/"}).value_or("unavailable");
  s.memory_summary = memory_summary(probes.meminfo);
  s.listening_tcp_ports = list_listening_ports();
  s.cli_kit_version = std::string(version);
  s.source_hosts = sources;
  // The words are redacted before they enter the snapshot, so neither the file nor the returned
  // record holds the values of the secret flags.
  s.install_flags = redact_install_flags(words);
  std::string hash = ZUB_TRY(write_record(folder, "preinstall_snapshot", preinstall_snapshot_json(s)));
  return Hashed<InstallPreinstallSnapshot>{std::move(s), std::move(hash)};
}

// Has three outcomes: none when the snapshot is clean, an error when earlier state exists and no
// override was given, and otherwise the path of the finished backup. The snapshot's verdict is
// used as it is, while the list of paths is built again by the same rule that preinstall_snapshot
// applied.
Result<std::optional<std::string>> preinstall_clean_check(const fs::path& folder,
                                                          const InstallPreinstallSnapshot& snapshot,
                                                          bool allow_existing_zub) {
  if (snapshot.clean) return std::optional<std::string>();
  std::vector<std::string> existing;
  for (const InstallPathEntry& e : snapshot.existing_zub_paths)
    if (e.exists && !attestation_detail::only_holds_attestation(e, folder)) existing.push_back(e.path);
  if (!allow_existing_zub) {
    auto join = [](const std::vector<std::string>& v) {
      std::string out;
      for (const std::string& s : v) out += (out.empty() ? "" : ", ") + s;
      return out;
    };
    return fail(
        "ABORT: server is NOT clean — existing ZUB state found: [{}] services: [{}]. Preinstall "
        "snapshot written to {}. Re-run with --allow-existing-zub to backup+override.",
        join(existing), join(snapshot.zub_services), platform::path_text(folder));
  }
  const std::string stamp = format_civil(
      civil_from_unix(static_cast<std::int64_t>(platform::unix_now_secs())), "%Y%m%dT%H%M%SZ");
  const fs::path archive = folder / fmt::format("pre_existing_zub_backup_{}.tar.gz", stamp);
  std::vector<std::string> kept;
  // Looked up again, because a path may have gone since the snapshot and tar fails on a name that
  // does not exist.
  for (const std::string& p : existing)
    if (platform::stat_path(p)) kept.push_back(p);
  // Also reached when services alone made the machine not clean: there is then nothing to archive,
  // and the override fails instead of going on without a backup.
  if (kept.empty()) return fail("override requested but no existing ZUB paths found to back up");

  // The archive is made under a fresh name inside the (owner-only) attestation folder, never
  // under a name another user could guess in a shared temporary folder.
  const fs::path temp = ZUB_TRY(secure_fs::temp_path_beside(archive));
  auto real = platform::resolve_path(folder);
  std::string exclude = platform::path_text(real ? *real : folder);
  std::string exclude_rel = exclude;
  while (exclude_rel.starts_with('/')) exclude_rel.erase(0, 1);
  // The archive grows inside the attestation folder, which can lie under one of the paths being
  // packed; without the exclusion tar would pack its own output. The folder is named with and
  // without the leading slash, to match either form of member name.
  std::vector<std::string> args = {"--exclude", exclude, "--exclude", exclude_rel, "-czf",
                                   platform::path_text(temp)};
  args.insert(args.end(), kept.begin(), kept.end());
  auto code = platform::run_on_console("tar", args);
  if (!code) return fail_with(std::move(code).error(), "failed to run tar for existing-ZUB backup");
  // Any code but 0 counts as failure, so a partial archive is removed and never gets the final
  // name.
  if (*code != 0) {
    (void)platform::remove_file(temp);
    return fail("tar backup failed for existing ZUB paths");
  }
  // The rights are narrowed while the file still has its temporary name, so the archive never
  // appears under its final name with wider access.
  ZUB_TRY_CTX(secure_fs::restrict_to_owner(temp), "cannot move backup into {}",
              secure_fs::quoted_path(archive));
  ZUB_TRY_CTX(platform::rename_replace(temp, archive), "cannot move backup into {}",
              secure_fs::quoted_path(archive));
  // Read back under the final name, so the hash describes the file that stays on disk. The whole
  // archive is held in memory for this.
  Bytes bytes = ZUB_TRY_CTX(secure_fs::read_file_capped(archive, 1ull << 40), "cannot read backup {}",
                            secure_fs::quoted_path(archive));
  const std::string shown = platform::path_text(archive);
  ZUB_TRY_CTX(write_release_file(shown + ".sha256", as_bytes(release::sha256_hex(bytes) + "\n"),
                                 FileAccess::owner_only),
              "cannot write backup sha256");
  return std::optional<std::string>(shown);
}

// Records what the install left behind. The binary's hash, the genesis hash and the check results
// are taken from the caller as given, while the manifests, service state and ports are looked up
// here.
Result<Hashed<InstallPostinstallSnapshot>> postinstall_snapshot(const fs::path& folder,
                                                                const PostinstallInput& in) {
  InstallPostinstallSnapshot s;
  s.timestamp_utc = attestation_detail::now_rfc3339();
  s.node_binary_path = platform::path_text(in.node_binary_path);
  s.node_binary_sha256 = in.node_binary_sha256;
  // A manifest that cannot be read is noted as "unavailable" and does not fail the step.
  s.node_manifest_sha256 = sha256_file_hex(in.node_manifest_path).value_or("unavailable");
  s.genesis_hash = in.genesis_hash;
  s.bootstrap_manifest_sha256 = sha256_file_hex(in.bootstrap_manifest_path).value_or("unavailable");
  s.admin_bind = in.admin_bind;
  // systemctl is-active ends with 0 only for an active unit, and run_capture drops the output of
  // other codes, so any other state is recorded as "unavailable".
  s.systemd_status = run_capture("systemctl", {"is-active", "zub-node"}).value_or("unavailable");
  s.bound_ports = list_listening_ports();
  s.binary_launch_preflight_verified = in.binary_launch_preflight_verified;
  s.health_status = in.health_status;
  s.mining_started = in.mining_started;
  std::string hash = ZUB_TRY(
      attestation_detail::write_record(folder, "postinstall_snapshot", postinstall_snapshot_json(s)));
  return Hashed<InstallPostinstallSnapshot>{std::move(s), std::move(hash)};
}

// Sums up the install and names both snapshots by hash, so a later change to either file shows
// against the report. It makes no decision of its own: it relies on preinstall_clean_check having
// been passed before.
Result<std::string> write_install_report(const fs::path& folder,
                                         const Hashed<InstallPreinstallSnapshot>& pre,
                                         const Hashed<InstallPostinstallSnapshot>& post,
                                         bool allow_existing_zub,
                                         const std::optional<std::string>& backup) {
  json::Writer w(json::Style::pretty);
  w.begin_object();
  json::json_entry_str_pretty(w, "schema", "zub.install_attestation.report.v1");
  json::json_entry_str_pretty(w, "timestamp_utc", attestation_detail::now_rfc3339());
  // The verdict follows what was found and not the flag: a clean machine gives "clean_install"
  // even with the override allowed, and the flag is recorded in its own entry.
  json::json_entry_str_pretty(w, "verdict",
                              pre.record.clean ? "clean_install" : "override_existing_zub");
  json::json_entry_bool_pretty(w, "server_was_clean", pre.record.clean);
  json::json_entry_bool_pretty(w, "allow_existing_zub_used", allow_existing_zub);
  // Present only when a backup was made, so a clean install has no such key.
  if (backup) json::json_entry_str_pretty(w, "pre_existing_zub_backup", *backup);
  json::json_entry_str_pretty(w, "preinstall_snapshot_sha256", pre.sha256);
  json::json_entry_str_pretty(w, "postinstall_snapshot_sha256", post.sha256);
  json::json_entry_str_pretty(w, "node_binary_sha256", post.record.node_binary_sha256);
  json::json_entry_str_pretty(w, "genesis_hash", post.record.genesis_hash);
  json::json_entry_str_pretty(w, "admin_bind", post.record.admin_bind);
  w.end_object();
  return attestation_detail::write_record(folder, "install_report", w.take());
}

}  // namespace zub::node_install
