#pragma once
// The main profile: the user's long-lived identity, one record sealed under the profile password
// in "main_profile.enc" of the profile folder. The file is three lower-case hex fields
// "salt:nonce:ciphertext"; the key comes from the password with Argon2id (64 MiB, 3 passes,
// 4 lanes) and the compact JSON of the record is sealed with XChaCha20-Poly1305.
//
// A MainProfile owns every text it holds and wipes them all when it is released, its public
// members included: the record is only ever in memory while the profile is unlocked.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/record.hpp"

namespace zub::profile {

inline constexpr std::string_view kProfileFileName = "main_profile.enc";
inline constexpr std::uint64_t kProfileFileCap = 1048576;
inline constexpr std::string_view kWrongPassword = "wrong password";
inline constexpr std::string_view kPqSecretOnDisk =
    "PROFILE_PQ_SECRET_ON_DISK: recreate the profile from seed";

struct ProfileDeviceBinding {
  bool enabled = false;
  std::string device_hash;  // 64 lower-case hex digits
  std::string label;
  std::string created_at;  // RFC 3339 UTC, whole seconds, "Z"

  ProfileDeviceBinding() = default;
  ProfileDeviceBinding(bool on, std::string hash, std::string label_text, std::string created)
      : enabled(on), device_hash(std::move(hash)), label(std::move(label_text)),
        created_at(std::move(created)) {}
  ProfileDeviceBinding(const ProfileDeviceBinding&) = default;
  ProfileDeviceBinding& operator=(const ProfileDeviceBinding&) = default;
  ProfileDeviceBinding(ProfileDeviceBinding&&) = default;
  ProfileDeviceBinding& operator=(ProfileDeviceBinding&&) = default;
  ~ProfileDeviceBinding();
};

// Sets `enabled` to false and overwrites the three texts.
void device_binding_wipe(ProfileDeviceBinding& binding);

struct MainProfile {
  SecretBytes seed_phrase;  // the "zubprf" recovery key text, normalised
  std::string node_id;      // X25519 public key, standard base64
  SecretBytes node_privkey;  // X25519 secret key, standard base64 text
  std::string eth_address;
  std::string trx_address;
  std::string sol_address;
  std::string ton_address;
  std::string zub_address;           // "zubi1" + 40 lower-case hex digits
  std::string dilithium_pubkey_hex;  // ML-DSA-65 public key (1952 bytes)
  std::string kyber_pubkey_hex;      // ML-KEM-768 encapsulation key (1184 bytes)
  std::string created_at;            // "%Y-%m-%d" UTC
  std::optional<ProfileDeviceBinding> device_binding;
  std::string seed_fingerprint;  // "PRF-" + 12 upper-case hex digits

  MainProfile() = default;
  MainProfile(MainProfile&&) = default;
  MainProfile& operator=(MainProfile&&) = default;
  MainProfile(const MainProfile&) = delete;
  MainProfile& operator=(const MainProfile&) = delete;
  ~MainProfile();
};

// Overwrites every text of the record (whole buffers) and drops the binding.
void main_profile_wipe(MainProfile& profile);
// An explicit deep copy (records are never copied implicitly).
MainProfile main_profile_clone(const MainProfile& profile);

// Overwrites a text's whole buffer (its capacity, not only its length) and empties it.
void wipe_text(std::string& text);

// The record as compact JSON, in a wiping buffer.
SecretBytes main_profile_to_json(const MainProfile& profile);
// The record from its JSON (the reader's messages on failure).
Result<MainProfile> main_profile_from_json(std::string_view text);

// "main_profile.enc" in the profile folder (ZUB_PROFILE_DIR, else "profile" in the data folder).
// Makes no folder: the owner-only writer makes it with the first file written into it.
std::filesystem::path profile_path();
// Something (following links) exists at profile_path(). Never fails.
bool profile_exists();
// The folders the profile's flows write into, judged before a flow asks anything
// (secure_fs::refuse_foreign_folders): the profile folder, and "profiles" in the data folder,
// where the burner chat profile that every login opens is kept. Errors: the folder rule's.
Status profile_folders_refused();
// Opens the profile with the password exactly as given. Errors, in the order they are checked:
// "read profile file: {}", "bad format", the hex decoder's texts, "kdf: {}", a nonce of another
// length, "wrong password", "PROFILE_PQ_SECRET_ON_DISK: ...", the JSON reader's messages, and the
// public-key check's messages. The file is never changed.
Result<MainProfile> profile_load(std::string_view password);
// Seals and writes the whole record under the password (fresh salt and nonce every time).
Status profile_save(const MainProfile& profile, std::string_view password);

}  // namespace zub::profile

template <>
struct zub::json::Record<zub::profile::ProfileDeviceBinding> {
  using B = zub::profile::ProfileDeviceBinding;
  static constexpr std::string_view name = "ProfileDeviceBinding";
  static constexpr auto members = std::make_tuple(
      field("enabled", &B::enabled), field("device_hash", &B::device_hash),
      field("label", &B::label), field("created_at", &B::created_at));
};

template <>
struct zub::json::Record<zub::profile::MainProfile> {
  using P = zub::profile::MainProfile;
  static constexpr std::string_view name = "MainProfile";
  static constexpr auto members = std::make_tuple(
      field("seed_phrase", &P::seed_phrase), field("node_id", &P::node_id),
      field("node_privkey", &P::node_privkey), field("eth_address", &P::eth_address).or_default(),
      field("trx_address", &P::trx_address).or_default(),
      field("sol_address", &P::sol_address).or_default(),
      field("ton_address", &P::ton_address).or_default(), field("zub_address", &P::zub_address),
      field("dilithium_pubkey_hex", &P::dilithium_pubkey_hex).or_default(),
      field("kyber_pubkey_hex", &P::kyber_pubkey_hex).or_default(),
      field("created_at", &P::created_at),
      field("device_binding", &P::device_binding).or_default(),
      field("seed_fingerprint", &P::seed_fingerprint).or_default());
};
