/*
 * Turns file bytes into a SecureFileBundle and back, under a random file key or one agreed over
 * X25519. Sealing bounds the input, makes a key and a fresh nonce, encrypts into base64 text,
 * wraps that with the file's details, sets the mode and last measures the finished record. Opening
 * obtains the key, decrypts, then compares the content hash. secure_file_decrypt picks the opener
 * by the bundle's mode and alone touches the output path.
 */
#include "secure_files/seal.hpp"

#include <array>

#include "codec/base58.hpp"
#include "codec/base64.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/aead.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/sha2.hpp"
#include "crypto/x25519.hpp"
#include "platform/clock.hpp"
#include "platform/random.hpp"
#include "profile/main_profile.hpp"
#include "secure_files/post_quantum.hpp"
#include "secure_fs/arriving_file.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::secure_files {

namespace seal_detail {

// Goes into every derived recipient key: with another string here, bundles already sealed for a
// recipient would no longer open.
constexpr std::string_view kFileKeyInfo = "zub-secure-file-v1";
constexpr std::string_view kKeyTextPrefix = "zubfile1";

Result<SecretBytes> random_secret(std::size_t n) {
  SecretBytes out(n);
  ZUB_TRY_CTX(platform::random_fill(out.span()), "random source");
  return out;
}

// Leaves the mode and the attempt limit for the caller to set. The hash is of the plaintext,
// because opening compares it with the decrypted bytes.
SecureFileBundle bundle_around(ByteView plaintext, std::string_view path_text,
                               std::optional<FileSignature> signature, ByteView nonce, std::string sealed_b64) {
  SecureFileBundle b;
  b.version = 1;
  b.file_name = bundle_file_name_from_path(path_text);
  b.file_size = plaintext.size();
  b.content_hash_hex = codec::hex_encode(crypto::sha256(plaintext));
  b.signature = std::move(signature);
  b.nonce_b64 = codec::base64_encode(nonce);
  b.ciphertext_b64 = std::move(sealed_b64);
  b.encrypted_at = platform::unix_now_secs();
  return b;
}

// A coarse bound before any hashing or encryption; exactly kSealInputCap bytes still pass.
Status check_input_size(ByteView plaintext) {
  if (plaintext.size() > kSealInputCap) return fail("file too large: {} > {}", plaintext.size(), kSealInputCap);
  return {};
}

// Sealing passes the ephemeral secret and the recipient's public key, opening the recipient's
// secret and the ephemeral public key; X25519 gives both the same shared value. Only the HKDF step
// adds the "hkdf" context, which secure_file_open_for_recipient looks for to tell the two failures
// apart.
Result<SecretBytes> recipient_file_key(ByteView secret, ByteView peer_public) {
  SecretBytes shared = ZUB_TRY(crypto::x25519(secret, peer_public));
  return ZUB_TRY_CTX(crypto::hkdf_sha256_no_salt(shared, as_bytes(kFileKeyInfo), 32), "hkdf expand failed");
}

// The first `n` characters (code points) of a trimmed text.
std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) {
    std::size_t len = codec::decode_utf8(text, pos).length;
    // A reported length of zero still advances one byte, or the loop would stay on the same spot.
    pos += len == 0 ? 1 : len;
  }
  return std::string(text.substr(0, pos));
}

}  // namespace seal_detail

Result<std::string> secure_file_seal_to_base64(ByteView key, ByteView nonce, ByteView plaintext,
                                               std::string_view failure) {
  const std::size_t sealed_size = plaintext.size() + crypto::kAeadTagSize;
  std::string text(codec::base64_encoded_size(sealed_size), '\0');
  // The sealed bytes sit at the end so that forward encoding never overtakes what it has yet to
  // read. A 100-byte plaintext seals to 116 bytes and 156 characters, so the tail starts at 40:
  // after i groups, 4i characters are written and reading stands at 40 + 3i, which would meet only
  // at i = 40, past the 39 groups needed.
  const MutableByteView tail(reinterpret_cast<std::uint8_t*>(text.data() + text.size() - sealed_size), sealed_size);
  std::copy(plaintext.begin(), plaintext.end(), tail.begin());
  if (!crypto::xchacha20poly1305_seal_in_place(key, nonce, {}, tail)) {
    // The tail may still hold the copied plaintext, and a std::string does not wipe itself.
    secure_wipe(tail);
    return fail("{}", failure);
  }
  codec::base64_encode_in_place(text, sealed_size);
  return text;
}

