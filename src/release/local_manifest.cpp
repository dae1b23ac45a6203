/*
 * Searches a short list of places for a signed manifest that vouches for the executable. The
 * candidates are tried in order, and each one present is read, parsed, checked for enough pinned
 * signatures and then compared with the executable's digest. A failing candidate leaves a note and
 * the search goes on; the first that passes ends it. The notes become the cause of the final
 * error, so a caller can show why each file was refused.
 */
#include "release/local_manifest.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "codec/text.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "release/executable.hpp"
#include "release/keys.hpp"
#include "release/manifest.hpp"
#include "release/status.hpp"
#include "release/verify.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"

namespace zub::release {

namespace {

// The executable's current file name is the artifact name looked up in the manifest, so renaming
// the file changes which entry is sought. An empty or non-UTF-8 name falls back to the default.
std::string artifact_name_of(const std::filesystem::path& exe_path) {
  const std::string name = exe_path.filename().string();
  if (name.empty() || !codec::is_valid_utf8(name)) return std::string(kDefaultArtifact);
  return name;
}

Status check_candidate(const ReleaseManifestV1& manifest, std::string_view keyset_text,
                       std::string_view artifact, const ExeDigest& exe) {
  // The key set is parsed anew for each candidate, so a bad key set shows up as a note on every
  // readable manifest instead of ending the search.
  const std::vector<PinnedReleaseKey> pinned = ZUB_TRY(cli_pinned_release_keys(keyset_text));
  // Signatures come first: the artifact entries below are consulted only once the threshold has
  // been met.
  if (Status verified =
          release_manifest_verify_pinned_threshold(manifest, true, pinned, kMinSigningAuthorities);
      !verified)
    return fail_with(std::move(verified).error(), "verify local CLI release manifest threshold");
  // The lambda gives its three steps one exit, so a failure in any of them gets the same context
  // text below instead of leaving check_candidate directly.
  Status bytes = [&]() -> Status {
    const ReleaseArtifact* entry = ZUB_TRY(release_manifest_find_artifact(manifest, artifact));
    ZUB_TRY(release_manifest_is_cli(manifest, *entry));
    return release_artifact_check_digest(*entry, exe.size, exe.sha256);
  }();
  if (!bytes)
    return fail_with(std::move(bytes).error(),
                     "verify current CLI bytes against local release manifest");
  return {};
}

}  // namespace

std::vector<std::filesystem::path> local_manifest_candidates(const std::filesystem::path& exe_path) {
  std::vector<std::filesystem::path> out;
  // The named path goes first but is not exclusive: if it is absent or fails, the usual places are
  // still tried. A value of only whitespace is ignored.
  if (std::optional<std::string> named = platform::env_text(kManifestPathVar)) {
    const std::string_view trimmed = codec::trim(*named);
    if (!trimmed.empty()) out.emplace_back(std::string(trimmed));
  }
  const std::filesystem::path dir = exe_path.parent_path();
  // A bare file name has no parent folder, which leaves just the named path and the data folder.
  if (!dir.empty()) {
    const std::string name = exe_path.filename().string();
    // The extension stays in the name: tool.exe looks for tool.exe.manifest.json.
    if (!name.empty() && codec::is_valid_utf8(name)) out.push_back(dir / (name + ".manifest.json"));
    out.push_back(dir / "zub_cli.manifest.json");
    out.push_back(dir / "release_manifest.json");
  }
  out.push_back(secure_fs::data_dir() / "zub_cli.exe.manifest.json");
  // Here the executable is called zub_cli, so "{name}.manifest.json" and "zub_cli.manifest.json"
  // are one file: try it once.
  std::vector<std::filesystem::path> unique;
  // Keeps the first occurrence, so the order of trial is preserved.
  for (auto& p : out)
    if (std::find(unique.begin(), unique.end(), p) == unique.end()) unique.push_back(std::move(p));
  return unique;
}

Result<std::filesystem::path> local_release_manifest_check(const std::filesystem::path& exe_path,
                                                           std::string_view keyset_text) {
  const ExeDigest exe = ZUB_TRY(file_sha256(exe_path));
  return local_release_manifest_check(exe, keyset_text);
}

Result<std::filesystem::path> local_release_manifest_check(const ExeDigest& exe,
                                                           std::string_view keyset_text) {
  const std::filesystem::path& exe_path = exe.path;
  const std::string artifact = artifact_name_of(exe_path);
  std::vector<std::string> notes;
  for (const std::filesystem::path& candidate : local_manifest_candidates(exe_path)) {
    const std::string shown = platform::path_text(candidate);
    if (!platform::lstat_path(candidate)) continue;  // absent: no note
    Result<Bytes> bytes = secure_fs::read_file_capped(candidate, kManifestFileCap);
    if (!bytes) {
      // The system's reason alone: the path is named once, first.
      notes.push_back(fmt::format("{}: cannot be read: {}", shown, bytes.error().root().message()));
      continue;
    }
    Result<ReleaseManifestV1> manifest = release_manifest_parse(as_text(*bytes));
    if (!manifest) {
      notes.push_back(fmt::format("{}: parse failed: {}", shown, manifest.error().render()));
      continue;
    }
    if (Status ok = check_candidate(*manifest, keyset_text, artifact, exe); !ok) {
      notes.push_back(fmt::format("{}: {}", shown, ok.error().render()));
      continue;
    }
    // Notes on earlier candidates are dropped here; success does not report them.
    return candidate;
  }
  // No notes means no candidate exists. This error carries no cause, and release_check_outcome
  // then adds no further reason to its refusal.
  if (notes.empty()) return fail("no local signed CLI release manifest found");
  std::string joined;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (i > 0) joined += "; ";
    joined += notes[i];
  }
  // The notes are the cause: a caller with words of its own says why with them alone.
  return std::unexpected(
      Error("no valid local signed CLI release manifest found", Error(std::move(joined))));
}

Result<std::filesystem::path> local_release_manifest_check() {
  const ExeDigest exe = ZUB_TRY(current_exe_sha256());  // hashed once per run, shared
  return local_release_manifest_check(exe, pinned_cli_release_keyset_text());
}

}  // namespace zub::release
