/*
 * Keeps the public/private mode in a small JSON file per node id, and builds short display strings
 * from profile values. Reading and toggling both find the file through profile_settings_path, so
 * they agree on its name. The display functions are pure and touch no file.
 */
#include "profile/settings.hpp"

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/sha2.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::profile {
namespace {

constexpr std::uint64_t kSettingsCap = 1048576;

std::string sha256_hex(std::string_view text) {
  return codec::hex_encode(crypto::sha256(as_bytes(text)));
}

}  // namespace

std::filesystem::path profile_settings_path(std::string_view node_id) {
  const auto folder = secure_fs::data_dir();
  (void)secure_fs::make_data_dir();
  return folder / ("main_profile_settings_" + sha256_hex(node_id).substr(0, 16) + ".json");
}

bool profile_mode_read(std::string_view node_id) {
  auto bytes = secure_fs::read_file_capped(profile_settings_path(node_id), kSettingsCap);
  if (!bytes) return false;
  auto settings = json::read<MainProfileUiSettings>(*bytes);
  return settings && settings->public_profile;
}

Result<bool> profile_mode_toggle(std::string_view node_id) {
  // An unreadable or missing file counts as private, so the first toggle writes public.
  const MainProfileUiSettings next{!profile_mode_read(node_id)};
  const std::string text = json::write_pretty(next);
  ZUB_TRY(secure_fs::write_atomic_owner_only(profile_settings_path(node_id), as_bytes(text)));
  return next.public_profile;
}

// Characters that are not hex digits are skipped, not rejected: "ab12:cd34:ef56:78" gives
// "AB12-CD34-EF56".
std::string short_fingerprint(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (digits.size() == 12) break;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
      digits += codec::to_ascii_upper(c);
  }
  if (digits.size() < 12) return "UNKNOWN";
  return digits.substr(0, 4) + "-" + digits.substr(4, 4) + "-" + digits.substr(8, 4);
}

// Counts code points rather than bytes, so the cut never splits a character. Text of 14 or fewer,
// or invalid UTF-8, is kept whole.
std::string profile_agent_text(std::string_view node_id) {
  const auto points = codec::utf8_code_points(node_id);
  if (!points || points->size() <= 14) return "zub://agent/" + std::string(node_id);
  return "zub://agent/" + codec::to_utf8(std::u32string_view(*points).substr(points->size() - 14));
}

std::string profile_token_text(std::string_view node_id, std::string_view zub_address) {
  return "ZUB-SBT-" + sha256_hex(std::string(node_id) + ":" + std::string(zub_address)).substr(0, 12);
}

}  // namespace zub::profile
