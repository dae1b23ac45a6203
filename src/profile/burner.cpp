/*
 * Makes a throwaway chat identity (an X25519 key pair, a random code, and a name and badge derived
 * from that code) and keeps it sealed in a file. A store pairs the file's path with a key obtained
 * from the main profile, and loading and saving both go through it. Opening ties the rest
 * together: it returns the saved identity, makes one when there is none, and when loading fails
 * moves the old file aside before writing a new identity to the same path.
 */
#include "profile/burner.hpp"

#include <array>

#include "codec/base64.hpp"
#include "codec/text.hpp"
#include "core/time_format.hpp"
#include "crypto/x25519.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "profile/envelope.hpp"
#include "profile/keys.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/env.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::profile {
namespace {

constexpr std::string_view kCodeAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

// The name hash picks an entry by position, so a changed order or length gives the same code
// another name. Purple and Violet share a badge: only the word tells them apart.
constexpr std::array<ColourEntry, 15> kColours{{
    {"Red", "\U0001F534"},
    {"Blue", "\U0001F535"},
    {"Green", "\U0001F7E2"},
    {"Purple", "\U0001F7E3"},
    {"Orange", "\U0001F7E0"},
    {"Pink", "\U0001F338"},
    {"Cyan", "\U0001F4A0"},
    {"Yellow", "\U0001F7E1"},
    {"Gray", "\u26AA"},
    {"Violet", "\U0001F7E3"},
    {"Indigo", "\U0001F537"},
    {"Teal", "\U0001F539"},
    {"Lime", "\U0001F34F"},
    {"White", "\U0001F90D"},
    {"Black", "\u26AB"},
}};

// Looked for as substrings of a load error's message; a match replaces the profile without a
// notice unless debugging is on. The second is the start of the text burner_profile_load writes,
// so the two must change together.
constexpr std::string_view kExpectedReasons[] = {
    "wrong main profile for burner profile", "bad burner profile format",
    "unsupported burner profile encryption envelope"};

Error csprng_error(Error cause) { return Error("system CSPRNG unavailable", std::move(cause)); }

Result<Profile> open_sealed(const BurnerProfileStore& store, const EncryptedProfileFile& doc) {
  const SecretBytes plain =
      ZUB_TRY(envelope_open<EnvelopeKind::burner_profile>(doc, store.key.view()));
  return json::read<Profile>(plain.text());
}

}  // namespace

// Early error returns are covered too: a half-built profile is wiped when it goes out of scope.
Profile::~Profile() { burner_profile_wipe(*this); }

void burner_profile_wipe(Profile& p) {
  wipe_text(p.hx_key);
  wipe_text(p.anon_name);
  wipe_text(p.badge);
  wipe_text(p.identity_public_key);
  p.identity_private_key.wipe();
}

std::span<const ColourEntry> burner_colours() { return kColours; }

// A 32-bit FNV-1a hash of the trimmed, lower-cased code, so " HX-AB12CD " and "hx-ab12cd" get the
// same name. The multiplication is meant to wrap.
std::pair<std::string, std::string> burner_name_and_badge(std::string_view hx_key) {
  const std::string folded = codec::to_ascii_lower(codec::trim(hx_key));
  std::uint32_t h = 0x811C9DC5u;
  for (unsigned char c : folded) {
    h ^= c;
    h *= 0x01000193u;
  }
  // The remainder picks the colour and the quotient the digit, which gives 150 names: a hash of 47
  // has remainder 2 and quotient 3, so "Green-3".
  const ColourEntry& colour = kColours[h % 15];
  return {fmt::format("{}-{}", colour.word, (h / 15) % 10), std::string(colour.badge)};
}

Result<std::string> burner_hx_key() {
  std::array<std::uint8_t, 6> drawn{};
  if (auto s = platform::random_fill(drawn); !s) return std::unexpected(csprng_error(s.error()));
  std::string code = "HX-";
  // Each byte gives one character: 40 % 36 is 4, so 'e'. The code is "HX-" and six of these.
  for (std::uint8_t b : drawn) code += kCodeAlphabet[b % kCodeAlphabet.size()];
  return code;
}

Result<Profile> anon_identity_generate() {
  Profile p;
  p.hx_key = ZUB_TRY(burner_hx_key());
  secure_mem::LockedSecret32 secret = ZUB_TRY(secure_mem::locked_secret32_random());
  const auto pub = ZUB_TRY(crypto::x25519_public_key(secret.view()));
  p.identity_private_key = codec::base64_encode_secret(secret.view());
  p.identity_public_key = codec::base64_encode(pub);
  // Needs the code set above, as both texts are computed from it.
  auto [name, badge] = burner_name_and_badge(p.hx_key);
  p.anon_name = std::move(name);
  p.badge = std::move(badge);
  return p;
}

// Tests ASCII ranges directly, so the locale plays no part. A slash is refused, while ".." passes:
// the caller only joins it into a longer name such as ".._profile_x.json".
Status burner_name_part_check(std::string_view what, std::string_view text) {
  const bool ok = !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '-';
  });
  if (!ok)
    return fail("invalid {} \"{}\": only letters, digits, '.', '_' and '-' are allowed", what,
                codec::filter_control_chars(text));
  return {};
}

std::filesystem::path burner_profiles_dir() { return secure_fs::data_dir() / "profiles"; }

