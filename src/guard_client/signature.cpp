/*
 * Shows the guard that the caller can unlock the main profile, by signing a text that contains the
 * guard's nonce. The connect and recover functions unlock the profile with the typed password and
 * call guard_sign_text, which gets the public key, builds the text, has it signed and encodes the
 * results into a GuardSignature.
 */
#include "guard_client/signature.hpp"

#include <fmt/format.h>

#include "codec/base58.hpp"
#include "codec/text.hpp"
#include "profile/keys.hpp"

namespace zub::guard_client {

std::string guard_signed_text(std::string_view tag, std::string_view nonce,
                              std::string_view key_b58, std::string_view fifth,
                              std::uint64_t ttl_secs) {
  // The key appears twice, matching the equal owner_qip and cli_pubkey_b58 fields. An empty
  // `fifth` keeps its line: nonce N, key K and lifetime 3600 give "{tag}\nN\nK\nK\n\n3600".
  return fmt::format("{}\n{}\n{}\n{}\n{}\n{}", tag, nonce, key_b58, key_b58, fifth, ttl_secs);
}

Result<profile::MainProfile> unlock_profile_for_guard(const PasswordReader& read_password) {
  if (!profile::profile_exists()) return fail("{}", kNoProfile);
  SecretBytes typed = ZUB_TRY(read_password(kPasswordPrompt));
  return profile::profile_load(codec::trim(typed.text()));
}

Result<GuardSignature> guard_sign_text(const profile::MainProfile& profile, std::string_view tag,
                                       std::string_view nonce, std::string_view fifth,
                                       std::uint64_t ttl_secs) {
  std::string key_b58;
  {
    // Only the public key is needed, so the key pair is confined to this block and gone before the
    // signing starts.
    const crypto::Ed25519KeyPair keys = ZUB_TRY(profile::profile_root_key(profile));
    key_b58 = codec::base58_encode(keys.public_key);
  }
  const std::string text = guard_signed_text(tag, nonce, key_b58, fifth, ttl_secs);
  profile::ProfileHybridSignature signed_text =
      ZUB_TRY(profile::profile_signer_check(profile, as_bytes(text)));
  GuardSignature out;
  // This copy has to come before the next line moves key_b58 away.
  out.owner_qip = key_b58;
  out.cli_pubkey_b58 = std::move(key_b58);
  out.signature_b58 = codec::base58_encode(signed_text.ed25519_signature);
  out.dilithium_signature_hex = std::move(signed_text.mldsa_signature_hex);
  out.dilithium_pubkey_hex = std::move(signed_text.mldsa_public_key_hex);
  return out;
}

Result<GuardSignature> guard_connect_signature(std::string_view nonce, std::string_view device_hash,
                                               std::uint64_t ttl_secs,
                                               const PasswordReader& read_password) {
  const profile::MainProfile profile = ZUB_TRY(unlock_profile_for_guard(read_password));
  return guard_sign_text(profile, kConnectTextTag, nonce, device_hash, ttl_secs);
}

// The recover tag keeps the signed text different from a connect's even when the other five lines
// are equal.
Result<GuardSignature> guard_recover_signature(std::string_view nonce,
                                               std::string_view old_guard_subnet_id,
                                               std::uint64_t ttl_secs,
                                               const PasswordReader& read_password) {
  const profile::MainProfile profile = ZUB_TRY(unlock_profile_for_guard(read_password));
  return guard_sign_text(profile, kRecoverTextTag, nonce, old_guard_subnet_id, ttl_secs);
}

}  // namespace zub::guard_client
