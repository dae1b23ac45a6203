/*
 * Holds one identity record's life in memory and on disk: copying, wiping, sealing and reopening
 * it. Saving turns the record into JSON, seals that under the password and passes the result to an
 * atomic owner-only writer. Loading runs the path backwards with two extra gates, one on retired
 * secret fields before the record is built and one on the public keys after it. Password bytes are
 * used as they come, so save and load need the same trimmed text.
 */
#include "profile/main_profile.hpp"

#include <algorithm>

#include "platform/files.hpp"
#include "profile/burner.hpp"
#include "profile/keys.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "wallet/wallet_file_format.hpp"

namespace zub::profile {

void wipe_text(std::string& text) {
  // Growing to the capacity never reallocates, so the zeros land on the one buffer the text has.
  text.resize(text.capacity());
  if (!text.empty()) secure_wipe(text.data(), text.size());
  // The resize left the length at the full capacity, so without this the text would stay a run of
  // zero bytes.
  text.clear();
}

ProfileDeviceBinding::~ProfileDeviceBinding() { device_binding_wipe(*this); }

void device_binding_wipe(ProfileDeviceBinding& binding) {
  binding.enabled = false;
  wipe_text(binding.device_hash);
  wipe_text(binding.label);
  wipe_text(binding.created_at);
}

MainProfile::~MainProfile() { main_profile_wipe(*this); }

void main_profile_wipe(MainProfile& p) {
  p.seed_phrase.wipe();
  wipe_text(p.node_id);
  p.node_privkey.wipe();
  // The list is kept by hand: a text added to the record must be added here and in
  // main_profile_clone.
  for (std::string* text : {&p.eth_address, &p.trx_address, &p.sol_address, &p.ton_address,
                            &p.zub_address, &p.dilithium_pubkey_hex, &p.kyber_pubkey_hex,
                            &p.created_at})
    wipe_text(*text);
  if (p.device_binding) {
    device_binding_wipe(*p.device_binding);
    p.device_binding.reset();
  }
  wipe_text(p.seed_fingerprint);
}

// Copies field by field because the copy constructor is deleted. A field left out here would come
// back blank and, through a binding change, be saved that way.
MainProfile main_profile_clone(const MainProfile& p) {
  MainProfile c;
  c.seed_phrase = p.seed_phrase.clone();
  c.node_id = p.node_id;
  c.node_privkey = p.node_privkey.clone();
  c.eth_address = p.eth_address;
  c.trx_address = p.trx_address;
  c.sol_address = p.sol_address;
  c.ton_address = p.ton_address;
  c.zub_address = p.zub_address;
  c.dilithium_pubkey_hex = p.dilithium_pubkey_hex;
  c.kyber_pubkey_hex = p.kyber_pubkey_hex;
  c.created_at = p.created_at;
  c.device_binding = p.device_binding;
  c.seed_fingerprint = p.seed_fingerprint;
  return c;
}

SecretBytes main_profile_to_json(const MainProfile& profile) {
  return json::write_secret(profile, json::Style::compact);
}

Result<MainProfile> main_profile_from_json(std::string_view text) {
  return json::read<MainProfile>(text);
}

std::filesystem::path profile_path() {
  // The folder is made by the first write into it (owner-only): a look makes none.
  return secure_fs::data_subdir(secure_fs::kProfileDirVar, "profile") / kProfileFileName;
}

bool profile_exists() { return platform::stat_path(profile_path()).has_value(); }

Status profile_folders_refused() {
  return secure_fs::refuse_foreign_folders({profile_path().parent_path(), burner_profiles_dir()});
}

namespace {

// Records from older builds kept the post-quantum secret keys beside the public ones. Such a file
// must not be opened, even though it would parse: the secrets would be carried on and saved again.
bool holds_pq_secrets(std::string_view plaintext) {
  auto keys = json::object_keys(plaintext);
  // Text whose keys cannot be listed is not judged here; profile_load passes it on to the JSON
  // reader.
  if (!keys) return false;
  return std::ranges::any_of(*keys, [](const std::string& key) {
    return key == "dilithium_secret_hex" || key == "kyber_secret_hex";
  });
}

}  // namespace

Result<MainProfile> profile_load(std::string_view password) {
  const auto path = profile_path();
  auto text = secure_fs::read_text_capped(path, kProfileFileCap);
  if (!text) return fail_with(std::move(text).error(), "read profile file");
  const SecretBytes plaintext = ZUB_TRY(wallet::wallet_file_open(*text, as_bytes(password)));
  if (holds_pq_secrets(plaintext.text())) return fail("{}", kPqSecretOnDisk);
  MainProfile profile = ZUB_TRY(main_profile_from_json(plaintext.text()));
  ZUB_TRY(profile_pq_key_match(profile));
  return profile;
}

Status profile_save(const MainProfile& profile, std::string_view password) {
  const auto path = profile_path();
  const SecretBytes plaintext = main_profile_to_json(profile);
  // Sealing finishes before the writer is called, so a failure here leaves the file on disk as it
  // was.
  const std::string file = ZUB_TRY(wallet::wallet_file_seal(plaintext, as_bytes(password)));
  return secure_fs::write_atomic_owner_only(path, as_bytes(file));
}

}  // namespace zub::profile