Result<BurnerProfileStore> burner_profile_store(std::string_view node, std::string_view slot,
                                                const MainProfile& main_profile) {
  // Both texts become part of a file name; anything that could leave the folder is refused.
  ZUB_TRY(burner_name_part_check("chat node", node));
  ZUB_TRY(burner_name_part_check("profile slot", slot));
  const auto folder = burner_profiles_dir();
  if (auto made = secure_fs::make_own_folder(folder); !made)
    return fail_with(std::move(made).error(), "create dir {}", platform::path_text(folder));
  auto key = ZUB_TRY(profile_local_key(main_profile, purpose::kBurnerStore));
  // Node "n1" and slot "a" give "n1_profile_a.json".
  return BurnerProfileStore{folder / fmt::format("{}_profile_{}.json", node, slot), std::move(key)};
}

Status burner_profile_serialize(const BurnerProfileStore& store, const Profile& profile) {
  const SecretBytes plain = json::write_secret(profile, json::Style::compact);
  return envelope_write<EnvelopeKind::burner_profile>(store.path, store.key.view(), plain);
}

// No file is an empty result, not an error, so the caller can tell "none yet" from "unreadable".
Result<std::optional<Profile>> burner_profile_load(const BurnerProfileStore& store) {
  if (!platform::lstat_path(store.path)) return std::optional<Profile>();
  const std::string text = ZUB_TRY(secure_fs::read_text_capped(store.path, kBurnerFileCap));
  if (auto doc = envelope_parse<EnvelopeKind::burner_profile>(text)) {
    Profile p = ZUB_TRY(open_sealed(store, *doc));
    return std::optional<Profile>(std::move(p));
  }
  // Text that does not parse as an envelope is tried as a plain JSON profile and, if it reads,
  // sealed in place at once, so the next load takes the branch above. If that write fails, so does
  // the load.
  auto legacy = json::read<Profile>(text);
  if (!legacy) return fail("bad burner profile format: {}", legacy.error().render());
  ZUB_TRY(burner_profile_serialize(store, *legacy));
  return std::optional<Profile>(std::move(*legacy));
}

// Returned only once it is stored; a failed write gives the error and the new identity is dropped.
Result<Profile> burner_profile_new(const BurnerProfileStore& store) {
  Profile p = ZUB_TRY(anon_identity_generate());
  ZUB_TRY(burner_profile_serialize(store, p));
  return p;
}

Result<std::optional<std::filesystem::path>> burner_profile_quarantine(
    const std::filesystem::path& path) {
  using Path = std::optional<std::filesystem::path>;
  if (!platform::lstat_path(path)) return Path();
  const std::string name = path.filename().string();
  // The new name must be printable text, so a file name that is not valid UTF-8 is replaced by a
  // fixed one.
  const std::string base = codec::is_valid_utf8(name) && !name.empty() ? name : "burner_profile.json";
  const std::string stamp =
      format_civil(civil_from_unix(platform::wall_clock_now().secs), "%Y%m%d%H%M%S");
  // Stays in the same folder. The process id keeps apart two processes that archive within the
  // same second.
  const auto target =
      path.parent_path() / fmt::format("{}.quarantine-{}-{}", base, stamp, platform::process_id());
  if (auto moved = platform::rename_replace(path, target); !moved)
    return fail_with(std::move(moved).error(), "rename {} -> {}", platform::path_text(path),
                     platform::path_text(target));
  (void)secure_fs::restrict_to_owner(target);
  // The file has already moved by now, so a failure to restrict its access does not turn the
  // result into an error.
  return Path(target);
}

Result<Profile> burner_profile_open(const BurnerProfileStore& store, bool english,
                                    const BurnerNotice& notice) {
  auto loaded = burner_profile_load(store);
  if (loaded) {
    if (*loaded) return std::move(**loaded);
    return burner_profile_new(store);
  }
  const std::string reason = loaded.error().message();
  const bool expected = std::ranges::any_of(
      kExpectedReasons, [&](std::string_view r) { return reason.find(r) != std::string::npos; });
  // Must come before burner_profile_new, which writes to this same path.
  auto archived = burner_profile_quarantine(store.path);
  const std::optional<std::filesystem::path> archive =
      archived ? *archived : std::optional<std::filesystem::path>();
  const bool debug = secure_fs::env_switch_on(kBurnerDebugVar);
  if (expected && !debug) return burner_profile_new(store);

  constexpr std::string_view amber = "\x1b[38;2;220;190;120m";
  constexpr std::string_view grey = "\x1b[38;2;96;96;96m";
  constexpr std::string_view reset = "\x1b[0m";
  std::string lines = fmt::format(
      "{}{}{}\n", amber,
      english ? "Messenger burner profile was refreshed for the current main profile."
              : "Messenger burner-профиль обновлён для текущего main profile.",
      reset);
  // The reason may quote text from the file, so control characters are filtered out before it can
  // reach a terminal.
  lines += fmt::format("{}{}: {}{}\n", grey, english ? "Reason" : "Причина",
                       codec::filter_control_chars(reason), reset);
  if (debug && archive)
    lines += fmt::format("{}{}: {}{}\n", grey, english ? "Old burner archived" : "Старый burner сохранён",
                         codec::filter_control_chars(platform::path_text(*archive)), reset);
  if (notice) notice(lines);
  return burner_profile_new(store);
}

}  // namespace zub::profile
