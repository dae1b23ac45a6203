/*
 * Replaces the running executable with a newer published release, or stops at the first check that
 * does not hold. update_run fetches the update manifest, and update_plan matches it with the
 * release history and derives the URLs. The sidecar, the downloaded bytes and the signed native
 * manifest must then agree before a copy is written and renamed over the executable.
 * update_check_before_download makes the sidecar and manifest checks from the same plan without
 * fetching the executable. The stored release epoch links one run to the next: it is a lower bound
 * while planning, and is saved once the release is installed or found to be the running one.
 */
#include "release/update.hpp"

#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "json/record.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "release/cli_state.hpp"
#include "release/history.hpp"
#include "release/keys.hpp"
#include "release/status.hpp"
#include "release/verify.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/unfinished.hpp"
#include "secure_fs/what_stands.hpp"
#include "secure_http/body.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/url.hpp"

namespace zub::release {

namespace update_detail {

// Steps 5 and 6: the history record of the release, usable and not below the stored epoch.
Result<CliReleaseHistoryRecord> usable_record(const UpdateSettings& settings,
                                              const CliUpdateManifest& manifest,
                                              std::string_view expected) {
  const std::vector<CliReleaseHistoryRecord> history = ZUB_TRY(settings.history());
  // Points into `history`, which ends with this function, so the record is handed back as a copy.
  // A digest match is tried first and the version is the fallback; in both searches the first
  // match in the history's order wins.
  const CliReleaseHistoryRecord* found = nullptr;
  for (const CliReleaseHistoryRecord& r : history)
    if (r.sha256.size() == expected.size() && codec::equals_ignore_ascii_case(r.sha256, expected)) {
      found = &r;
      break;
    }
  // An empty version is not searched for, because it would equal the version of a record that has
  // none either.
  const std::string_view wanted = version_strip_v(manifest.version);
  if (found == nullptr && !wanted.empty())
    for (const CliReleaseHistoryRecord& r : history)
      if (version_strip_v(r.version) == wanted) {
        found = &r;
        break;
      }
  if (found == nullptr) return fail("update release is not present in public release history");
  if (!release_status_usable(found->status))
    return fail("update release is not allowed: status={}", release_status_normalize(found->status));
  ZUB_TRY(release_metadata_check(*found));
  // The stored epoch never goes down: a release of a lower epoch is not installed.
  const std::uint64_t stored = cli_state_load().last_release_epoch;
  // release_metadata_check above lets a lower epoch pass with a notice, so the refusal has to be
  // made here. With epoch 12 stored, a release of epoch 11 fails and one of epoch 12 may be
  // installed.
  if (found->release_epoch < stored)
    return fail("update release epoch {} is below the epoch {} already accepted on this machine",
                found->release_epoch, stored);
  return *found;
}

Result<Bytes> get_bytes(const secure_http::Client& client, const std::string& url) {
  secure_http::RequestBuilder request =
      ZUB_TRY_CTX(secure_http::policy_get(client, url), "download update: {}", url);
  Result<secure_http::Response> response = std::move(request).send();
  if (!response) return fail_with(std::move(response).error(), "download update: {}", url);
  // The status is judged before the body is read, so the text of an error page is not taken for
  // the executable.
  if (!response->is_success())
    return fail_with(release_status_refusal(*response), "update download status");
  // The whole download is held in memory, and the limit bounds how much a server can make this
  // process hold.
  Result<Bytes> body = secure_http::read_body_limited(*response, kUpdateDownloadLimit);
  if (!body) return fail_with(std::move(body).error(), "read update bytes");
  return body;
}

// What comes back is an offer and nothing more: update_plan still has to find it in the release
// history, and the signed native manifest has to confirm its version and digest.
Result<CliUpdateManifest> fetch_update_manifest(const secure_http::Client& client,
                                                const std::string& url) {
  secure_http::RequestBuilder request =
      ZUB_TRY_CTX(secure_http::policy_get(client, url), "fetch update manifest");
  Result<secure_http::Response> response = std::move(request).send();
  if (!response) return fail_with(std::move(response).error(), "fetch update manifest");
  if (!response->is_success())
    return fail_with(release_status_refusal(*response), "update manifest status");
  Result<Bytes> body = secure_http::read_body_limited(*response, kUpdateManifestLimit);
  if (!body) return fail_with(std::move(body).error(), "read update manifest body");
  Result<CliUpdateManifest> manifest = json::read<CliUpdateManifest>(as_text(*body));
  if (!manifest) return fail_with(std::move(manifest).error(), "parse update manifest");
  return manifest;
}

// The ".sha256" file beside the download names the digest the update manifest offers.
Status check_sidecar(const secure_http::Client& client, const UpdatePlan& plan) {
  const Bytes sidecar = ZUB_TRY(release_side_file_fetch(client, plan.sidecar_url, "sha256"));
  const std::optional<std::string> sidecar_digest = parse_sha256_token(as_text(sidecar));
  if (!sidecar_digest) return fail("downloaded .sha256 is not a valid SHA-256 digest");
  // A plain comparison is enough, because both digests came through parse_sha256_token and are
  // lower case.
  if (*sidecar_digest != plan.sha256)
    return fail("manifest sha256 does not match .sha256 sidecar: manifest {}, sidecar {}", plan.sha256,
                *sidecar_digest);
  return {};
}

// Fetches and parses without looking at the signatures. Callers must run
// release_manifest_verify_single_authority on the result before they rely on a field of it.
Result<ReleaseManifestV1> fetch_native_manifest(const secure_http::Client& client, const std::string& url) {
  const Bytes text = ZUB_TRY_CTX(release_side_file_fetch(client, url, "native release manifest"),
                                 "download native release manifest: {}", url);
  return ZUB_TRY_CTX(json::read<ReleaseManifestV1>(as_text(text)), "parse native release manifest");
}

// Writes the new executable owner-writable only, with the running one's permission bits (an
// owner-only 0600 file would not start), flushed to the disk before it can replace anything. The
// copy is listed as unfinished from before it exists: an interrupt removes it, and after a kill the
// next run of any command does.
Status write_new_executable(const std::filesystem::path& path, ByteView bytes, std::uint32_t mode,
                            secure_fs::UnfinishedFile& listing) {
  // lstat looks at the name itself, so a symbolic link is found even when its target is missing.
  if (platform::lstat_path(path)) (void)platform::remove_file(path);
  // No copy without its record: after a kill, nothing else would take it back.
  Result<platform::File> created = secure_fs::create_recorded(path, listing);
  if (!created) return std::unexpected(std::move(created).error());
  platform::File& file = *created;
  // A default Status is a success, and the steps below run just while it stays one. The first
  // failure therefore skips the rest and is the error returned.
  Status written;
  if (auto info = file.info(); info && listing.listed()) written = listing.identify(*info);
  if (written) written = file.write_all(bytes);
  // The mask keeps the execute bits but drops write access for group and others and the set-id
  // bits: 0775 becomes 0755, 04755 becomes 0755, and 0700 stays as it is.
  if (written) written = file.set_mode(mode & 0755u);
  if (written) written = file.sync();
  // Closed before the copy is removed here or renamed by the caller, since Windows can refuse
  // either on a file that is still open.
  file.close();
  // The error of the write is what the caller gets; a failure to remove the partial copy is
  // dropped so that it cannot hide the cause.
  if (!written) {
    (void)listing.settle([&] { return platform::remove_file(path); });
    return written;
  }
  return {};
}

// Splits a version into numbers that can be ordered, or gives nothing when a part is not a plain
// number. "v1.20.0-rc1" loses its "v" and everything from the "-", splits into 1, 20, 0, and ends
// as {1, 20} once trailing zeros are dropped. So "1.2" and "1.2.0" are equal, and a pre-release
// equals its release. The last number is kept even when it is zero, so "0.0" is {0}.
std::optional<std::vector<std::uint64_t>> version_numbers(std::string_view version) {
  std::string_view v = version_strip_v(version);
  v = v.substr(0, v.find_first_of("-+"));
  if (v.empty()) return std::nullopt;
  std::vector<std::uint64_t> out;
  while (true) {
    const std::size_t dot = v.find('.');
    const std::string_view part = v.substr(0, dot);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // from_chars stops quietly at the first character that is no digit, so the end must be tested
    // as well: "3a" would otherwise read as 3. A number too large for 64 bits is reported through
    // `ec`.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    out.push_back(n);
    if (dot == std::string_view::npos) break;
    // For "1." this leaves an empty text, and the next pass refuses it as an empty part.
    v.remove_prefix(dot + 1);
  }
  while (out.size() > 1 && out.back() == 0) out.pop_back();
  return out;
}

}  // namespace update_detail

Result<std::string> update_url_check(std::string_view text, std::string_view base_text) {
  const std::string_view trimmed = codec::trim(text);
  const secure_http::Url base = ZUB_TRY(secure_http::parse_url(base_text));
  secure_http::Url url;
  // A text such as "//host2/x" also takes this branch. Resolved against the base it names host2,
  // and the host test below refuses it.
  if (trimmed.starts_with("/")) {
    url = ZUB_TRY(secure_http::parse_url(trimmed, base));
  } else {
    url = ZUB_TRY(secure_http::parse_url(trimmed));
  }
  // The test is made on the parsed URL and not on the text, where a host that merely begins with
  // the base's name would look right.
  if (url.scheme != "https" || url.host != base.host)
    return fail("update URL must be under {}", base_text);
  return url.href();
}

Result<std::string> update_url_join(std::string_view text, std::string_view suffix) {
  secure_http::Url url = ZUB_TRY(secure_http::parse_url(text));
  if (url.opaque_path) return fail("update URL has no path to extend: {}", text);
  // The suffix goes onto the last path segment itself. Re-parsing the path text as a reference
  // would read a path such as "//host2/x" as a new authority and leave the release host.
  while (!url.path.empty() && url.path.back().empty()) url.path.pop_back();
  // A URL with nothing but a host has no segment left, and the call of back() below needs one.
  // With a path, "/d/tool/" and the suffix ".x" give "/d/tool.x", because the empty segment after
  // the last slash was removed first.
  if (url.path.empty()) url.path.emplace_back();
  url.path.back() += suffix;
  return url.href();
}

Result<std::string> update_manifest_url(std::string_view download_url,
                                        const CliReleaseHistoryRecord& record,
                                        std::string_view base) {
  // A URL named by the record must pass the host check, because it is text from the history. The
  // derived one keeps the host of `download_url`, which update_plan has already checked.
  if (!codec::is_blank(record.release_manifest_url))
    return update_url_check(record.release_manifest_url, base);
  return update_url_join(download_url, kNativeManifestSuffix);
}

Status update_verify_native_manifest(const ReleaseManifestV1& manifest, std::string_view download_url,
                                     ByteView bytes, std::string_view ed25519_hex,
                                     std::string_view mldsa_hex) {
  const EmbeddedReleaseKeys keys = ZUB_TRY(release_keys_embedded_check(ed25519_hex, mldsa_hex));
  // The signatures are verified before the artifact is looked up, so the digest compared with
  // `bytes` comes from a manifest the embedded keys vouch for.
  ZUB_TRY_CTX(release_manifest_verify_single_authority(manifest, true, keys.ed25519_hex,
                                                       std::string_view(keys.mldsa_hex)),
              "verify ZUB native hybrid release manifest");
  const std::string artifact =
      ZUB_TRY_CTX(update_artifact_name(download_url), "parse update download URL");
  ZUB_TRY_CTX(release_manifest_verify_artifact(manifest, artifact, bytes),
              "verify update artifact against native release manifest");
  return {};
}

Result<std::string> update_artifact_name(std::string_view download_url) {
  const secure_http::Url url = ZUB_TRY(secure_http::parse_url(download_url));
  if (!url.opaque_path && !url.path.empty() && !codec::is_blank(url.path.back()))
    return url.path.back();
  return std::string(kDefaultArtifact);
}

// A valid signature proves who signed and not what was signed: another program's release or an old
// one would carry it too. This ties the manifest to the CLI, to the version offered and to
// something newer than what runs. Call it after the signatures have been verified.
Status update_check_signed_release(const ReleaseManifestV1& manifest, std::string_view artifact,
                                   std::string_view offered, const UpdateSettings& settings) {
  const ReleaseArtifact* entry = ZUB_TRY(release_manifest_find_artifact(manifest, artifact));
  ZUB_TRY(release_manifest_is_cli(manifest, *entry));
  // The file replaced is the CLI: the name it is published under, or this executable's own name.
  const std::string own_name = settings.executable && settings.executable->has_filename()
                                   ? platform::path_text(settings.executable->filename())
                                   : std::string();
  if (entry->path != kDefaultArtifact && entry->path != own_name)
    return fail("release artifact {} is not the CLI executable {}", codec::peer_line(entry->path, 128),
                kDefaultArtifact);
  const std::string_view signed_version = version_strip_v(manifest.version);
  // Compared as text, more strictly than the ordering below: a signed "1.2.0" does not pass for an
  // offered "1.2", although the two order as equal.
  if (signed_version != version_strip_v(offered))
    return fail("signed release version {} is not the version offered, {}",
                codec::peer_line(version_display_text(manifest.version), 64),
                codec::peer_line(version_display_text(offered), 64));
  // update_plan made this comparison with the version in the unsigned update manifest; here it is
  // made with the signed one.
  const std::optional<int> order = update_version_compare(signed_version, settings.running_version);
  if (!order || *order <= 0)
    return fail("signed release version {} is not newer than the running {}",
                codec::peer_line(version_display_text(manifest.version), 64),
                version_display_text(settings.running_version));
  return {};
}

// Eight random bytes become 16 hex digits after the process id, so that two runs, even with a
// reused id, do not meet on one name.
Result<std::filesystem::path> update_temp_file_name(const std::filesystem::path& folder) {
  Bytes random(8);
  ZUB_TRY(platform::random_fill(random));
  return folder / fmt::format("{}{}_{}", kUpdateTempPrefix, platform::process_id(),
                              codec::hex_encode(random));
}

std::optional<int> update_version_compare(std::string_view a, std::string_view b) {
  const auto x = update_detail::version_numbers(a);
  const auto y = update_detail::version_numbers(b);
  if (!x || !y) return std::nullopt;
  // Vectors compare number by number, so 1.9 is below 1.10, which a comparison of the texts would
  // get wrong. When one is the beginning of the other, the shorter is lower: 1.2 is below 1.2.1.
  if (*x == *y) return 0;
  return *x < *y ? -1 : 1;
}

UpdateSettings update_settings_builtin() {
  UpdateSettings s;
  s.public_base = std::string(release_public_base());
  s.client_builder = secure_http::policy_client_builder();
  // Stored as a call, so the history is requested when a plan is made and not while the settings
  // are built.
  s.history = [] { return release_history_fetch(); };
  s.ed25519_hex = std::string(release_ed25519_pubkey_hex());
  s.mldsa_hex = std::string(release_mldsa_pubkey_hex());
  // A failure is kept in the settings rather than returned. update_run reports it just before it
  // writes, so an answer of "already up to date" does not depend on it.
  s.executable = platform::executable_path();
  return s;
}

Result<UpdatePlan> update_plan(const UpdateSettings& settings, const CliUpdateManifest& manifest) {
  UpdatePlan plan;
  const std::optional<std::string> expected = parse_sha256_token(manifest.sha256);
  if (!expected) return fail("manifest sha256 is not a valid SHA-256 hex digest");
  plan.sha256 = *expected;
  // The record is judged before the versions are compared, so a revoked or expired release is
  // refused even when it is the one running.
  plan.record = ZUB_TRY_CTX(update_detail::usable_record(settings, manifest, plan.sha256),
                            "verify update release epoch");
  // This early return leaves the three URLs of the plan empty, so callers must look at
  // `up_to_date` before they use them.
  if (version_strip_v(settings.running_version) == version_strip_v(manifest.version)) {
    plan.up_to_date = true;
    return plan;
  }
  // Never back to an older release, and never to one whose version cannot be ordered.
  const std::optional<int> order = update_version_compare(manifest.version, settings.running_version);
  if (!order) return fail("update version {} is not a release version", manifest.version);
  // Equal counts as not newer. A running "1.2" offered "1.2.0" differs as text, passes the test
  // for up to date, and is refused here.
  if (*order <= 0)
    return fail("update to an older version is refused: {} is not newer than {}",
                version_display_text(manifest.version),
                version_display_text(settings.running_version));
  plan.url = ZUB_TRY(update_url_check(manifest.url, settings.public_base));
  // Built from the checked URL, so the sidecar is requested from the same host as the download.
  plan.sidecar_url = ZUB_TRY(update_url_join(plan.url, kSidecarSuffix));
  plan.native_manifest_url = ZUB_TRY(update_manifest_url(plan.url, plan.record, settings.public_base));
  return plan;
}

Status update_check_before_download(const secure_http::Client& client, const UpdateSettings& settings,
                                    const CliUpdateManifest& manifest, const UpdatePlan& plan) {
  namespace d = update_detail;
  ZUB_TRY(d::check_sidecar(client, plan));
  const ReleaseManifestV1 native = ZUB_TRY(d::fetch_native_manifest(client, plan.native_manifest_url));
  const EmbeddedReleaseKeys keys = ZUB_TRY(release_keys_embedded_check(settings.ed25519_hex, settings.mldsa_hex));
  ZUB_TRY_CTX(release_manifest_verify_single_authority(native, true, keys.ed25519_hex,
                                                       std::string_view(keys.mldsa_hex)),
              "verify ZUB native hybrid release manifest");
  const std::string artifact = ZUB_TRY_CTX(update_artifact_name(plan.url), "parse update download URL");
  // The bytes are not fetched: the digest the manifest signs must be the one the update expects.
  const ReleaseArtifact* entry = ZUB_TRY_CTX(release_manifest_find_artifact(native, artifact),
                                             "verify update artifact against native release manifest");
  // Nothing was downloaded that could be measured, so the entry's own size is passed and the
  // digest is what this call really tests.
  ZUB_TRY_CTX(release_artifact_check_digest(*entry, entry->size_bytes, plan.sha256),
              "verify update artifact against native release manifest");
  ZUB_TRY_CTX(update_check_signed_release(native, artifact, manifest.version, settings),
              "verify what the native release manifest is");
  return {};
}

Result<std::string> update_run(const UpdateSettings& settings) {
  namespace d = update_detail;
  // The settings are const, so the timeout is set on a copy of their builder.
  secure_http::ClientBuilder builder = settings.client_builder;
  builder.timeout(kUpdateTimeout);
  Result<secure_http::Client> built = builder.build();
  if (!built) return fail_with(std::move(built).error(), "build update HTTP client");
  const secure_http::Client& client = *built;
  // The copy goes into the executable's own folder, because a rename replaces a file in one step
  // only within one file system.
  const std::filesystem::path folder =
      settings.executable && settings.executable->has_parent_path()
          ? settings.executable->parent_path()
          : secure_fs::data_dir();

  const CliUpdateManifest manifest = ZUB_TRY(
      d::fetch_update_manifest(client, settings.public_base + std::string(kUpdateManifestPath)));
  const UpdatePlan plan = ZUB_TRY(update_plan(settings, manifest));
  if (plan.up_to_date) {
    cli_state_save_epoch(plan.record.release_epoch);
    return std::string("Already up to date\n");
  }
  const std::string& expected = plan.sha256;
  const std::string& url = plan.url;
  const std::string& native_url = plan.native_manifest_url;
  const CliReleaseHistoryRecord& record = plan.record;

  // A small request that can fail before the large download is started.
  ZUB_TRY(d::check_sidecar(client, plan));

  const Bytes bytes = ZUB_TRY(d::get_bytes(client, url));
  const std::string got = sha256_hex(bytes);
  // From here on `bytes` are the ones the history, the manifest and the sidecar were checked for;
  // the signed manifest must still confirm them.
  if (got != expected) return fail("update sha256 mismatch: expected {}, got {}", expected, got);

  const ReleaseManifestV1 native = ZUB_TRY(d::fetch_native_manifest(client, native_url));
  ZUB_TRY(update_verify_native_manifest(native, url, bytes, settings.ed25519_hex, settings.mldsa_hex));
  ZUB_TRY_CTX(update_check_signed_release(native, ZUB_TRY(update_artifact_name(url)), manifest.version,
                                          settings),
              "verify what the native release manifest is");

  // Only now is anything written.
  const std::filesystem::path temp = ZUB_TRY(update_temp_file_name(folder));
  if (!settings.executable)
    return fail_with(settings.executable.error(), "current executable path");
  const std::filesystem::path& exe = *settings.executable;
  // Read before the copy is created, since the copy takes over these permission bits.
  const platform::FileInfo exe_info =
      ZUB_TRY_CTX(platform::stat_path(exe), "current executable path");
  secure_fs::UnfinishedFile listing;
  ZUB_TRY_CTX(d::write_new_executable(temp, bytes, exe_info.mode, listing), "write {}",
              temp.string());
  // A copy that cannot take the executable's place is not left beside it.
  ZUB_TRY_CTX(listing.settle([&]() -> Status {
                Status renamed = platform::rename_replace(temp, exe);
                if (!renamed) (void)platform::remove_file(temp);
                return renamed;
              }),
              "replace current executable: {}", exe.string());
  // Makes the rename itself durable. The result is held back because the executable is already
  // replaced, and the epoch must be saved whether or not this succeeded.
  const Status synced = platform::sync_dir(folder);

  // Saved after the rename, so an update that failed earlier does not raise the bound for later
  // ones.
  cli_state_save_epoch(record.release_epoch);
  // The new program is in place; the user learns that a power loss may still take it back.
  if (!synced) return std::unexpected(secure_fs::saved_unconfirmed(synced.error(), platform::path_text(exe)));
  static constexpr secure_fs::UiText kUpdated{"{} is updated to {}, which runs from the next start",
                                              "{} обновлён до {}, новая версия работает со следующего запуска"};
  // The format text is picked at run time, so fmt cannot check it while compiling; both languages
  // must keep the same two placeholders in the same order. The version shown is the signed one.
  secure_fs::say_what_stands(fmt::format(fmt::runtime(kUpdated.now()), secure_fs::quoted_path(exe),
                                         codec::peer_line(version_display_text(native.version), 64)));
  return fmt::format("Updated to {}. Restart to apply.\n",
                     codec::peer_line(version_display_text(native.version), 64));
}

}  // namespace zub::release
