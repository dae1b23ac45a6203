#pragma once
// Burner chat profiles: the anonymous messenger identity kept beside the main profile, one per
// chat node and profile slot, in "profiles/{node}_profile_{slot}.json" of the data folder, sealed
// under the main profile's "zub-burner-profile-store-v1" purpose key. A file that cannot be read,
// or that another main profile sealed, is archived under a new name and replaced by a fresh
// identity. The same generator makes the throw-away identity of every chat session.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/record.hpp"
#include "profile/main_profile.hpp"
#include "secure_mem/locked_secret.hpp"

namespace zub::profile {

inline constexpr std::string_view kBurnerDebugVar = "ZUB_CLI_DEBUG_BURNER_PROFILE";
inline constexpr std::uint64_t kBurnerFileCap = 1048576;

// The burner chat profile, also the identity of a chat session. Wiped when released.
struct Profile {
  std::string hx_key;     // "HX-" + six of a-z0-9
  std::string anon_name;  // colour word, "-", one digit
  std::string badge;      // the colour's emoji
  std::string identity_public_key;   // X25519, standard base64 (44 characters)
  SecretBytes identity_private_key;  // X25519 as drawn, standard base64 text

  Profile() = default;
  Profile(Profile&&) = default;
  Profile& operator=(Profile&&) = default;
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
  ~Profile();
};
void burner_profile_wipe(Profile& profile);

struct ColourEntry {
  std::string_view word;
  std::string_view badge;
};
// The fifteen colours in table order.
std::span<const ColourEntry> burner_colours();
// The name and badge that follow from a contact code (FNV-1a 32 over the trimmed, lower-cased
// code: colour h mod 15, digit (h / 15) mod 10).
std::pair<std::string, std::string> burner_name_and_badge(std::string_view hx_key);

// "HX-" and six characters drawn from the random source.
Result<std::string> burner_hx_key();
// A new random identity (not written anywhere).
Result<Profile> anon_identity_generate();

struct BurnerProfileStore {
  std::filesystem::path path;
  secure_mem::LockedSecret32 key;
};

// Slot and node texts go into a file name: only [A-Za-z0-9._-] is accepted.
Status burner_name_part_check(std::string_view what, std::string_view text);

// "profiles" in the data folder, where the burner profiles are kept.
std::filesystem::path burner_profiles_dir();
// Creates "profiles" in the data folder and derives the store key.
Result<BurnerProfileStore> burner_profile_store(std::string_view node, std::string_view slot,
                                                const MainProfile& main_profile);
// none when there is no file. A plain (unsealed) legacy record is resealed at once.
Result<std::optional<Profile>> burner_profile_load(const BurnerProfileStore& store);
Status burner_profile_serialize(const BurnerProfileStore& store, const Profile& profile);
Result<Profile> burner_profile_new(const BurnerProfileStore& store);
// Renames the file to "{name}.quarantine-{UTC yyyymmddHHMMSS}-{pid}"; none when there is none.
Result<std::optional<std::filesystem::path>> burner_profile_quarantine(
    const std::filesystem::path& path);

// Shows the "refreshed" lines (coloured, each ending with a line feed) and waits 600 ms.
using BurnerNotice = std::function<void(const std::string& lines)>;
// Load, or make a new one. A failed load archives the file; an unexpected reason (or any reason
// with ZUB_CLI_DEBUG_BURNER_PROFILE on) is shown through `notice` first. Only the write of the
// new profile can fail.
Result<Profile> burner_profile_open(const BurnerProfileStore& store, bool english,
                                    const BurnerNotice& notice);

}  // namespace zub::profile

template <>
struct zub::json::Record<zub::profile::Profile> {
  using P = zub::profile::Profile;
  static constexpr std::string_view name = "Profile";
  static constexpr auto members = std::make_tuple(
      field("hx_key", &P::hx_key), field("anon_name", &P::anon_name), field("badge", &P::badge),
      field("identity_public_key", &P::identity_public_key),
      field("identity_private_key", &P::identity_private_key));
};
