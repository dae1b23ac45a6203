/*
 * Decides whether downloaded release data may be used, by checking signed manifests and the
 * genesis file against keys and roots supplied by the program. load_pinned_release_keys gives the
 * key set that the manifest checks take as an argument. The latest-release record carries no
 * signature check here, so it is used to refuse a release and never to admit one. Each check
 * returns at its first failure and writes nothing, so a caller can run them all before touching
 * the disk.
 */
#include "node_install/release_checks.hpp"

#include "codec/text.hpp"
#include "json/record.hpp"
#include "platform/process.hpp"
#include "release/keys.hpp"

namespace zub::node_install {

namespace release_checks_detail {

// Plain substring search: a word counts wherever it stands in the text, not just between
// separators.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

}  // namespace release_checks_detail

Result<std::vector<PinnedReleaseKey>> load_pinned_release_keys() {
  release::PinnedReleaseKeySet set =
      ZUB_TRY_CTX(json::read<release::PinnedReleaseKeySet>(release::pinned_cli_release_keyset_text()),
                  "parse pinned release keys");
  // A set that is too small is an error even though it parsed, so no caller goes on to count
  // signatures against fewer authorities than the minimum.
  if (set.keys.size() < release::kMinPinnedAuthorities)
    return fail("pinned release key set must contain at least 3 authorities");
  return std::move(set.keys);
}

Result<release::ReleaseLatestRecord> parse_release_latest(ByteView body) {
  nlohmann::json value = ZUB_TRY_CTX(json::parse(as_text(body)), "parse release latest json");
  // The mere presence of "release" selects the envelope form. If it yields no record, that is an
  // error and the body is not retried as a flat record.
  if (value.is_object() && value.contains("release")) {
    release::ReleaseLatestEnvelope envelope = ZUB_TRY_CTX(
        release::release_latest_envelope_from_value(value), "parse release latest envelope");
    if (!envelope.release) return fail("release latest has no release record");
    return std::move(*envelope.release);
  }
  return with_context(release::release_latest_record_from_value(value),
                      "parse flat release latest record");
}

bool release_platform_matches(std::string_view platform) {
  using release_checks_detail::contains_any;
  // System and processor are looked for separately, so their order and separator do not matter:
  // where the names are "macos" and "aarch64", "Darwin-arm64" matches through the aliases. A name
  // without aliases has to appear as it is.
  const std::string lower = codec::to_ascii_lower(platform);
  const std::string_view os = platform::os_name();
  const std::string_view arch = platform::cpu_arch();
  const bool os_ok = os == "windows" ? contains_any(lower, {"windows", "win"})
                     : os == "macos" ? contains_any(lower, {"macos", "darwin"})
                                     : contains_any(lower, {os});
  const bool arch_ok = arch == "x86_64"    ? contains_any(lower, {"x86_64", "amd64"})
                       : arch == "aarch64" ? contains_any(lower, {"aarch64", "arm64"})
                                           : contains_any(lower, {arch});
  return os_ok && arch_ok;
}

Status check_release_latest_consistency(const release::ReleaseLatestRecord& record,
                                        const release::ReleaseManifestV1& manifest) {
  // A blank member is skipped, since it claims nothing to compare. A filled one must equal the
  // manifest's text exactly, without trimming or case folding.
  if (!codec::is_blank(record.release_id) && record.release_id != manifest.release_id)
    return fail("release_id mismatch between latest record and manifest");
  if (!codec::is_blank(record.version) && record.version != manifest.version)
    return fail("version mismatch between latest record and manifest");
  // The platform has no counterpart in the manifest comparison; it is held against the running
  // machine instead.
  if (!codec::is_blank(record.platform) && !release_platform_matches(record.platform))
    return fail("release platform mismatch: {}", record.platform);
  return {};
}

// The order matters: signatures are verified before the group, role, size or digest in the
// manifest is relied on, and the binary is compared with an entry only after that entry is known
// to be signed. The latest digest comes last, because it needs the digest of the binary.
Status verify_node_release_manifest(const release::ReleaseManifestV1& manifest,
                                    std::string_view artifact_path, ByteView binary,
                                    std::string_view latest_sha256,
                                    const std::vector<PinnedReleaseKey>& pinned) {
  // The paths it lists are checked on their own first: a bad path is not a signature failure.
  for (const release::ReleaseArtifact& a : manifest.artifacts)
    ZUB_TRY_CTX(release::release_artifact_path_check(a.path), "node release manifest artifact path");
  ZUB_TRY_CTX(release::release_manifest_verify_pinned_threshold(manifest, true, pinned,
                                                                release::kMinSigningAuthorities),
              "verify node release manifest 2-of-3 against pinned keys");
  // Valid signatures are not enough, as the same authorities also sign other groups, such as the
  // bootstrap list.
  if (manifest.artifact_group != "node-binary")
    return fail("node release artifact_group must be node-binary");
  const release::ReleaseArtifact* artifact = nullptr;
  for (const release::ReleaseArtifact& a : manifest.artifacts) {
    // The first entry that is a node binary or is marked executable ends the search. An executable
    // with another role is therefore picked up here and then refused by the role test, not passed
    // over.
    if (a.role == "node_binary" || a.executable) {
      artifact = &a;
      break;
    }
  }
  if (artifact == nullptr) return fail("node release manifest has no node_binary artifact");
  // An executable is installed and started as the node only when the signers said it is one (the
  // CLI's own executable in a node-binary manifest is not), as `update` holds the CLI's role.
  if (artifact->role != "node_binary")
    return fail("release artifact {} has role \"{}\", not \"node_binary\"", codec::peer_line(artifact->path, 128),
                codec::peer_line(artifact->role, 64));
  ZUB_TRY_CTX(release::release_artifact_check_bytes(*artifact, binary),
              "verify node binary sha256/size from manifest");
  // The check above ties the bytes to the chosen entry; this one ties them to the path the caller
  // names.
  ZUB_TRY_CTX(release::release_manifest_verify_artifact(manifest, artifact_path, binary),
              "verify node binary artifact path");
  const std::string digest = release::sha256_hex(binary);
  // A correctly signed older release passes everything above, and this is where it is refused.
  // With a blank latest digest the comparison is skipped. Case is ignored because hex digits may
  // be written either way.
  const std::string_view latest = codec::trim(latest_sha256);
  if (!latest.empty() && !codec::equals_ignore_ascii_case(latest, digest))
    return fail("node release artifact sha256 {} is not the latest release {}; older node "
                "releases are refused",
                digest, latest);
  return {};
}

Status verify_bootstrap_manifest(ByteView list, ByteView manifest_bytes,
                                 const std::vector<PinnedReleaseKey>& pinned) {
  release::ReleaseManifestV1 manifest = ZUB_TRY_CTX(
      release::release_manifest_parse(as_text(manifest_bytes)), "parse bootstrap manifest");
  // Comes before the group and the list are looked at, so those tests work on a manifest the
  // pinned authorities have signed.
  ZUB_TRY_CTX(release::release_manifest_verify_pinned_threshold(manifest, true, pinned,
                                                                release::kMinSigningAuthorities),
              "verify signed bootstrap manifest 2-of-3");
  if (manifest.artifact_group != "bootstrap" && manifest.artifact_group != "bootstrap-nodes")
    return fail("bootstrap manifest artifact_group must be bootstrap/bootstrap-nodes");
  // The list is looked up under this fixed name, so a manifest that signs the same bytes under
  // another path does not serve.
  ZUB_TRY_CTX(release::release_manifest_verify_artifact(manifest, "bootstrap_nodes.json", list),
              "verify bootstrap list artifact bytes");
  return {};
}

Result<std::string> verify_genesis_pinned(ByteView genesis, ByteView signatures,
                                          const release::GenesisAnchor& anchor) {
  // The size is limited before the bundle is handed to the parser, so an oversized one costs no
  // parsing.
  if (signatures.size() > release::kGenesisSignaturesCap)
    return fail("verify genesis against pinned roots: signature bundle too large");
  release::GenesisVerification result = ZUB_TRY_CTX(
      release::genesis_signatures_verify_bytes(genesis, as_text(signatures), anchor),
      "verify genesis against pinned roots");
  return std::move(result.genesis_hash);
}

Result<std::vector<const release::ReleaseSignature*>> counted_signatures(
    const release::ReleaseManifestV1& manifest, const std::vector<PinnedReleaseKey>& pinned) {
  // Uses the same arguments as the threshold checks above. The result holds pointers and not
  // copies, so the manifest must stay alive and unchanged while they are in use.
  return release::release_manifest_pinned_signatures(manifest, true, pinned,
                                                     release::kMinSigningAuthorities);
}

}  // namespace zub::node_install
