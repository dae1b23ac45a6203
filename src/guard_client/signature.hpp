#pragma once
// The proof that this CLI holds the main profile: a six-line text with the guard's nonce, signed
// with both profile keys (Ed25519 and ML-DSA-65), for `guard connect` and `guard recover`.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "profile/main_profile.hpp"

namespace zub::guard_client {

inline constexpr std::string_view kConnectTextTag = "zub-guard-connect-v1";
inline constexpr std::string_view kRecoverTextTag = "zub-guard-recover-v1";
inline constexpr std::string_view kPasswordPrompt = "Profile password: ";
inline constexpr std::string_view kNoProfile =
    "main CLI profile not found; create or restore profile before connecting Guard";

// Shows the prompt and reads one hidden line from the console.
using PasswordReader = std::function<Result<SecretBytes>(std::string_view prompt)>;

struct GuardSignature {
  std::string owner_qip;       // base58 of the Ed25519 public key
  std::string cli_pubkey_b58;  // the same text
  std::string signature_b58;   // base58 of the Ed25519 signature
  std::string dilithium_signature_hex;
  std::string dilithium_pubkey_hex;  // as stored in the profile
};

// The six lines joined by "\n", without a final line end: tag, nonce, key, key, fifth value
// (device hash or old subnet id), lifetime in decimal.
std::string guard_signed_text(std::string_view tag, std::string_view nonce,
                              std::string_view key_b58, std::string_view fifth,
                              std::uint64_t ttl_secs);

// "main CLI profile not found; ..." (no prompt) when there is no profile; else the password
// (trimmed) opens it, with profile_load's errors.
Result<profile::MainProfile> unlock_profile_for_guard(const PasswordReader& read_password);

// Signs the text of `tag` with an unlocked profile.
Result<GuardSignature> guard_sign_text(const profile::MainProfile& profile, std::string_view tag,
                                       std::string_view nonce, std::string_view fifth,
                                       std::uint64_t ttl_secs);

Result<GuardSignature> guard_connect_signature(std::string_view nonce, std::string_view device_hash,
                                               std::uint64_t ttl_secs,
                                               const PasswordReader& read_password);
Result<GuardSignature> guard_recover_signature(std::string_view nonce,
                                               std::string_view old_guard_subnet_id,
                                               std::uint64_t ttl_secs,
                                               const PasswordReader& read_password);

}  // namespace zub::guard_client
