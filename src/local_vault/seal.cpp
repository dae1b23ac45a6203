/*
 * Turns the seed phrase and vault salt into two signing keys, signs a hash of a fixed text built
 * from the seal's fields with both, and checks the result from the header alone. Signing and
 * checking share the same text builder and the same hashes of the challenge table and recovery
 * wrap, so a change to either side's input must be made for both. Signing runs fields, then text,
 * then hash, then signatures; checking recomputes the hashes before it tries a signature. The
 * header fingerprint at the end is separate from the seal and uses no key.
 */
#include "local_vault/seal.hpp"

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "core/time_format.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/pq.hpp"
#include "crypto/sha2.hpp"
#include "local_vault/digests.hpp"
#include "platform/clock.hpp"
#include "seeds/bip39.hpp"

namespace zub::local_vault {

namespace seal_detail {

// The info string keeps the two HKDF outputs apart: the same phrase and salt give a different seed
// for each key. Changing one changes the key that later seals are signed with, while existing
// seals still verify because they carry their own public keys.
constexpr std::string_view kEd25519Info = "zub-vault-self-seal-ed25519-v1";
constexpr std::string_view kMldsaInfo = "zub-vault-self-seal-mldsa65-v1";

// The phrase is parsed first and its canonical form feeds HKDF. A phrase that does not parse
// returns the parser's own error; `failure` is used only when HKDF itself fails.
Result<SecretBytes> seal_seed(std::string_view seed_phrase, const Salt& salt, std::string_view info,
                              std::string_view failure) {
  const SecretBytes canonical = ZUB_TRY(seeds::parse_bip39_phrase(seed_phrase));
  auto out = crypto::hkdf_sha256(canonical, salt, as_bytes(info), 32);
  if (!out) return fail("{}", failure);
  return out;
}

Result<crypto::MldsaKeyPair> mldsa_key(std::string_view seed_phrase, const Salt& salt) {
  const SecretBytes seed =
      ZUB_TRY(seal_seed(seed_phrase, salt, kMldsaInfo, "vault ML-DSA key derivation failed"));
  return crypto::mldsa_keypair_from_seed(seed);
}

// Blanks around, then every leading "0x".
std::string_view strip_hex(std::string_view text) {
  // Trimming happens once, before the prefixes: " 0x0xab " becomes "ab", but a blank after "0x" or
  // an uppercase "0X" is left for the hex decoder.
  text = codec::trim(text);
  while (text.starts_with("0x")) text.remove_prefix(2);
  return text;
}

}  // namespace seal_detail

Result<crypto::Ed25519KeyPair> vault_self_seal_ed25519_key(std::string_view seed_phrase,
                                                           const Salt& salt) {
  const SecretBytes seed = ZUB_TRY(seal_detail::seal_seed(
      seed_phrase, salt, seal_detail::kEd25519Info, "vault signing key derivation failed"));
  return crypto::ed25519_keypair_from_seed(seed);
}

Result<std::pair<std::string, std::string>> vault_self_seal_mldsa_sign(std::string_view seed_phrase,
                                                                       const Salt& salt,
                                                                       ByteView message) {
  const crypto::MldsaKeyPair pair = ZUB_TRY(seal_detail::mldsa_key(seed_phrase, salt));
  Bytes signature = ZUB_TRY(crypto::mldsa_sign_checked(message, pair.secret_key, pair.public_key));
  std::string signature_hex = codec::hex_encode(signature);
  // Wipes the whole capacity, not just the size, so spare room in the buffer is covered too.
  secure_wipe(signature.data(), signature.capacity());
  return std::pair{codec::hex_encode(pair.public_key), std::move(signature_hex)};
}

// Field order and separators are part of the seal format: any change alters the hash and
// invalidates existing seals. With a name hash, v2 joins 14 fields and v1 joins 11, without the
// three ML-DSA ones. The hash and signatures are left out because they are made from this text.
std::string vault_self_seal_signed_text(const VaultSelfSeal& s) {
  std::vector<std::string> fields;
  const bool v2 = s.type == kSealTypeV2;
  fields.push_back(s.type);
  fields.push_back(s.chain_id);
  fields.push_back(s.vault_id);
  // An absent name hash adds no empty field, so the text then has one separator fewer.
  if (s.vault_name_hash) fields.push_back(*s.vault_name_hash);
  fields.push_back(s.vault_pubkey);
  if (v2) {
    fields.push_back(s.self_dilithium_pubkey_hex);
    fields.push_back(s.sig_alg_id);
    fields.push_back(std::to_string(s.sig_alg_version));
  }
  fields.push_back(s.created_at);
  fields.push_back(std::to_string(s.format_version));
  fields.push_back(std::to_string(s.capacity_bytes));
  fields.push_back(s.challenge_table_hash);
  fields.push_back(s.recovery_wrap_hash);
  fields.push_back(s.algorithm);
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) text += '|';
    text += fields[i];
  }
  return text;
}

