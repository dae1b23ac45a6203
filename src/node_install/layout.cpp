/*
 * Maps the install options to file places, puts a verified release and its TOML configuration
 * there, and starts the node from them. Writes go through one routine that fills a temporary file
 * and renames it over the target, so a reader finds either the old file or the complete new one.
 * The configuration points at the genesis and bootstrap files by the same layout paths they were
 * written to. Clearing an earlier install has to come before the writes, because it deletes the
 * whole install and data folders.
 */
#include "node_install/layout.hpp"

#include <fmt/format.h>

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/pq.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/tree.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::node_install {

// Only composes paths and touches no disk. The configuration path is taken from the options as it
// stands, so it need not lie under the install folder, and admin_listen keeps the default of its
// struct.
NodeInstallLayout node_install_layout(const NodeInstallOptions& options) {
  NodeInstallLayout layout;
  const fs::path& dir = options.install_dir;
  layout.node_binary_path = dir / "target" / "release" / "zub_blockchain_node.exe";
  layout.node_manifest_path = dir / "zub_blockchain_node.manifest.json";
  layout.genesis_path = dir / "config" / "genesis.json";
  layout.genesis_signatures_path = dir / "config" / "genesis_signatures.json";
  layout.bootstrap_list_path = dir / "bootstrap_nodes.json";
  layout.bootstrap_manifest_path = dir / "bootstrap_nodes.json.manifest.json";
  layout.config_path = options.config_path;
  return layout;
}

Status write_release_file(const fs::path& target, ByteView bytes, FileAccess access) {
  if (target.has_parent_path()) ZUB_TRY(platform::create_dirs(target.parent_path()));
  // The temporary file lies beside the target so that both are on one file system, which an atomic
  // rename needs.
  const fs::path temp = ZUB_TRY(secure_fs::temp_path_beside(target));
  // The mode is handed over at creation, so an owner-only file is 0600 from the start instead of
  // being narrowed after its content is written.
  const unsigned mode = access == FileAccess::owner_only   ? 0600
                        : access == FileAccess::executable ? 0755
                                                           : 0644;
  Status written = platform::write_new_file(temp, bytes, mode);
  if (!written) {
    (void)platform::remove_file(temp);
    return fail_with(std::move(written).error(), "write temp {}", secure_fs::quoted_path(temp));
  }
  // Until this rename the old target is untouched. If it fails, the temporary file is removed and
  // the rename's own error is the one returned.
  Status renamed = platform::rename_replace(temp, target);
  if (!renamed) {
    (void)platform::remove_file(temp);
    return fail_with(std::move(renamed).error(), "atomic rename {}", secure_fs::quoted_path(target));
  }
  return {};
}

Status write_install_files(const NodeInstallLayout& layout, const NodeInstallArtifacts& a) {
  // Folders are made before the first file, so a folder that cannot be created stops the install
  // with no release file written. Four paths cover all six files: the genesis signatures share the
  // genesis folder, and the bootstrap manifest shares that of the list. A bare file name has no
  // parent and uses ".".
  for (const fs::path* p : {&layout.node_binary_path, &layout.node_manifest_path,
                            &layout.genesis_path, &layout.bootstrap_list_path}) {
    ZUB_TRY(platform::create_dirs(p->has_parent_path() ? p->parent_path() : fs::path(".")));
  }
  ZUB_TRY(write_release_file(layout.node_binary_path, a.node_binary, FileAccess::executable));
  ZUB_TRY(write_release_file(layout.node_manifest_path, a.node_manifest));
  ZUB_TRY(write_release_file(layout.genesis_path, a.genesis));
  ZUB_TRY(write_release_file(layout.genesis_signatures_path, a.genesis_signatures));
  ZUB_TRY(write_release_file(layout.bootstrap_list_path, a.bootstrap_list));
  ZUB_TRY(write_release_file(layout.bootstrap_manifest_path, a.bootstrap_manifest));
  return {};
}

// Falls back to the default instead of failing when the genesis is not a JSON object or the member
// is missing. Only an unsigned integer counts: 7 is used, while -7, 7.5 and "7" give the default.
std::uint64_t genesis_network_magic(ByteView genesis) {
  auto value = json::parse(as_text(genesis));
  if (!value || !value->is_object()) return kDefaultNetworkMagic;
  auto it = value->find("network_magic");
  if (it == value->end() || !it->is_number_unsigned()) return kDefaultNetworkMagic;
  return it->get<std::uint64_t>();
}

std::string toml_string(std::string_view text) {
  std::string out = "\"";
  // The bytes are read as unsigned so that those from 0x80 up pass through and UTF-8 stays whole;
  // as negative values they would fall under the control-character test.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{:04X}", c);
        else
          out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

fs::path absolute_path(const fs::path& path) {
  if (path.is_absolute()) return path;
  auto cwd = platform::current_dir();
  // If the current folder cannot be read, the path is joined to "." and stays relative.
  return (cwd ? *cwd : fs::path(".")) / path;
}

// Forward slashes keep the path free of backslash escapes, so C:\zub\data is written as
// C:/zub/data. Bytes that are not UTF-8 are replaced, because a TOML document must be valid UTF-8.
std::string toml_path_text(const fs::path& path) {
  std::string text = codec::utf8_lossy(platform::path_text(absolute_path(path)));
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

Status write_node_config(const NodeInstallLayout& layout, const NodeInstallOptions& options,
                         const NodeInstallArtifacts& artifacts) {
  // Six random bytes give twelve hex digits, so every rewrite of the configuration gives the node
  // a new node_id.
  std::uint8_t id[6];
  if (!platform::random_fill(id)) std::abort();  // the random source failing is fatal
  const std::string node_id = "zub-node-client-" + codec::hex_encode(id);
  // The genesis path and hash appear in both [node] and [chain]; building each text once keeps the
  // two tables equal.
  const std::string genesis = toml_string(toml_path_text(layout.genesis_path));
  const std::string hash = toml_string(artifacts.genesis_hash);
  std::string t;
  t += "[node]\n";
  t += "node_id = " + toml_string(node_id) + "\n";
  t += "role = \"full_node\"\n";
  t += "node_type = \"full_node\"\n";
  t += "chain_id = \"zub-mainnet-1\"\n";
  t += "data_dir = " + toml_string(toml_path_text(options.node_data_dir)) + "\n";
  // The ports are repeated as text in listen_addr, p2p_listen and api_listen below, so a change
  // here must be made there too.
  t += "p2p_port = 9090\n";
  t += "api_port = 9091\n";
  t += "listen_addr = \"0.0.0.0:9090\"\n";
  t += "genesis_path = " + genesis + "\n";
  t += "genesis_signatures_path = " + toml_string(toml_path_text(layout.genesis_signatures_path)) +
       "\n";
  t += "genesis_hash = " + hash + "\n";
  t += "\n[chain]\n";
  t += "chain_id = \"zub-mainnet-1\"\n";
  t += "genesis_path = " + genesis + "\n";
  t += "genesis_hash = " + hash + "\n";
  t += "\n[network]\n";
  t += "p2p_listen = \"0.0.0.0:9090\"\n";
  t += "api_listen = \"0.0.0.0:9091\"\n";
  t += "admin_listen = " + toml_string(layout.admin_listen) + "\n";
  // Taken from the same genesis bytes that are installed, so the configured magic follows that
  // file whenever it states one.
  t += fmt::format("network_magic = {}\n", genesis_network_magic(artifacts.genesis));
  t += "\n[consensus]\n";
  t += "validator = false\n";
  t += "\n[bootstrap]\n";
  t += "signed_enabled = true\n";
  t += "list_path = " + toml_string(toml_path_text(layout.bootstrap_list_path)) + "\n";
  t += "bundle_path = " + toml_string(toml_path_text(layout.bootstrap_manifest_path)) + "\n";
  t += "verify_release_authority = true\n";
  t += "allow_unsigned_static_peers = false\n";
  t += "allow_unsigned_seed_nodes = false\n";
  return write_release_file(layout.config_path, as_bytes(t));
}

// The key lives in a "security" folder beside the configuration file, not under the install
// folder. A second call returns the existing file unread, so the node keeps its key.
Result<fs::path> ensure_validator_pq_key(const NodeInstallLayout& layout) {
  const fs::path parent =
      layout.config_path.has_parent_path() ? layout.config_path.parent_path() : fs::path(".");
  const fs::path dir = parent / "security";
  ZUB_TRY_CTX(platform::create_dirs(dir), "create {}", secure_fs::quoted_path(dir));
  const fs::path file = dir / "validator_pq_key.json";
  // lstat does not follow links, so even a dangling link counts as present and is left alone.
  if (platform::lstat_path(file)) return file;
  crypto::MldsaHexKeyPair pair =
      ZUB_TRY_CTX(crypto::mldsa_generate_hex(), "generate local ML-DSA key");
  // The JSON is built in the writer's secret mode and taken out as SecretBytes, since it contains
  // the private key; the file is then written owner-only.
  json::Writer w(json::Style::pretty, /*secret=*/true);
  w.begin_object();
  json::json_entry_str_pretty(w, "algorithm", "mldsa65");
  json::json_entry_str_pretty(w, "public_key_hex", pair.public_key_hex);
  json::json_entry_str_pretty(w, "secret_key_hex", as_text(pair.secret_key_hex));
  w.end_object();
  SecretBytes text = w.take_secret();
  ZUB_TRY(write_release_file(file, text, FileAccess::owner_only));
  return file;
}

// Deletes the install and data folders named by the options, refusing any path that fails the
// guards below. The guards look at the absolute path, so a relative option is first joined to the
// current folder, and failing to read that folder is an error here.
Status remove_managed_path(const NodeInstallOptions& options) {
  for (const fs::path* given : {&options.install_dir, &options.node_data_dir}) {
    fs::path path = *given;
    if (!path.is_absolute()) {
      fs::path cwd = ZUB_TRY_CTX(platform::current_dir(),
                                 "resolve current dir for managed path cleanup");
      path = cwd / path;
    }
    const std::string shown = platform::path_text(path);
    // A bare root such as "/" is refused before anything else is considered.
    if (path == path.root_path() || !path.has_relative_path())
      return fail("refusing to remove unsafe managed path {}", shown);
    fs::path last = path.filename();
    if (last.empty()) last = path.parent_path().filename();  // "dir/" ends in an empty name
    const std::string name = platform::path_text(last);
    // Only the last component counts, in any letter case: /opt/ZUB_node passes, while
    // /srv/zub/data is refused. "." and ".." are refused because they do not name the folder they
    // lead to.
    if (name == ".." || name == "." || !codec::is_valid_utf8(name) ||
        codec::to_ascii_lower(name).find("zub") == std::string::npos)
      return fail("refusing to remove managed path without zub marker: {}", shown);
    // The entry itself is examined, not what a link points to, so a link is removed as a file and
    // its target stays.
    auto info = platform::lstat_path(path);
    if (!info) continue;
    if (info->type == platform::FileType::directory) {
      ZUB_TRY_CTX(platform::remove_tree(path), "remove old managed dir {}", shown);
    } else {
      ZUB_TRY_CTX(platform::remove_file(path), "remove old managed file {}", shown);
    }
  }
  return {};
}

Status spawn_node_process(const NodeInstallLayout& layout, const EnvPairs& env) {
  std::string program = platform::path_text(layout.node_binary_path);
  // A relative path names a file below the current folder, never a program on PATH.
  if (program.find('/') == std::string::npos) program = "./" + program;
  // Success means only that the process was launched; the caller learns whether the node works by
  // polling its status. Being detached, the node can outlive the installer.
  ZUB_TRY_CTX(platform::spawn_detached_program(
                  program, {"--config", platform::path_text(layout.config_path)}, env),
              "spawn {}", secure_fs::quoted_path(layout.node_binary_path));
  return {};
}

}  // namespace zub::node_install
