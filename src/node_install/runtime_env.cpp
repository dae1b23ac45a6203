/*
 * Prepares the environment a node is started with and keeps a copy of it on disk. It asks the
 * install's own source for the latest cli-kit record, fetches the signed manifest, and verifies it
 * with the shared release checks. The kit package is not downloaded: its URL, digest and
 * signatures are passed on as variables. Files are written only once those checks have passed,
 * beside the node configuration. The variables are then gathered in one list, which becomes both
 * zub-node.env and the return value.
 */
#include "node_install/runtime_env.hpp"

#include <chrono>

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/blake3.hpp"
#include "node_install/options.hpp"
#include "node_install/release_checks.hpp"
#include "node_install/release_fetch.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "release/keys.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_http/client.hpp"

namespace zub::node_install {

namespace runtime_env_detail {

// Gives 64 hex characters from 32 random bytes, new on each call, so the secrets made below are
// independent of one another.
std::string fresh_secret_hex() {
  std::uint8_t bytes[32];
  if (!platform::random_fill(bytes)) std::abort();  // the random source failing is fatal
  std::string hex = codec::hex_encode(bytes);
  std::fill(std::begin(bytes), std::end(bytes), 0);
  return hex;
}

}  // namespace runtime_env_detail

// The result points into the vector passed in and is null when no entry has the role; the first
// match wins.
const release::ReleaseArtifact* find_cli_kit_asset(
    const std::vector<release::ReleaseArtifact>& artifacts) {
  for (const release::ReleaseArtifact& a : artifacts)
    if (a.role == "cli_kit") return &a;
  return nullptr;
}

Result<std::string> node_env_file_text(const EnvPairs& pairs) {
  std::string text;
  for (const auto& [name, value] : pairs) {
    // Values are written without quoting, so "a\nB=1" would otherwise add a second variable B. The
    // length 3 is given explicitly because the search set ends in a null character, which would
    // cut a plain literal short.
    if (value.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
      return fail("zub-node.env value of {} holds a line break and cannot be written", name);
    text += name + "=" + value + "\n";
  }
  return text;
}

Result<EnvPairs> prepare_node_runtime_env(const NodeInstallOptions&,
                                          const NodeInstallLayout& layout,
                                          const NodeInstallArtifacts& artifacts) {
  secure_http::Client client = ZUB_TRY(
      secure_http::policy_client_builder().timeout(std::chrono::seconds(60)).build());
  // The path below starts with "/", so trailing slashes are removed to leave exactly one between
  // them.
  std::string source = artifacts.source;
  while (source.ends_with('/')) source.pop_back();
  const std::string record_url =
      source + "/api/releases/latest?artifact=" + std::string(kCliKitArtifact);
  Bytes record_bytes = ZUB_TRY_CTX(fetch_release_record(client, record_url, kReleaseDocumentCap),
                                   "resolve cli-kit release for node runtime env");
  release::ReleaseLatestRecord record = ZUB_TRY_CTX(parse_release_latest(record_bytes),
                                                    "parse cli-kit release latest record");
  if (codec::is_blank(record.manifest_url))
    return fail("release latest missing required {}", "cli manifest_url");
  // Both URLs must stay on the source's origin, including the package URL, which is not fetched
  // here but handed to the node.
  const std::string manifest_url = ZUB_TRY(check_download_url(source, record.manifest_url));
  const std::string package_url = ZUB_TRY(release_latest_artifact_url(source, record));
  Bytes manifest_bytes = ZUB_TRY_CTX(fetch_release_record(client, manifest_url, kReleaseDocumentCap),
                                     "download cli-kit release manifest");
  release::ReleaseManifestV1 manifest =
      ZUB_TRY_CTX(release::release_manifest_parse(as_text(manifest_bytes)),
                  "parse cli-kit release manifest");
  const std::vector<PinnedReleaseKey> pinned = ZUB_TRY(load_pinned_release_keys());
  // Only a signature that counted toward the threshold speaks for the release authorities.
  const auto counted = ZUB_TRY_CTX(counted_signatures(manifest, pinned),
                                   "verify cli-kit release manifest 2-of-3 against pinned keys");
  // The threshold shows who signed, not what for; a manifest signed for another group stops here.
  if (manifest.artifact_group != "cli-kit")
    return fail("cli-kit release artifact_group must be cli-kit");
  const release::ReleaseArtifact* kit = find_cli_kit_asset(manifest.artifacts);
  if (kit == nullptr) return fail("cli-kit manifest has no cli_kit artifact");
  // The digest from the signed manifest is the one passed on. The record's digest can only cause a
  // refusal, and a blank one skips the comparison.
  const std::string_view latest = codec::trim(record.sha256);
  if (!latest.empty() && !codec::equals_ignore_ascii_case(latest, kit->sha256))
    return fail("cli-kit sha256 {} is not the latest release {}; older kit releases are refused",
                kit->sha256, latest);
  // Guards front() on the next line.
  if (counted.empty()) return fail("cli-kit manifest has no signatures");
  // The first counted signature in manifest order supplies every signature and public key variable
  // below, so they all belong to one authority. It is reached through a pointer, so manifest has
  // to stay in scope until the pairs are built.
  const release::ReleaseSignature& sig = *counted.front();

  // A bare "zub_node.toml" has no parent, so the files go to the current folder.
  const fs::path config_dir =
      layout.config_path.has_parent_path() ? layout.config_path.parent_path() : fs::path(".");
  const fs::path manifest_path = config_dir / (std::string(kCliKitArtifact) + ".manifest.json");
  const fs::path keys_path = config_dir / "trusted_release_keys.json";
  // The bytes are stored as downloaded and not written out again from the parsed manifest. A
  // failure from here on leaves the files already written in place.
  ZUB_TRY(write_release_file(manifest_path, manifest_bytes));
  ZUB_TRY(write_release_file(keys_path, as_bytes(release::pinned_cli_release_keyset_text())));
  // An existing key is kept, so a repeated install does not change it, while the secrets below are
  // new each time.
  const fs::path pq_key = ZUB_TRY(ensure_validator_pq_key(layout));

  const fs::path exe = ZUB_TRY_CTX(platform::executable_path(), "resolve current zub_cli path");
  // The whole program file is read into memory, with a limit of 1 GiB (1 << 30 bytes).
  Bytes exe_bytes = ZUB_TRY_CTX(secure_fs::read_file_capped(exe, 1ull << 30),
                                "read current zub_cli {}", secure_fs::quoted_path(exe));
  // Hashes the CLI file as it is on disk now; a different CLI build gives another hash, and the
  // value below would no longer match it.
  const auto exe_hash = crypto::blake3_hash(exe_bytes);

  // A path that is not valid UTF-8 loses the offending bytes here, so the variable may then differ
  // from the real path.
  auto text = [](const fs::path& p) { return codec::utf8_lossy(platform::path_text(p)); };
  // The package and manifest variables carry the same signature values, because the signature
  // covers the manifest and the manifest carries the package digest.
  EnvPairs pairs = {
      {"ZUB_RELEASE_REQUIRE_NATIVE_HYBRID", "1"},
      {"ZUB_NODE_BINARY_MANIFEST_PATH", text(layout.node_manifest_path)},
      {"ZUB_TRUSTED_RELEASE_KEYS_PATH", text(keys_path)},
      {"ZUB_VALIDATOR_PQ_KEY_PATH", text(pq_key)},
      {"ZUB_INTERNAL_SIGNING_SECRET", runtime_env_detail::fresh_secret_hex()},
      {"ZUB_NODE_KEY_PASSWORD", runtime_env_detail::fresh_secret_hex()},
      {"ZUB_RELAY_SECRET", runtime_env_detail::fresh_secret_hex()},
      {"ZUB_ALLOWED_GUARD_HASHES", codec::hex_encode(exe_hash)},
      {"ZUB_CLI_PACKAGE_URL", package_url},
      {"ZUB_CLI_VERSION", manifest.version},
      {"ZUB_CLI_RELEASE_MANIFEST_PATH", text(manifest_path)},
      {"ZUB_CLI_PACKAGE_SHA256", kit->sha256},
      {"ZUB_CLI_PACKAGE_SIG", sig.ed25519_signature_hex},
      {"ZUB_CLI_MANIFEST_SIG", sig.ed25519_signature_hex},
      {"ZUB_CLI_PACKAGE_DILITHIUM_SIG", sig.dilithium_signature_hex},
      {"ZUB_CLI_PACKAGE_DILITHIUM_PUBKEY_HEX", sig.dilithium_pubkey_hex},
      {"ZUB_CLI_MANIFEST_DILITHIUM_SIG", sig.dilithium_signature_hex},
      {"ZUB_CLI_MANIFEST_DILITHIUM_PUBKEY_HEX", sig.dilithium_pubkey_hex},
      {"ZUB_TEAM_DILITHIUM_PUBKEY_HEX", sig.dilithium_pubkey_hex},
      {"ZUB_TEAM_PUBKEY_HEX", sig.ed25519_pubkey_hex},
  };
  // Built in full before writing, so a value with a line break leaves no partial file.
  const std::string env_text = ZUB_TRY(node_env_file_text(pairs));
  // Owner-only, unlike the manifest and key files above, because it contains the three generated
  // secrets.
  ZUB_TRY(write_release_file(config_dir / "zub-node.env", as_bytes(env_text),
                             FileAccess::owner_only));
  // These are the same values as in the file. Calling again would make new secrets, so a node
  // started now should get this list.
  return pairs;
}

}  // namespace zub::node_install