Result<SecretBytes> secure_file_open_sealed(const SecureFileBundle& bundle, ByteView key, std::string_view failure) {
  Bytes nonce = ZUB_TRY(codec::base64_decode_exact(bundle.nonce_b64, kBundleNonceSize,
                                                   {"bad nonce length", "bad nonce base64"}));
  SecretBytes buffer = ZUB_TRY_CTX(codec::base64_decode_secret(bundle.ciphertext_b64), "bad ciphertext base64");
  // The size test must come first: with fewer bytes than a tag, the subtraction below would wrap
  // around. A buffer of exactly one tag is an empty file.
  if (buffer.size() < crypto::kAeadTagSize || !crypto::xchacha20poly1305_open_in_place(key, nonce, {}, buffer.span()))
    return fail("{}", failure);
  buffer.shrink_to(buffer.size() - crypto::kAeadTagSize);
  return buffer;
}

Status secure_file_check_sealable(const SecureFileBundle& bundle) {
  // The ciphertext's base64 needs no escaping: measure the record without it and add its length.
  SecureFileBundle shell;
  // Each field that goes into the JSON has to be copied, the ciphertext apart; one left out makes
  // the measured size too small.
  shell.version = bundle.version;
  shell.mode = bundle.mode;
  shell.self_destruct_after_failed_attempts = bundle.self_destruct_after_failed_attempts;
  shell.file_name = bundle.file_name;
  shell.file_size = bundle.file_size;
  shell.content_hash_hex = bundle.content_hash_hex;
  shell.signature = bundle.signature;
  shell.nonce_b64 = bundle.nonce_b64;
  shell.encrypted_at = bundle.encrypted_at;
  const std::uint64_t size = json::write_compact(shell).size() + bundle.ciphertext_b64.size();
  // With a 64 MiB cap, a file of exactly 48 MiB is already refused: with its tag it takes 67108888
  // base64 characters, 24 over the cap before the other fields count.
  if (size > kBundleReadCap)
    return fail("file too large for a secure file bundle: {} bytes", bundle.file_size);
  return {};
}

Result<SymmetricSeal> secure_file_seal_symmetric(ByteView plaintext, std::string_view path_text,
                                                 std::optional<FileSignature> signature, bool one_time) {
  ZUB_TRY(seal_detail::check_input_size(plaintext));
  SecretBytes key = ZUB_TRY(seal_detail::random_secret(32));
  std::array<std::uint8_t, kBundleNonceSize> nonce{};
  ZUB_TRY_CTX(platform::random_fill(nonce), "random source");
  std::string sealed = ZUB_TRY(secure_file_seal_to_base64(key, nonce, plaintext, "symmetric encryption failed"));
  SymmetricSeal out{seal_detail::bundle_around(plaintext, path_text, std::move(signature), nonce, std::move(sealed)),
                    codec::base64url_encode_secret(key)};
  out.bundle.mode = SymmetricMode{};
  if (one_time) out.bundle.self_destruct_after_failed_attempts = kOneTimeAttempts;
  ZUB_TRY(secure_file_check_sealable(out.bundle));
  return out;
}

Result<SecureFileBundle> secure_file_seal_for_recipient(ByteView plaintext, std::string_view path_text,
                                                        std::string_view recipient_key_text,
                                                        std::optional<FileSignature> signature) {
  ZUB_TRY(seal_detail::check_input_size(plaintext));
  SecretBytes recipient = ZUB_TRY(secure_file_decode_x25519_key(recipient_key_text));
  // A new pair for each bundle. Only its public half is stored, so opening has to derive the key
  // from the recipient's secret.
  crypto::X25519KeyPair eph = ZUB_TRY(crypto::x25519_generate());
  SecretBytes key = ZUB_TRY(seal_detail::recipient_file_key(eph.secret_key, recipient));
  std::array<std::uint8_t, kBundleNonceSize> nonce{};
  ZUB_TRY_CTX(platform::random_fill(nonce), "random source");
  std::string sealed = ZUB_TRY(secure_file_seal_to_base64(key, nonce, plaintext, "recipient encryption failed"));
  SecureFileBundle b =
      seal_detail::bundle_around(plaintext, path_text, std::move(signature), nonce, std::move(sealed));
  // The second value is a short hint cut from the key as it was given: for a prefixed key, the 8
  // characters of "zubfile1" and 4 of the key itself.
  b.mode = RecipientMode{codec::base58_encode(eph.public_key),
                         seal_detail::first_chars(codec::trim(recipient_key_text), 12)};
  ZUB_TRY(secure_file_check_sealable(b));
  return b;
}

