/*
 * Reduces the free text of release records to fixed words and digests, and judges whether a record
 * or archive entry can still be relied on. The text helpers work on their argument alone; the two
 * metadata checks also read the clock and, once their refusals are behind them, compare the epoch
 * with the one stored in the CLI state. That comparison leads to a printed notice and not to a
 * failure, so a caller that must refuse a lower epoch, as the update does, compares it itself.
 */
#include "release/status.hpp"
#include "release/notices.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "platform/clock.hpp"
#include "release/archive.hpp"
#include "release/cli_state.hpp"
#include "release/manifest.hpp"

namespace zub::release {

namespace {

void rollback_notice(std::uint64_t epoch, std::string_view artifact) {
  const CliState state = cli_state_load();
  // With epoch 7 stored, a release of epoch 7 or 8 returns here silently and one of epoch 6 goes
  // on to the notice.
  if (epoch >= state.last_release_epoch) return;
  // An older release still runs; the stored epoch stays where it is (only saves that raise it
  // are ever written).
  const std::string line = fmt::format(
      "zub_cli notice: a newer CLI release exists on this machine (epoch {}); you are running "
      "epoch {} for '{}'. This version still works \u2014 consider updating.\n",
      state.last_release_epoch, epoch, artifact);
  notice(line);
}

}  // namespace

std::string_view release_status_normalize(std::string_view status) {
  const std::string lower = codec::to_ascii_lower(codec::trim(status));
  // The results are string literals and not views into `lower`, so they stay valid after that
  // local text is gone.
  if (lower == "revoked") return "revoked";
  if (lower == "latest") return "latest";
  if (lower == "expired") return "expired";
  return "active";
}

bool release_status_usable(std::string_view status) {
  const std::string_view normal = release_status_normalize(status);
  return normal != "revoked" && normal != "expired";
}

std::string_view version_strip_v(std::string_view version) {
  // The blanks go first, or they would hide a leading "v". The order of the two loops shows in
  // mixed prefixes: "vV1.2" becomes "1.2", but "Vv1.2" keeps its "v".
  version = codec::trim(version);
  while (version.starts_with('v')) version.remove_prefix(1);
  while (version.starts_with('V')) version.remove_prefix(1);
  return version;
}

std::string version_display_text(std::string_view version) {
  const std::string_view bare = version_strip_v(version);
  if (bare.empty()) return "vunknown";
  return "v" + std::string(bare);
}

std::optional<std::string> parse_sha256_token(std::string_view text) {
  text = codec::trim_start(text);
  std::size_t end = 0;
  for (auto it = codec::Utf8Chars(text).begin(); it != codec::Utf8Chars(text).end(); ++it) {
    if (codec::is_unicode_white_space((*it).code_point)) break;
    // `end` is a byte offset just past the last character taken, so the cut below cannot split a
    // multi-byte character.
    end = it.offset() + (*it).length;
  }
  if (end == 0) return std::nullopt;
  std::string token = codec::to_ascii_lower(text.substr(0, end));
  if (token.size() != 64 || !codec::is_hex(token)) return std::nullopt;
  return token;
}

std::string release_artifact_label(std::string_view artifact) {
  const std::string_view trimmed = codec::trim(artifact);
  return std::string(trimmed.empty() ? kDefaultArtifact : trimmed);
}

Status release_manifest_is_cli(const ReleaseManifestV1& manifest, const ReleaseArtifact& artifact) {
  if (manifest.artifact_group != kCliArtifactGroup)
    return fail("release manifest artifact_group is \"{}\", not this program's \"{}\"",
                codec::peer_line(manifest.artifact_group, 64), kCliArtifactGroup);
  if (artifact.role != kCliArtifactRole)
    return fail("release artifact {} has role \"{}\", not \"{}\"", codec::peer_line(artifact.path, 128),
                codec::peer_line(artifact.role, 64), kCliArtifactRole);
  return {};
}

Status release_metadata_check(const CliReleaseHistoryRecord& record) {
  const std::string label = release_artifact_label(record.artifact);
  if (record.release_epoch == 0)
    return fail("SECURITY: release_epoch is missing for {}; refusing release check", label);
  if (record.expires_at == 0)
    return fail("SECURITY: expires_at is missing for {}; refusing release check", label);
  // The expiry second itself is already too late: with expires_at 1000, a clock at 999 passes and
  // one at 1000 is refused.
  if (platform::unix_now_secs() >= record.expires_at)
    return fail("SECURITY: release metadata expired for {}; refusing stale manifest", label);
  rollback_notice(record.release_epoch, label);
  return {};
}

Status cached_release_metadata_check(const CliIntegrityArchiveEntry& entry) {
  if (entry.expires_at == 0)
    return fail("SECURITY: cached release metadata is missing expires_at for {}", entry.artifact);
  if (platform::unix_now_secs() >= entry.expires_at)
    return fail("SECURITY: cached release metadata expired for {}", entry.artifact);
  rollback_notice(entry.release_epoch, entry.artifact);
  return {};
}

}  // namespace zub::release
