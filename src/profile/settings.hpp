#pragma once
// What the profile screen keeps outside the profile file (the public/private mode, one small
// file per profile) and the display forms it derives from the profile.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "json/record.hpp"

namespace zub::profile {

struct MainProfileUiSettings {
  bool public_profile = false;
};

// "main_profile_settings_{first 16 hex of SHA-256(node_id)}.json" in the data folder (created).
std::filesystem::path profile_settings_path(std::string_view node_id);
// The stored mode; private (false) whenever the file cannot be read or parsed.
bool profile_mode_read(std::string_view node_id);
// Writes the opposite of the stored mode and gives the new one.
Result<bool> profile_mode_toggle(std::string_view node_id);

// Up to 12 hex digits of the text, upper-cased, as "XXXX-XXXX-XXXX"; "UNKNOWN" with fewer.
std::string short_fingerprint(std::string_view text);
// "zub://agent/" + the last 14 characters of the node id.
std::string profile_agent_text(std::string_view node_id);
// "ZUB-SBT-" + the first 12 hex digits of SHA-256("{node_id}:{zub_address}").
std::string profile_token_text(std::string_view node_id, std::string_view zub_address);

}  // namespace zub::profile

template <>
struct zub::json::Record<zub::profile::MainProfileUiSettings> {
  using S = zub::profile::MainProfileUiSettings;
  static constexpr std::string_view name = "MainProfileUiSettings";
  static constexpr auto members =
      std::make_tuple(field("public_profile", &S::public_profile).or_default());
};
