#pragma once
// The cloud settings: the storage server's base URL and the API key sent as "X-Token". On disk
// they exist only sealed under the main profile's "zub-cloud-settings-v1" purpose key, in
// "cloud_settings.xenc" of the data folder. A plain "cloud_settings.json" of older versions is
// sealed on the first load, then overwritten with zeros and removed.
//
// Loading fills what is not stored: the URL from STORAGE_URL, else the built-in storage
// endpoint; the API key from STORAGE_API_KEY, else empty. The fallbacks are never written back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "json/record.hpp"
#include "profile/main_profile.hpp"

namespace zub::storage {

inline constexpr std::uint64_t kCloudSettingsFileCap = 16384;
inline constexpr std::uint64_t kLegacyCloudSettingsCap = 4096;
// The network's public storage endpoint; a reserved name, so a build that did not choose one
// fails to connect instead of talking to an unknown host.
inline constexpr std::string_view kDefaultStorageUrl = "https://storage.zub.invalid";

// The plaintext record: both members always written, null when not set.
struct CloudSettings {
  std::optional<std::string> url;
  std::optional<std::string> api_key;
};

// What loading gives: never absent, the fallbacks filled in.
struct LoadedCloudSettings {
  std::string url;
  std::string api_key;
};

std::filesystem::path cloud_settings_path();
std::filesystem::path legacy_cloud_settings_path();

// An empty text stands for not set. Replaces the sealed file whole; a failure before the final
// replace leaves the previous file untouched.
Status cloud_settings_save(const profile::MainProfile& profile, std::string_view url,
                           std::string_view api_key);
// Errors: the reader's, "unsupported cloud settings encryption envelope", "bad cloud settings
// nonce: {}", "bad cloud settings nonce length", "bad cloud settings ciphertext: {}", "wrong
// profile for cloud settings", "bad legacy cloud_settings.json: {}", "refusing to remove symlink
// legacy cloud settings: {}". Nothing is repaired or deleted on a failure.
Result<LoadedCloudSettings> cloud_settings_load(const profile::MainProfile& profile);

// The URL as the screens show it: every trailing "/" removed, a user name and password masked
// (secure_http::masked_url).
std::string storage_url_display(std::string_view url);

// Whether a storage server was chosen (saved in the settings or named by STORAGE_URL): the
// built-in endpoint stands for none.
bool cloud_server_chosen(const LoadedCloudSettings& settings);

}  // namespace zub::storage

template <>
struct zub::json::Record<zub::storage::CloudSettings> {
  using R = zub::storage::CloudSettings;
  static constexpr std::string_view name = "CloudSettings";
  static constexpr auto members =
      std::make_tuple(field("url", &R::url), field("api_key", &R::api_key));
};
