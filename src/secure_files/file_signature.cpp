#include "secure_files/file_signature.hpp"

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"
#include "crypto/sha2.hpp"
#include "platform/clock.hpp"
#include "profile/keys.hpp"
#include "profile/main_profile.hpp"
#include "secure_files/bundle.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/shown_path.hpp"
#include "wallet/zub_keys.hpp"

namespace zub::secure_files {

Result<FileSignature> file_signature_create_for(std::string_view path_text, ByteView content,
                                                const profile::MainProfile& profile) {
  crypto::Sha256Digest digest = crypto::sha256(content);
  crypto::Ed25519KeyPair key = ZUB_TRY(profile::profile_root_key(profile));
  crypto::Ed25519Signature sig = ZUB_TRY(crypto::ed25519_sign(key.secret_key, digest));
  // The stored ML-DSA key goes into the record only once it is known to be this profile's.
  ZUB_TRY(profile::profile_pq_key_match(profile));
  FileSignature out;
  out.signer_zub_address = profile.zub_address;
  out.signer_pubkey_b58 = codec::base58_encode(key.public_key);
  out.file_hash_hex = codec::hex_encode(digest);
  out.signature_b58 = codec::base58_encode(sig);
  out.signed_at = platform::unix_now_secs();
  out.file_name = bundle_file_name_from_path(path_text);
  out.file_size = content.size();
  out.signer_dilithium_pubkey_hex = codec::to_ascii_lower(profile.dilithium_pubkey_hex);
  return out;
}

Result<FileSignature> file_signature_create(const std::filesystem::path& path,
                                            const profile::MainProfile& profile) {
  Bytes content = ZUB_TRY_CTX(secure_fs::read_file_capped(path, kSignedFileCap),
                              "failed to read file for signing: {}", secure_fs::quoted_path(path));
  return file_signature_create_for(path.string(), content, profile);
}

std::string file_signature_signer_shown(const FileSignature& signature, bool english) {
  if (wallet::is_zub_pq_address(signature.signer_zub_address)) return signature.signer_zub_address;
  const std::string shown = codec::peer_line(signature.signer_zub_address, 64);
  // Nothing after the label would read as a cut-off line.
  if (codec::trim(shown).empty()) return english ? "(empty)" : "(пусто)";
  return (english ? "malformed: " : "некорректный: ") + shown;
}

Result<FileSignatureCheck> file_signature_check_content(ByteView content, const FileSignature& signature) {
  FileSignatureCheck out;
  // The digest first: changed content is not valid whatever the key and signature texts hold.
  crypto::Sha256Digest digest = crypto::sha256(content);
  if (codec::hex_encode(digest) != signature.file_hash_hex) return out;
  Bytes key = ZUB_TRY(codec::base58_decode_exact(signature.signer_pubkey_b58, crypto::kEd25519PublicKeySize,
                                                 {"bad ed25519 public key length", "bad ed25519 public key base58"}));
  Bytes sig = ZUB_TRY(codec::base58_decode_exact(signature.signature_b58, crypto::kEd25519SignatureSize,
                                                 {"bad ed25519 signature length", "bad ed25519 signature base58"}));
  out.valid = ZUB_TRY(crypto::ed25519_verify(key, digest, sig));
  if (!out.valid || signature.signer_dilithium_pubkey_hex.empty()) return out;
  // A profile's address is derived from its Ed25519 and ML-DSA-65 public keys together; the one
  // that signed is the Ed25519 key, so the claimed address is the signer's only when it is the
  // address of that key paired with the recorded ML-DSA key.
  if (signature.signer_dilithium_pubkey_hex.size() != 2 * crypto::kMldsaPublicKeySize)
    return fail("bad ML-DSA public key length");
  Bytes mldsa = ZUB_TRY_CTX(codec::hex_decode(signature.signer_dilithium_pubkey_hex), "bad ML-DSA public key hex");
  out.signer = wallet::zub_pq_address(key, mldsa) == signature.signer_zub_address ? SignerCheck::verified
                                                                                   : SignerCheck::not_the_signer;
  return out;
}

Result<FileSignatureCheck> file_signature_check(const std::filesystem::path& path, const FileSignature& signature) {
  Bytes content = ZUB_TRY_CTX(secure_fs::read_file_capped(path, kSignedFileCap),
                              "failed to read file for signature verify: {}", secure_fs::quoted_path(path));
  return file_signature_check_content(content, signature);
}

Result<bool> file_signature_verify(const std::filesystem::path& path, const FileSignature& signature) {
  return ZUB_TRY(file_signature_check(path, signature)).valid;
}

std::string file_signature_to_pretty_json(const FileSignature& signature) {
  return json::write_pretty(signature);
}

Result<FileSignature> file_signature_deserialize(std::string_view text) {
  return json::read<FileSignature>(text);
}

}  // namespace zub::secure_files
