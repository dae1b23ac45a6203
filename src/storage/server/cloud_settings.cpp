/*
 * Keeps the storage URL and API key in one sealed file and works out the values a caller gets when
 * some are not set. Loading prefers the sealed file and turns to the plain legacy file only when
 * no sealed one is there; gaps are then filled from the environment or the built-in URL. Migration
 * goes through the ordinary save, so the sealed copy is in place before the plain file is touched.
 * Reading and saving derive the same purpose key from the profile, so a file opens only under the
 * profile that sealed it.
 */
#include "storage/server/cloud_settings.hpp"

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "profile/envelope.hpp"
#include "profile/keys.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_http/policy.hpp"

namespace zub::storage {
namespace cloud_settings_detail {

// Parsing, error texts and sealing all take this one constant, so what is saved and what is read
// back stay the same envelope kind.
constexpr auto kKind = profile::EnvelopeKind::cloud_settings;

// Overwrites the legacy file's bytes with zeros before it is removed; opened without following a
// link, and only when it is still the file that was looked at. Failures are ignored.
void zero_legacy_settings(const std::filesystem::path& path, std::uint64_t size) {
  auto file = platform::open_or_create_owner_only(path);
  if (!file) return;
  auto info = file->info();
  // The open creates an empty file when the path has vanished in the meantime. The caller passes
  // sizes of 1 or more, so such a file fails this test and nothing is written.
  if (!info || info->size != size) return;
  Bytes zeros(static_cast<std::size_t>(size), 0);
  // Synced so that the zeros are pushed to the disk before the caller removes the name.
  if (file->write_all(zeros)) (void)file->sync();
}

Result<CloudSettings> read_sealed(const profile::MainProfile& profile,
                                  const std::filesystem::path& path) {
  std::string text = ZUB_TRY(secure_fs::read_text_capped(path, kCloudSettingsFileCap));
  auto doc = ZUB_TRY(profile::envelope_parse<kKind>(text));
  // The envelope's own checks come before the key is derived.
  const auto& t = profile::envelope_texts(kKind);
  if (doc.version != 1 || doc.alg != t.alg) return fail("{}", t.scheme_mismatch);
  auto key = ZUB_TRY(profile::profile_local_key(profile, profile::purpose::kCloudSettings));
  SecretBytes plain = ZUB_TRY(profile::envelope_open(doc, key.view()));
  key.release();
  return json::read<CloudSettings>(plain.text());
}

Result<CloudSettings> migrate_legacy(const profile::MainProfile& profile,
                                     const std::filesystem::path& legacy) {
  std::string text = ZUB_TRY(secure_fs::read_text_capped(legacy, kLegacyCloudSettingsCap));
  auto parsed = json::read<CloudSettings>(text);
  // Wiped before the parse result is looked at, so the text of a malformed file is cleared too.
  secure_wipe(text.data(), text.size());
  if (!parsed) return fail("bad legacy cloud_settings.json: {}", parsed.error().render());
  // Must succeed before the plain file is touched: on a failure that file is still the only copy,
  // and the next load tries again. A null member goes in as "" and is stored as null again.
  ZUB_TRY(cloud_settings_save(profile, parsed->url.value_or(""), parsed->api_key.value_or("")));
  if (auto info = platform::lstat_path(legacy)) {
    // The sealed file exists by now, so this error comes once: the next load finds the sealed file
    // and does not come back here.
    if (info->type == platform::FileType::symlink)
      return fail("refusing to remove symlink legacy cloud settings: {}", legacy.string());
    // An empty file has nothing to overwrite. The upper bound keeps the zero buffer within 4096
    // bytes, should the file have grown since it was read.
    if (info->size >= 1 && info->size <= kLegacyCloudSettingsCap)
      zero_legacy_settings(legacy, info->size);
    if (auto removed = platform::remove_file(legacy); !removed)
      return fail_with(std::move(removed).error(), "remove {}", legacy.string());
  }
  return parsed;
}

}  // namespace cloud_settings_detail

std::filesystem::path cloud_settings_path() { return secure_fs::data_dir() / "cloud_settings.xenc"; }
std::filesystem::path legacy_cloud_settings_path() {
  return secure_fs::data_dir() / "cloud_settings.json";
}

Status cloud_settings_save(const profile::MainProfile& profile, std::string_view url,
                           std::string_view api_key) {
  const auto path = cloud_settings_path();
  ZUB_TRY(secure_fs::make_own_folder(path.parent_path()));
  CloudSettings settings;
  // Empty texts leave the member unset. It is written as null, and a later load uses the fallback
  // for it.
  if (!url.empty()) settings.url = std::string(url);
  if (!api_key.empty()) settings.api_key = std::string(api_key);
  // Derived before the settings are serialized, so a key failure returns with no plaintext record
  // built.
  auto key = ZUB_TRY(profile::profile_local_key(profile, profile::purpose::kCloudSettings));
  SecretBytes plain = json::write_secret(settings, json::Style::compact);
  // The record now lives in the secret buffer, so this second copy of the API key is cleared
  // before sealing, which may return early.
  if (settings.api_key) secure_wipe(settings.api_key->data(), settings.api_key->size());
  auto doc = ZUB_TRY(profile::envelope_seal<cloud_settings_detail::kKind>(key.view(), plain));
  plain.wipe();
  key.release();
  return secure_fs::write_atomic_owner_only(path, as_bytes(doc));
}

Result<LoadedCloudSettings> cloud_settings_load(const profile::MainProfile& profile) {
  CloudSettings stored;
  const auto path = cloud_settings_path();
  const auto legacy = legacy_cloud_settings_path();
  // A sealed file that is present but cannot be opened is an error. Falling through to the legacy
  // file would bring back old settings and write them over the sealed ones.
  if (platform::lstat_path(path))
    stored = ZUB_TRY(cloud_settings_detail::read_sealed(profile, path));
  else if (platform::lstat_path(legacy))
    stored = ZUB_TRY(cloud_settings_detail::migrate_legacy(profile, legacy));

  LoadedCloudSettings out;
  // URL and key are resolved separately: a stored URL with a null key gives that URL together with
  // the key from STORAGE_API_KEY.
  if (stored.url && !stored.url->empty())
    out.url = *stored.url;
  else if (auto env = platform::env_text("STORAGE_URL"))
    out.url = *env;
  else
    out.url = std::string(kDefaultStorageUrl);
  if (stored.api_key && !stored.api_key->empty())
    out.api_key = *stored.api_key;
  else if (auto env = platform::env_text("STORAGE_API_KEY"))
    out.api_key = *env;
  return out;
}

std::string storage_url_display(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  // STORAGE_URL or a saved setting may hold a user name and password: never shown.
  return secure_http::masked_url(url);
}

bool cloud_server_chosen(const LoadedCloudSettings& settings) {
  // Compares the display form, so the built-in URL with extra slashes at its end still counts as
  // no choice.
  return storage_url_display(settings.url) != kDefaultStorageUrl;
}

}  // namespace zub::storage
