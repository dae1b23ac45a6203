/*
 * Checks one file against the evidence lying beside it and builds the report. The command reads
 * the file once under a cap, hashes that buffer, gives the digest to the sidecar check and the
 * same bytes to the manifest check. Absent evidence is a state the command can accept, while
 * evidence that cannot be read or does not verify ends it with an error. Success therefore needs
 * at least one passing check and no failing one.
 */
#include "release/artifact_verify.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/blake3.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "platform/files.hpp"
#include "release/keys.hpp"
#include "release/manifest.hpp"
#include "release/verify.hpp"
#include "secure_fs/capped_read.hpp"

namespace zub::release {

namespace artifact_verify_detail {

// Only the sidecar check answers `mismatch`; a manifest that does not verify comes back as an
// error carrying its own reason.
enum class State { not_found, ok, mismatch };

bool exists(const std::string& path) { return static_cast<bool>(platform::stat_path(path)); }

// `sha256` must be in lower case, because only the sidecar's token is folded before the exact
// comparison.
Result<State> check_sidecar(const std::string& path, std::string_view sha256) {
  const std::string sidecar = path + ".sha256";
  if (!exists(sidecar)) return State::not_found;
  Result<Bytes> text = secure_fs::read_file_capped(sidecar, kArtifactSidecarCap);
  if (!text) return fail("cannot read {}: {}", codec::quoted(sidecar), text.error().render());
  std::string_view rest = codec::trim(as_text(*text));
  // Only the first word counts, so "AB12...  kit.zip" is compared as "ab12..." and the file name
  // is ignored. With no whitespace, `end` is npos and substr takes everything. An empty sidecar
  // gives an empty token, which is a mismatch and not `not_found`.
  const std::size_t end = rest.find_first_of(" \t\r\n\v\f");
  const std::string token = codec::to_ascii_lower(rest.substr(0, end));
  return token == sha256 ? State::ok : State::mismatch;
}

Result<State> check_manifest(const std::string& path, ByteView bytes, std::string_view ed25519_hex,
                             std::string_view mldsa_hex) {
  const std::string manifest_path = path + ".manifest.json";
  if (!exists(manifest_path)) return State::not_found;
  Result<Bytes> text = secure_fs::read_file_capped(manifest_path, 2 * 1024 * 1024);
  if (!text) return fail("cannot read {}: {}", codec::quoted(manifest_path), text.error().render());
  Result<ReleaseManifestV1> manifest = json::read<ReleaseManifestV1>(as_text(*text));
  if (!manifest) return fail("cannot parse {}: {}", codec::quoted(manifest_path), manifest.error().render());
  const std::string_view ed = codec::trim(ed25519_hex);
  const std::string_view ml = codec::trim(mldsa_hex);
  // Tested only once a manifest has been found, so a build without keys can still check a file by
  // its sidecar. With a manifest present, missing keys are an error, since reporting `not_found`
  // would hide evidence that went unchecked.
  if (ed.empty() || ml.empty())
    return fail("native release manifest is present, but release authority pubkeys are not embedded");
  // The signature comes first: the manifest's statements about the artifact are used only after
  // the manifest itself has verified under both keys.
  if (Status s = release_manifest_verify_single_authority(*manifest, true, ed, ml); !s)
    return fail("native release manifest verify failed: {}", s.error().render());
  const std::filesystem::path p(path);
  // The manifest is asked about the bare file name, without folders. A name that is not valid
  // UTF-8 is passed as empty text.
  const std::string name = codec::is_valid_utf8(p.filename().string()) ? p.filename().string() : "";
  if (Status s = release_manifest_verify_artifact(*manifest, name, bytes); !s)
    return fail("native release artifact verify failed: {}", s.error().render());
  return State::ok;
}

}  // namespace artifact_verify_detail

Result<std::string> verify_artifact_command(const std::optional<std::string>& path, bool json,
                                            std::string_view ed25519_hex,
                                            std::string_view mldsa_hex) {
  namespace d = artifact_verify_detail;
  if (!path) return fail("usage: zub_cli verify <path>");
  Result<Bytes> bytes = secure_fs::read_file_capped(*path, kArtifactVerifyCap);
  if (!bytes) return fail("cannot read {}: {}", codec::quoted(*path), bytes.error().render());
  const std::string sha256 = sha256_hex(*bytes);
  const std::string blake3 = codec::hex_encode(crypto::blake3_hash(*bytes));

  // Both checks run before the sidecar's verdict is looked at, so when both fail the user sees the
  // manifest's error and not the mismatch.
  const d::State sidecar = ZUB_TRY(d::check_sidecar(*path, sha256));
  const d::State manifest = ZUB_TRY(d::check_manifest(*path, *bytes, ed25519_hex, mldsa_hex));
  if (sidecar == d::State::mismatch) return fail("sha256 sidecar mismatch for {}", codec::quoted(*path));
  // Digests alone prove nothing about where the file came from; an "OK" needs something to
  // compare them with.
  if (sidecar == d::State::not_found && manifest == d::State::not_found)
    return fail("nothing to verify: neither {} nor {} exists", codec::quoted(*path + ".sha256"),
                codec::quoted(*path + ".manifest.json"));

  if (json) {
    nlohmann::json doc = nlohmann::json::object();
    doc["blake3"] = blake3;
    // Null means that there was no manifest. False never appears here or in the sidecar's field,
    // because every failure has returned by this point.
    doc["native_manifest_ok"] = manifest == d::State::ok ? nlohmann::json(true) : nlohmann::json();
    doc["ok"] = true;
    doc["path"] = *path;
    doc["sha256"] = sha256;
    doc["sha256_sidecar_ok"] = sidecar == d::State::ok ? nlohmann::json(true) : nlohmann::json();
    // The path is the user's, whatever it holds: escaped where a terminal could take it for a
    // control or a line's end.
    return json::write_generic(doc, json::Style::pretty, json::Escape::terminal) + "\n";
  }
  // `mismatch` has already returned above, so whatever is not `ok` here is `not_found`.
  auto state = [](d::State s) { return s == d::State::ok ? "OK" : "not found"; };
  // The text report filters control characters out of the path, where the JSON form escapes them.
  return fmt::format(
      "ZUB artifact verify: OK\n  path: {}\n  sha256: {}\n  blake3: {}\n  sha256 sidecar: {}\n"
      "  native manifest: {}\n",
      codec::filter_control_chars(*path), sha256, blake3, state(sidecar), state(manifest));
}

Result<std::string> verify_artifact_command(const std::optional<std::string>& path, bool json) {
  return verify_artifact_command(path, json, release_ed25519_pubkey_hex(), release_mldsa_pubkey_hex());
}

}  // namespace zub::release