Result<SecretBytes> secure_file_open_symmetric(const SecureFileBundle& bundle, std::string_view key_text) {
  std::string_view text = codec::trim(key_text);
  // Lets a longer text ending in "#" and the key be pasted whole. The base64url alphabet has no
  // "#", so the cut cannot fall inside a key.
  if (auto hash = text.rfind('#'); hash != std::string_view::npos) text = codec::trim(text.substr(hash + 1));
  SecretBytes key = ZUB_TRY_CTX(codec::base64url_decode_secret(text), "bad base64url file key");
  if (key.size() != 32) return fail("bad symmetric file key length");
  if (bundle.version != 1) return fail("unsupported secure file bundle version: {}", bundle.version);
  SecretBytes plain = ZUB_TRY(secure_file_open_sealed(bundle, key, "symmetric decrypt failed"));
  // The hash field lies outside the sealed bytes, so a bundle whose tag verifies can still be
  // refused here.
  ZUB_TRY(secure_file_check_content_hash(bundle.content_hash_hex, plain));
  return plain;
}

Result<SecretBytes> secure_file_open_for_recipient(const SecureFileBundle& bundle,
                                                   const profile::MainProfile& profile) {
  const auto* mode = std::get_if<RecipientMode>(&bundle.mode);
  if (mode == nullptr) return fail("not a recipient bundle");
  if (bundle.version != 1) return fail("unsupported secure file bundle version: {}", bundle.version);
  Bytes eph = ZUB_TRY(codec::base58_decode_exact(
      mode->ephemeral_pub_b58, 32,
      {"bad ephemeral X25519 public key length", "bad ephemeral X25519 public key base58"}));
  SecretBytes own = ZUB_TRY(secure_file_decode_x25519_key(profile.node_privkey.text()));
  // Held as a Result, not unwrapped with ZUB_TRY, so that a failed agreement can be reported in
  // the same words as a wrong key below.
  Result<SecretBytes> key = seal_detail::recipient_file_key(own, eph);
  if (!key) {
    // A small-order ephemeral key agrees on nothing; to the user it is a bundle that will not open.
    if (key.error().render().starts_with("hkdf")) return fail(std::move(key).error());
    return fail("recipient decrypt failed");
  }
  SecretBytes plain = ZUB_TRY(secure_file_open_sealed(bundle, *key, "recipient decrypt failed"));
  ZUB_TRY(secure_file_check_content_hash(bundle.content_hash_hex, plain));
  return plain;
}

// Everything is decrypted in memory first, so a bundle that fails to open leaves no output file or
// folder behind. `profile` may be null except for a recipient bundle.
Status secure_file_decrypt(const SecureFileBundle& bundle, const profile::MainProfile* profile,
                           const std::filesystem::path& output, std::string_view key_text,
                           std::string_view pq_key_path) {
  SecretBytes plain;
  if (std::holds_alternative<SymmetricMode>(bundle.mode)) {
    plain = ZUB_TRY(secure_file_open_symmetric(bundle, key_text));
  } else if (std::holds_alternative<RecipientMode>(bundle.mode)) {
    if (profile == nullptr) return fail("a recipient bundle opens only with the recipient's profile");
    plain = ZUB_TRY(secure_file_open_for_recipient(bundle, *profile));
  } else {
    std::string_view key_path = codec::trim(pq_key_path);
    if (key_path.empty()) return fail("post-quantum bundles open only with their local key file");
    PostQuantumKeyFile key = ZUB_TRY(pq_key_file_read(std::filesystem::path(std::string(key_path))));
    plain = ZUB_TRY(secure_file_decrypt_pq(bundle, key));
  }
  // The folder must exist before the write, which first creates a temporary file beside the target
  // and then renames it.
  ZUB_TRY_CTX(secure_fs::ensure_parent_dir(output), "failed to write decrypted file: {}", secure_fs::quoted_path(output));
  ZUB_TRY_CTX(secure_fs::write_arriving_file(output, plain.view()), "failed to write decrypted file: {}",
              output.string());
  return {};
}

Result<SecretBytes> secure_file_decode_x25519_key(std::string_view text) {
  std::string_view t = codec::trim(text);
  // Base58 has no lowercase "l", so a bare base58 key can never be mistaken for a prefixed one.
  if (t.size() > 7 && t.starts_with(seal_detail::kKeyTextPrefix)) t.remove_prefix(seal_detail::kKeyTextPrefix.size());
  Result<SecretBytes> key = codec::base58_decode_secret(t, 32);
  // The first encoding that decodes wins, and if none does, the cause reported is the base64url
  // one. The base64 attempts are given no length, hence the size check after them.
  if (!key) key = codec::base64_decode_secret(t);
  if (!key) key = codec::base64url_decode_secret(t);
  if (!key) return fail_with(std::move(key).error(), "bad X25519 key encoding");
  if (key->size() != 32) return fail("bad X25519 key length");
  return std::move(*key);
}

std::string secure_file_encryption_key_text(ByteView public_key) {
  return std::string(seal_detail::kKeyTextPrefix) + codec::base58_encode(public_key);
}

}  // namespace zub::secure_files
