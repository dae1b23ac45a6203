/*
 * Turns a recovery key into the profile's keys, checks stored public keys against them, signs
 * messages, and builds and saves new profile records. The path is the same throughout: text to
 * 32-byte secret, secret to root, root to one seed per algorithm, seed to key pair. Creation and
 * later use share the context texts, so changing one would cut existing profiles off from their
 * keys. profile_derive writes nothing; the two saving functions call it first and pass its record
 * to save_derived.
 */
#include "profile/keys.hpp"
#include "profile/main_profile.hpp"

#include "codec/base64.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "core/time_format.hpp"
#include "crypto/blake3.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/mlkem768.hpp"
#include "crypto/x25519.hpp"
#include "platform/clock.hpp"
#include "secure_fs/backup.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "wallet/recovery_key.hpp"
#include "wallet/wallet_file_format.hpp"
#include "wallet/zub_keys.hpp"

namespace zub::profile {
namespace {

using secure_mem::LockedSecret32;

// The derivation is written straight into the locked buffer. For the same material the context
// text alone sets one key apart from another, so two uses must not share a context.
LockedSecret32 derive_locked(std::string_view context, ByteView material) {
  LockedSecret32 out = secure_mem::locked_secret32_zeroed();
  crypto::blake3_derive_key(context, material, out.bytes());
  return out;
}

// The decoded secret lives only until this returns; callers hold just the root.
Result<LockedSecret32> root_of(std::string_view recovery_key) {
  LockedSecret32 secret = ZUB_TRY(profile_secret_decode(recovery_key));
  return profile_root_from_secret(secret.view());
}

// Stored public keys may carry blanks around them and any number of "0x" in front.
Result<Bytes> stored_public_key(std::string_view text, std::string_view member) {
  // Blanks go first because the prefix test looks at the very start: " 0x0xab" is trimmed to
  // "0x0xab", then cut to "0xab" and "ab", one byte. The length is left to the callers, which know
  // the algorithm's key size.
  std::string_view t = codec::trim(text);
  while (t.starts_with("0x")) t.remove_prefix(2);
  auto bytes = codec::hex_decode(t);
  if (!bytes) return fail("{} is invalid: {}", member, bytes.error().render());
  return bytes;
}

// The UTC day, which near midnight can differ from the user's own calendar.
std::string utc_date_today() {
  return format_civil(civil_from_unix(platform::wall_clock_now().secs), "%Y-%m-%d");
}

}  // namespace

Result<LockedSecret32> profile_secret_decode(std::string_view recovery_key) {
  auto decoded = ZUB_TRY(wallet::recovery_key_decode(recovery_key, wallet::RecoveryKeyKind::profile));
  // The view built below takes a bare pointer and a length of 32, so the size must be settled
  // first.
  if (decoded.secret.size() != 32) return fail("{}", wallet::kSeedError.now());
  return secure_mem::locked_secret32_new(secure_mem::Key32View(decoded.secret.data(), 32));
}

LockedSecret32 profile_root_from_secret(secure_mem::Key32View secret) {
  return derive_locked(kRootContext, secret);
}

// Uses the same root and context as profile_derive, so this is the pair whose public half went
// into the fingerprint and the address.
Result<crypto::Ed25519KeyPair> profile_root_key(const MainProfile& profile) {
  LockedSecret32 root = ZUB_TRY(root_of(profile.seed_phrase.text()));
  LockedSecret32 seed = derive_locked(kEd25519Context, root.view());
  return crypto::ed25519_keypair_from_seed(seed.view());
}

Result<LockedSecret32> profile_local_key(const MainProfile& profile, std::string_view purpose) {
  // The purpose is the only input that differs between the local keys of one profile, so an empty
  // one would give a key tied to no use.
  if (purpose.empty()) return fail("local key domain must not be empty");
  LockedSecret32 root = ZUB_TRY(root_of(profile.seed_phrase.text()));
  LockedSecret32 key = secure_mem::locked_secret32_zeroed();
  if (!crypto::hkdf_sha256_into(root.view(), {}, as_bytes(purpose), key.bytes()))
    return fail("hkdf expand failed");
  return key;
}

// Each derivation fills 32 bytes, so the 64-byte seed takes two contexts. Half A comes first;
// swapping the halves would give another key pair and fail the match with stored profiles.
SecretBytes profile_mlkem_seed(secure_mem::Key32View root) {
  SecretBytes seed(64);
  crypto::blake3_derive_key(kKyberAContext, root, seed.span().first(32));
  crypto::blake3_derive_key(kKyberBContext, root, seed.span().subspan(32));
  return seed;
}

Result<crypto::MlkemKeys> profile_mlkem_keys(std::string_view recovery_key) {
  LockedSecret32 root = ZUB_TRY(root_of(recovery_key));
  const SecretBytes seed = profile_mlkem_seed(root.view());
  return crypto::mlkem_keys_from_seed(seed);
}

Result<crypto::MldsaKeyPair> profile_mldsa_keys(std::string_view recovery_key) {
  LockedSecret32 root = ZUB_TRY(root_of(recovery_key));
  // ML-DSA key generation starts from a single 32-byte seed, so one context is enough here.
  LockedSecret32 seed = derive_locked(kMldsaContext, root.view());
  return crypto::mldsa_keypair_from_seed(seed.view());
}

// Derives both pairs anew and compares their public halves with the stored ones, ML-DSA before
// ML-KEM, so when both are wrong the ML-DSA error is the one reported. Sizes are checked before
// the derivation, which gives a truncated key its own message instead of a mismatch.
Status profile_pq_key_match(const MainProfile& profile) {
  // Only proves the text decodes; the keys below decode it again.
  ZUB_TRY(profile_secret_decode(profile.seed_phrase.text()));

  const Bytes mldsa = ZUB_TRY(stored_public_key(profile.dilithium_pubkey_hex, "dilithium_pubkey_hex"));
  if (mldsa.size() != crypto::kMldsaPublicKeySize)
    return fail("profile requires ML-DSA public key: expected {} bytes, got {}",
                crypto::kMldsaPublicKeySize, mldsa.size());
  {
    const auto derived = ZUB_TRY(profile_mldsa_keys(profile.seed_phrase.text()));
    if (!equal_constant_time(derived.public_key, mldsa)) return fail("PROFILE_PQ_PUBLIC_KEY_MISMATCH");
  }

  const Bytes mlkem = ZUB_TRY(stored_public_key(profile.kyber_pubkey_hex, "kyber_pubkey_hex"));
  if (mlkem.size() != crypto::kMlkemPublicKeySize)
    return fail("profile requires ML-KEM public key: expected {} bytes, got {}",
                crypto::kMlkemPublicKeySize, mlkem.size());
  // Tells a malformed key of the right length from a well-formed one of another recovery key,
  // which fails the comparison below.
  if (!crypto::mlkem768::check_encaps_key(mlkem)) return fail("invalid ML-KEM public key: InvalidKey");
  const auto derived = ZUB_TRY(profile_mlkem_keys(profile.seed_phrase.text()));
  if (!equal_constant_time(derived.public_key, mlkem)) return fail("PROFILE_KYBER_PUBLIC_KEY_MISMATCH");
  return {};
}

Result<ProfileHybridSignature> profile_signer_check(const MainProfile& profile, ByteView message) {
  // Comes before any signing, so no signature is made beside a stored public key that the recovery
  // key does not produce.
  ZUB_TRY(profile_pq_key_match(profile));
  ProfileHybridSignature out;
  {
    const auto ed = ZUB_TRY(profile_root_key(profile));
    out.ed25519_signature = ZUB_TRY(crypto::ed25519_sign(ed.secret_key, message));
    out.ed25519_public_key = ed.public_key;
  }
  const auto mldsa = ZUB_TRY(profile_mldsa_keys(profile.seed_phrase.text()));
  // The match above has shown these bytes equal to the derived public key; they are decoded again
  // because it returns only a status.
  const Bytes stored = ZUB_TRY(stored_public_key(profile.dilithium_pubkey_hex, "dilithium_pubkey_hex"));
  const Bytes signature = ZUB_TRY(crypto::mldsa_sign_checked(message, mldsa.secret_key, stored));
  out.mldsa_signature_hex = codec::hex_encode(signature);
  // A stored text with "0x" in front passes the match and goes out with that prefix, so whoever
  // reads this member must accept the same forms.
  out.mldsa_public_key_hex = profile.dilithium_pubkey_hex;
  return out;
}

// Six bytes make 12 hex digits, 16 characters with the prefix: a hash starting 0a ff gives
// "PRF-0AFF" and eight more digits. The Ed25519 key is hashed first; the other order would change
// the fingerprints of existing profiles.
std::string profile_fingerprint(ByteView ed25519_public_key, ByteView mldsa_public_key) {
  crypto::Blake3 h = crypto::Blake3::hasher();
  h.update(ed25519_public_key);
  h.update(mldsa_public_key);
  std::array<std::uint8_t, 6> head{};
  h.finalize(head);
  return "PRF-" + codec::hex_encode_upper(head);
}

// Each pair is made in its own block, so its seed and secret key go out of scope once the public
// half is taken. Of the derived private keys only the X25519 one is kept in the record; the others
// are derived again from seed_phrase when needed.
Result<MainProfile> profile_derive(std::string_view recovery_key) {
  // Parsing the parser's own output again must give the same text; the second output is stored.
  const SecretBytes once = ZUB_TRY(wallet::profile_recovery_key_parse(recovery_key));
  SecretBytes normalized = ZUB_TRY(wallet::profile_recovery_key_parse(once.text()));

  // Taken from the normalised text, the one stored below, so later calls that decode seed_phrase
  // reach this same root.
  LockedSecret32 root = ZUB_TRY(root_of(normalized.text()));
  MainProfile p;

  {
    LockedSecret32 x_secret = derive_locked(kX25519Context, root.view());
    const auto x_public = ZUB_TRY(crypto::x25519_public_key(x_secret.view()));
    p.node_privkey = codec::base64_encode_secret(x_secret.view());
    p.node_id = codec::base64_encode(x_public);
  }

  crypto::Ed25519PublicKey ed_public{};
  {
    LockedSecret32 ed_seed = derive_locked(kEd25519Context, root.view());
    const auto ed = ZUB_TRY(crypto::ed25519_keypair_from_seed(ed_seed.view()));
    ed_public = ed.public_key;
  }

  // Declared outside the block because the fingerprint and the address need the raw bytes, not the
  // hex text.
  Bytes mldsa_public;
  {
    LockedSecret32 mldsa_seed = derive_locked(kMldsaContext, root.view());
    auto mldsa = ZUB_TRY(crypto::mldsa_keypair_from_seed(mldsa_seed.view()));
    mldsa_public = std::move(mldsa.public_key);
  }
  p.dilithium_pubkey_hex = codec::hex_encode(mldsa_public);
  {
    const SecretBytes kem_seed = profile_mlkem_seed(root.view());
    const auto kem = ZUB_TRY(crypto::mlkem_keys_from_seed(kem_seed));
    p.kyber_pubkey_hex = codec::hex_encode(kem.public_key);
  }
  // The last derivation is done, so the root is let go before the public members are filled in.
  root.release();

  p.seed_fingerprint = profile_fingerprint(ed_public, mldsa_public);
  p.zub_address = wallet::zub_pq_address(ed_public, mldsa_public);
  p.created_at = utc_date_today();
  // The move empties the local text, so it follows the last use of it.
  p.seed_phrase = std::move(normalized);
  return p;
}

namespace {

Status save_derived(const MainProfile& p, std::string_view password) {
  // The fingerprint file is a convenience for other tools; the profile is what matters.
  const auto folder = secure_fs::data_subdir(secure_fs::kProfileDirVar, "profile");
  (void)secure_fs::write_atomic_owner_only(folder / kFingerprintFileName,
                                           as_bytes(p.seed_fingerprint));
  // Only this status reaches the caller.
  return profile_save(p, password);
}

}  // namespace

Result<MainProfile> profile_derive_and_save(std::string_view recovery_key, std::string_view password) {
  MainProfile p = ZUB_TRY(profile_derive(recovery_key));
  ZUB_TRY(save_derived(p, password));
  return p;
}

Result<MainProfile> profile_derive_and_replace(std::string_view recovery_key,
                                               std::string_view password,
                                               std::optional<std::filesystem::path>* backup_made) {
  // Derive first: a key that does not decode must not leave a copy behind either.
  MainProfile p = ZUB_TRY(profile_derive(recovery_key));
  // Must precede save_derived, which writes the new profile. Having no file to copy is no error:
  // the result is then an empty optional and saving goes on.
  auto backup = secure_fs::backup_beside(profile_path(), kProfileFileCap);
  if (!backup) return fail_with(std::move(backup).error(), "back up existing profile file");
  // Handed over before the save, so the caller learns where the copy is even if the save then
  // fails. When derivation or backup fails, the caller's variable keeps its old value.
  if (backup_made) *backup_made = std::move(*backup);
  ZUB_TRY(save_derived(p, password));
  return p;
}

}  // namespace zub::profile
