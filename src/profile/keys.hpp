#pragma once
// Every key of the main profile comes from its 32-byte profile secret (the "zubprf" recovery key
// in `seed_phrase`) through BLAKE3 key derivation: the profile root, and from the root the
// X25519, Ed25519, ML-DSA-65 and ML-KEM-768 keys. Purpose keys, with which local files are sealed,
// are HKDF-SHA-256 of the root with the purpose text as info, so a file sealed for one purpose
// never opens under another.
//
// Nothing is cached: each call decodes the recovery key again and wipes what it derived before it
// returns. Keys handed out are the caller's to release (locked buffers wipe themselves).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"
#include "profile/main_profile.hpp"
#include "secure_mem/locked_secret.hpp"

namespace zub::profile {

inline constexpr std::string_view kRootContext = "zub-profile-root-v2";
inline constexpr std::string_view kX25519Context = "zub-profile-x25519-v2";
inline constexpr std::string_view kEd25519Context = "zub-profile-ed25519-v2";
inline constexpr std::string_view kMldsaContext = "zub-profile-dilithium-v2";
inline constexpr std::string_view kKyberAContext = "zub-profile-kyber-a-v2";
inline constexpr std::string_view kKyberBContext = "zub-profile-kyber-b-v2";

// Purpose texts of the local keys.
namespace purpose {
inline constexpr std::string_view kNotes = "zub-notes-v1";
inline constexpr std::string_view kBurnerStore = "zub-burner-profile-store-v1";
inline constexpr std::string_view kDeviceBinding = "zub-profile-device-binding-v1";
inline constexpr std::string_view kCloudSettings = "zub-cloud-settings-v1";
inline constexpr std::string_view kStorageEncryption = "zub-storage-encryption-v1";
inline constexpr std::string_view kShareState = "zub-ephemeral-share-state-v1";
inline constexpr std::string_view kShareRequest = "zub-ephemeral-share-request-v1";
}  // namespace purpose

inline constexpr std::string_view kFingerprintFileName = "profile_fp.txt";

// The profile secret of a recovery key text (no normalisation: stored texts are normalised),
// in locked memory. "✗ ошибка seed" when it does not decode.
Result<secure_mem::LockedSecret32> profile_secret_decode(std::string_view recovery_key);
// derive_key("zub-profile-root-v2", secret).
secure_mem::LockedSecret32 profile_root_from_secret(secure_mem::Key32View secret);

// The Ed25519 signing key (seed || public key) of the profile.
Result<crypto::Ed25519KeyPair> profile_root_key(const MainProfile& profile);
// The 32-byte purpose key. "local key domain must not be empty" for an empty purpose (checked
// before the recovery key is looked at).
Result<secure_mem::LockedSecret32> profile_local_key(const MainProfile& profile,
                                                     std::string_view purpose);
// The 64-byte ML-KEM-768 seed: the two halves derived from the root.
SecretBytes profile_mlkem_seed(secure_mem::Key32View root);
Result<crypto::MlkemKeys> profile_mlkem_keys(std::string_view recovery_key);
Result<crypto::MldsaKeyPair> profile_mldsa_keys(std::string_view recovery_key);

// The stored post-quantum public keys are exactly those of the recovery key. Errors:
// "dilithium_pubkey_hex is invalid: {}", "profile requires ML-DSA public key: expected {} bytes,
// got {}", "PROFILE_PQ_PUBLIC_KEY_MISMATCH", "kyber_pubkey_hex is invalid: {}", "profile requires
// ML-KEM public key: expected {} bytes, got {}", "invalid ML-KEM public key: InvalidKey",
// "PROFILE_KYBER_PUBLIC_KEY_MISMATCH".
Status profile_pq_key_match(const MainProfile& profile);

struct ProfileHybridSignature {
  crypto::Ed25519Signature ed25519_signature{};
  crypto::Ed25519PublicKey ed25519_public_key{};
  std::string mldsa_signature_hex;
  std::string mldsa_public_key_hex;  // the stored text exactly as it is
};

// Checks the stored post-quantum keys, then signs with Ed25519 and ML-DSA-65.
Result<ProfileHybridSignature> profile_signer_check(const MainProfile& profile, ByteView message);

// "PRF-" + the first 6 bytes (upper-case hex) of BLAKE3(Ed25519 public key || ML-DSA public key).
std::string profile_fingerprint(ByteView ed25519_public_key, ByteView mldsa_public_key);

// A fresh record (no binding, empty chain addresses, today's date) from a recovery key as typed,
// written to profile_fp.txt (a failure there is ignored) and saved under `password`.
Result<MainProfile> profile_derive_and_save(std::string_view recovery_key,
                                            std::string_view password);
// The same record without writing anything.
Result<MainProfile> profile_derive(std::string_view recovery_key);

// profile_derive_and_save for the flows that may put another profile in place of the one on disk
// (a new profile, a restore, the password reset): the file on disk is first copied beside itself
// as "main_profile.enc.bak-YYYYmmdd-HHMMSS" (owner-only), with the wallets' backup helper, and
// when that copy fails nothing is written ("back up existing profile file: {}"). `backup_made`
// receives the copy's path when there was a file to copy.
Result<MainProfile> profile_derive_and_replace(
    std::string_view recovery_key, std::string_view password,
    std::optional<std::filesystem::path>* backup_made = nullptr);

}  // namespace zub::profile