// The header must already hold its final salt, format version, challenge table and recovery wrap,
// since their values go into the keys or the signed text. Of the metadata only id, name and
// capacity count, so adding or deleting files needs no new seal.
Result<VaultSelfSeal> vault_self_seal_sign(const VaultHeader& header, const VaultMetadata& metadata,
                                           std::string_view seed_phrase) {
  const crypto::Ed25519KeyPair ed = ZUB_TRY(vault_self_seal_ed25519_key(seed_phrase, header.salt));
  const crypto::MldsaKeyPair ml = ZUB_TRY(seal_detail::mldsa_key(seed_phrase, header.salt));
  VaultSelfSeal s;
  s.type = kSealTypeV2;
  s.chain_id = kVaultChainId;
  s.vault_id = metadata.vault_id;
  s.vault_name_hash = blake3_hex(as_bytes(metadata.vault_name));
  s.vault_pubkey = codec::base58_encode(ed.public_key);
  s.self_dilithium_pubkey_hex = codec::hex_encode(ml.public_key);
  s.sig_alg_id = kSigAlgId;
  s.sig_alg_version = 1;
  s.created_at = rfc3339_utc_seconds(platform::wall_clock_now().secs);
  s.format_version = header.format_version;
  s.capacity_bytes = metadata.capacity_bytes;
  s.challenge_table_hash = challenge_table_hash(header.challenge_table);
  s.recovery_wrap_hash = recovery_wrap_hash(header.recovery_nonce, header.recovery_wrap);
  s.algorithm = kSealAlgorithm;
  s.seed_challenge_count = header.challenge_table.size();
  // Comes after every field the signed text reads. Both signatures cover the characters of this
  // hash string, not the raw digest, and the check passes the same bytes.
  s.header_hash = blake3_hex(as_bytes(vault_self_seal_signed_text(s)));
  const auto ed_signature = ZUB_TRY(crypto::ed25519_sign(ed.secret_key, as_bytes(s.header_hash)));
  s.signature_b58 = codec::base58_encode(ed_signature);
  Bytes ml_signature =
      ZUB_TRY(crypto::mldsa_sign_checked(as_bytes(s.header_hash), ml.secret_key, ml.public_key));
  s.self_dilithium_signature_hex = codec::hex_encode(ml_signature);
  secure_wipe(ml_signature.data(), ml_signature.capacity());
  return s;
}

// Undecodable base58, a wrong length, an error from the verifier and a mismatch all give false, so
// callers supply the error text.
bool verify_ed25519_b58(std::string_view public_key_b58, ByteView message,
                        std::string_view signature_b58) {
  auto key = codec::base58_decode(public_key_b58, 32);
  auto signature = codec::base58_decode(signature_b58, 64);
  if (!key || key->size() != 32 || !signature || signature->size() != 64) return false;
  auto ok = crypto::ed25519_verify(*key, message, *signature);
  return ok && *ok;
}

Status verify_mldsa65_hex(ByteView message, std::string_view public_key_hex,
                          std::string_view signature_hex) {
  auto key = codec::hex_decode(seal_detail::strip_hex(public_key_hex));
  if (!key) return fail("vault ML-DSA public key is not valid hex");
  auto signature = codec::hex_decode(seal_detail::strip_hex(signature_hex));
  if (!signature) return fail("vault ML-DSA signature is not valid hex");
  const bool ok = ZUB_TRY(crypto::mldsa_verify(message, *signature, *key));
  if (!ok) return fail("vault ML-DSA signature verification failed");
  return {};
}

Status vault_check_sig_alg(std::string_view sig_alg_id, std::uint32_t sig_alg_version) {
  if (sig_alg_id != kSigAlgId || sig_alg_version != 1)
    return fail("vault signature algorithm mismatch");
  return {};
}

// Success for a format below 6 means only that no seal is required. The seal's id, name and
// capacity are compared with the metadata later, in check_against_seal, once vault_unlock has
// decrypted it.
Status vault_verify_self_seal(const VaultHeader& header) {
  if (header.format_version < 6) return {};
  if (!header.self_seal) return fail("vault self signature is missing");
  const VaultSelfSeal& s = *header.self_seal;
  if (s.type != kSealTypeV2 && s.type != kSealTypeV1)
    return fail("invalid vault self signature type");
  if (s.chain_id != kVaultChainId) return fail("invalid vault chain id");
  if (s.format_version != header.format_version)
    return fail("vault self signature version mismatch");
  // This and the next check tie the header's actual table and wrap to the seal; the hash check
  // then ties the seal's fields to header_hash, which the signatures cover.
  if (challenge_table_hash(header.challenge_table) != s.challenge_table_hash)
    return fail("vault challenge table signature mismatch");
  if (recovery_wrap_hash(header.recovery_nonce, header.recovery_wrap) != s.recovery_wrap_hash)
    return fail("vault recovery key signature mismatch");
  if (blake3_hex(as_bytes(vault_self_seal_signed_text(s))) != s.header_hash)
    return fail("vault self signature hash mismatch");
  if (!verify_ed25519_b58(s.vault_pubkey, as_bytes(s.header_hash), s.signature_b58))
    return fail("vault self signature verification failed");
  // A v1 text has no ML-DSA fields, so the Ed25519 signature alone decides.
  if (s.type == kSealTypeV1) return {};
  ZUB_TRY(vault_check_sig_alg(s.sig_alg_id, s.sig_alg_version));
  if (s.self_dilithium_pubkey_hex.empty() || s.self_dilithium_signature_hex.empty())
    return fail("vault self ML-DSA signature is missing");
  return verify_mldsa65_hex(as_bytes(s.header_hash), s.self_dilithium_pubkey_hex,
                            s.self_dilithium_signature_hex);
}

// prepare_header draws a new metadata nonce for each rewrite, so the fingerprint changes with it;
// settle_after_failure relies on that to tell whether the file holds the new header.
std::string vault_header_fingerprint(const VaultHeader& header) {
  // The size must equal the sum of the parts, as `put` copies without checking: 4 bytes of version
  // and 8 of seed length leave 40 for the salt and two nonces.
  std::array<std::uint8_t, 52> input{};
  std::size_t at = 0;
  auto put = [&](ByteView b) {
    std::copy(b.begin(), b.end(), input.begin() + at);
    at += b.size();
  };
  put(header.salt);
  put(header.verifier_nonce);
  std::array<std::uint8_t, 4> version{};
  // Least significant byte first on any machine: version 6 becomes 06 00 00 00.
  for (int i = 0; i < 4; ++i)
    version[i] = static_cast<std::uint8_t>(header.format_version >> (8 * i));
  put(version);
  std::array<std::uint8_t, 8> seed_len{};
  for (int i = 0; i < 8; ++i) seed_len[i] = static_cast<std::uint8_t>(header.seed_len >> (8 * i));
  put(seed_len);
  put(header.metadata_nonce);
  const auto digest = crypto::sha256(input);
  return "vf-" + codec::hex_encode(ByteView(digest.data(), 8));
}

}  // namespace zub::local_vault
