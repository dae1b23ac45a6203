/*
 * Seals content under a file key reached through a fresh ML-KEM pair, writes the bundle and its
 * key file as a couple, and reverses the sealing. The content hash, public key and KEM ciphertext
 * are hashed into a key id, and that id feeds the derivation of the file key. Sealing and opening
 * share the same two functions for this, so a change in either one cuts off bundles that already
 * exist. Opening validates the key file, matches it to the bundle, decapsulates with the stored
 * seed, and checks the hash of what comes out.
 */
#include "secure_files/post_quantum.hpp"

#include <array>

#include "codec/base64.hpp"
#include "codec/hex.hpp"
#include "crypto/aead.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/pq.hpp"
#include "crypto/sha2.hpp"
#include "platform/clock.hpp"
#include "platform/random.hpp"
#include "secure_files/seal.hpp"
#include "secure_fs/arriving_file.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::secure_files {

namespace post_quantum_detail {

// This label, the salt and the info label below all enter hashed or derived values. Changing one
// of them makes existing bundles impossible to open.
constexpr std::string_view kKeyIdLabel = "zub-post-quantum-key-id-v1";
constexpr std::string_view kKeySalt = "qz-harbor-lantern-pyxis-tn5-v9";
constexpr std::string_view kKeyInfoLabel = "zub-secure-file-pq-key-v1";

// 64 digits are the hex form of a 32-byte SHA-256. Both letter cases pass here, but ids and hashes
// are later compared as exact text, where case matters.
bool hex64(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace post_quantum_detail

// The parts are joined without separators, and the content hash goes in as hex text, not raw
// bytes. ML-KEM-768 fixes the public key at 1184 bytes and the ciphertext at 1088, so the input is
// 26 + 1184 + 1088 + 64 = 2362 bytes.
std::string secure_file_pq_key_id(ByteView public_key, ByteView kem_ciphertext, std::string_view content_hash_hex) {
  crypto::Sha256 h;
  h.update(as_bytes(post_quantum_detail::kKeyIdLabel));
  h.update(public_key);
  h.update(kem_ciphertext);
  h.update(as_bytes(content_hash_hex));
  return codec::hex_encode(h.finish());
}

// Puts the key id, ciphertext and content hash into the HKDF info, so a change in any of them
// gives a different file key even for the same shared secret.
Result<SecretBytes> secure_file_pq_key_derive(ByteView shared_secret, std::string_view key_id,
                                              ByteView kem_ciphertext, std::string_view content_hash_hex) {
  const std::string_view label = post_quantum_detail::kKeyInfoLabel;
  // Must equal the sum of the parts put below, as `put` does not check bounds. For ML-KEM-768 that
  // is 25 + 1 + 64 + 1 + 1088 + 1 + 64 = 1244 bytes.
  SecretBytes info(label.size() + 1 + key_id.size() + 1 + kem_ciphertext.size() + 1 + content_hash_hex.size());
  std::size_t at = 0;
  auto put = [&](ByteView part) {
    std::copy(part.begin(), part.end(), info.data() + at);
    at += part.size();
  };
  // The zero byte marks where one part ends; neither the label nor hex text can contain it.
  const std::uint8_t zero = 0;
  put(as_bytes(label));
  put({&zero, 1});
  put(as_bytes(key_id));
  put({&zero, 1});
  put(kem_ciphertext);
  put({&zero, 1});
  put(as_bytes(content_hash_hex));
  return ZUB_TRY_CTX(crypto::hkdf_sha256(shared_secret, as_bytes(post_quantum_detail::kKeySalt), info, 32),
                     "hkdf expand failed");
}

Result<PostQuantumSeal> secure_file_seal_pq(ByteView plaintext, std::string_view path_text,
                                            std::optional<FileSignature> signature, bool one_time) {
  // Content of exactly kSealInputCap bytes is still accepted.
  if (plaintext.size() > kSealInputCap) return fail("file too large: {} > {}", plaintext.size(), kSealInputCap);
  const std::string content_hash = codec::hex_encode(crypto::sha256(plaintext));
  SecretBytes seed(crypto::kMlkemSeedSize);
  ZUB_TRY_CTX(platform::random_fill(seed.span()), "random source");
  crypto::MlkemKeys keys = ZUB_TRY(crypto::mlkem_keys_from_seed(seed));
  // The seed lives on in keys.seed, which is written to the key file further down; only this extra
  // copy goes.
  seed.wipe();
  // Encapsulates to the pair made just above. The shared secret is stored nowhere: opening gets it
  // back from the ciphertext in the bundle and the seed in the key file.
  crypto::MlkemEncapsulation enc = ZUB_TRY(crypto::mlkem_encapsulate(keys.public_key));
  const std::string key_id = secure_file_pq_key_id(keys.public_key, enc.ciphertext, content_hash);
  SecretBytes file_key = ZUB_TRY(secure_file_pq_key_derive(enc.shared_secret, key_id, enc.ciphertext, content_hash));
  std::array<std::uint8_t, kBundleNonceSize> nonce{};
  ZUB_TRY_CTX(platform::random_fill(nonce), "random source");
  std::string sealed = ZUB_TRY(secure_file_seal_to_base64(file_key, nonce, plaintext, "post-quantum encryption failed"));

  PostQuantumSeal out;
  SecureFileBundle& b = out.bundle;
  b.version = 1;
  b.mode = PostQuantumMode{std::string(kPqKem), codec::base64_encode(enc.ciphertext), key_id};
  // Left unset for an ordinary bundle; its mere presence is what makes the opening loop treat a
  // bundle as one-time.
  if (one_time) b.self_destruct_after_failed_attempts = kOneTimeAttempts;
  b.file_name = bundle_file_name_from_path(path_text);
  // The size of the plaintext, not of the sealed text.
  b.file_size = plaintext.size();
  b.content_hash_hex = content_hash;
  b.signature = std::move(signature);
  b.nonce_b64 = codec::base64_encode(nonce);
  b.ciphertext_b64 = std::move(sealed);
  b.encrypted_at = platform::unix_now_secs();
  // Runs once every bundle field is filled, so an unsealable bundle is refused before a key file
  // is built for it.
  ZUB_TRY(secure_file_check_sealable(b));

  PostQuantumKeyFile& k = out.key_file;
  k.version = 1;
  k.kind = std::string(kPqKeyFileKind);
  k.kem = std::string(kPqKem);
  k.key_id = key_id;
  k.file_name = b.file_name;
  k.content_hash_hex = content_hash;
  // Kept beside the seed because opening needs the public key to recompute the key id.
  k.public_key_b64 = codec::base64_encode(keys.public_key);
  k.secret_key_b64 = codec::base64_encode_secret(keys.seed);
  k.created_at = platform::unix_now_secs();
  return out;
}

Status secure_file_write_pq(const PostQuantumSeal& sealed, const std::filesystem::path& bundle_path,
                            const std::filesystem::path& key_path) {
  // Compares the normalised spelling without touching the disk, so "a/./b" and "a/b" count as the
  // same target.
  if (bundle_path.lexically_normal() == key_path.lexically_normal())
    return fail("the post-quantum key file must not be the bundle file: {}", secure_fs::quoted_path(key_path));
  // Encode first: nothing is written unless both files can be.
  Bytes bundle_file = ZUB_TRY(secure_file_bundle_encode(sealed.bundle));
  SecretBytes key_text = json::write_secret(sealed.key_file, json::Style::pretty);
  const auto bundle_context = [&] { return fmt::format("failed to write secure file bundle: {}", bundle_path.string()); };
  const auto key_context = [&] { return fmt::format("failed to write post-quantum key file: {}", key_path.string()); };
  // Both targets are checked before either is written, both are written whole under temporary
  // names, and the key takes its name last: a failure anywhere leaves neither a key without its
  // bundle nor a bundle without its key.
  ZUB_TRY_CTX(secure_fs::ensure_parent_dir(bundle_path), "{}", bundle_context());
  ZUB_TRY_CTX(secure_fs::ensure_parent_dir(key_path), "{}", key_context());
  // The order carries meaning: the bundle is at 0 and the key at 1, which is how the key comes to
  // be named last.
  std::array<secure_fs::ArrivingFile, 2> files;
  files[0] = ZUB_TRY_CTX(secure_fs::ArrivingFile::start(bundle_path), "{}", bundle_context());
  files[1] = ZUB_TRY_CTX(secure_fs::ArrivingFile::start(key_path), "{}", key_context());
  ZUB_TRY_CTX(files[0].write(bundle_file), "{}", bundle_context());
  ZUB_TRY_CTX(files[1].write(key_text.view()), "{}", key_context());
  return secure_fs::commit_all(files);
}

// Runs both when a key file is read and again before decrypting, so a key built in memory gets the
// same checks. The wording matters to the one-time loop: "bad post-quantum key id", for one, is
// counted there as a wrong key.
Status pq_key_file_validate(const PostQuantumKeyFile& key) {
  if (key.version != 1) return fail("unsupported post-quantum key file version: {}", key.version);
  if (key.kind != kPqKeyFileKind) return fail("bad post-quantum key file kind");
  if (key.kem != kPqKem) return fail("unsupported post-quantum KEM: {}", key.kem);
  if (!post_quantum_detail::hex64(key.key_id)) return fail("bad post-quantum key id");
  if (!post_quantum_detail::hex64(key.content_hash_hex)) return fail("bad post-quantum key content hash");
  // Decoded only to be checked; the result is dropped, and secure_file_decrypt_pq decodes it
  // again.
  SecretBytes seed = ZUB_TRY_CTX(codec::base64_decode_secret(key.secret_key_b64.text()), "bad ML-KEM secret key base64");
  // This is the key-generation seed, not the expanded ML-KEM-768 secret key, which would be 2400
  // bytes.
  if (seed.size() != crypto::kMlkemSeedSize)
    return fail("ML-KEM secret seed length: expected 64, got {}", seed.size());
  Bytes pub = ZUB_TRY_CTX(codec::base64_decode(key.public_key_b64), "bad ML-KEM public key base64");
  ZUB_TRY(crypto::mlkem_public_key_check(pub));
  return {};
}

Result<SecretBytes> secure_file_decrypt_pq(const SecureFileBundle& bundle, const PostQuantumKeyFile& key) {
  if (bundle.version != 1) return fail("unsupported secure file bundle version: {}", bundle.version);
  const auto* mode = std::get_if<PostQuantumMode>(&bundle.mode);
  if (mode == nullptr) return fail("bundle is not post-quantum encrypted");
  ZUB_TRY(pq_key_file_validate(key));
  if (key.kem != mode->kem) return fail("post-quantum key KEM does not match bundle");
  // Compares two stored strings only. Whether the id really belongs to this public key and
  // ciphertext is settled by the recomputation below.
  if (key.key_id != mode->key_id) return fail("post-quantum key does not match bundle");
  if (key.content_hash_hex != bundle.content_hash_hex)
    return fail("post-quantum key content hash does not match bundle");
  Bytes pub = ZUB_TRY_CTX(codec::base64_decode(key.public_key_b64), "bad ML-KEM public key base64");
  Bytes kem_ct = ZUB_TRY_CTX(codec::base64_decode(mode->kem_ciphertext_b64), "bad ML-KEM ciphertext base64");
  if (secure_file_pq_key_id(pub, kem_ct, bundle.content_hash_hex) != mode->key_id)
    return fail("post-quantum key id does not match bundle ciphertext");
  if (kem_ct.size() != kMlKem768CiphertextSize)
    return fail("ML-KEM ciphertext length: expected 1088, got {}", kem_ct.size());
  SecretBytes seed = ZUB_TRY_CTX(codec::base64_decode_secret(key.secret_key_b64.text()), "bad ML-KEM secret key base64");
  // ML-KEM does not report a seed that does not fit: it yields a different shared secret. The
  // mismatch shows up when the sealed text is opened.
  SecretBytes shared = ZUB_TRY(crypto::mlkem_decapsulate(kem_ct, seed));
  SecretBytes file_key = ZUB_TRY(secure_file_pq_key_derive(shared, mode->key_id, kem_ct, bundle.content_hash_hex));
  // The message given here is one of the marks that the one-time loop counts as a wrong key.
  SecretBytes plain = ZUB_TRY(secure_file_open_sealed(bundle, file_key, "post-quantum decrypt failed"));
  ZUB_TRY(secure_file_check_content_hash(bundle.content_hash_hex, plain));
  return plain;
}

Result<PostQuantumKeyFile> pq_key_file_read(const std::filesystem::path& path) {
  // Only the read itself gets this context. Parse and validation errors below go without it, so
  // the one-time loop does not mistake them for an unreadable file.
  Bytes raw = ZUB_TRY_CTX(secure_fs::read_file_capped(path, kPqKeyFileCap), "failed to read post-quantum key file: {}",
                          path.string());
  SecretBytes text(raw);
  // The plain buffer holds the seed as well, so it is wiped as soon as the secret copy exists.
  secure_wipe(raw);
  PostQuantumKeyFile key = ZUB_TRY(json::read<PostQuantumKeyFile>(text.view()));
  ZUB_TRY(pq_key_file_validate(key));
  return key;
}

// Writes a key file alone, without the pairing that secure_file_write_pq gives, and does not
// validate `key` first.
Status pq_key_file_write(const PostQuantumKeyFile& key, const std::filesystem::path& path) {
  SecretBytes text = json::write_secret(key, json::Style::pretty);
  ZUB_TRY_CTX(secure_fs::ensure_parent_dir(path), "failed to write post-quantum key file: {}", secure_fs::quoted_path(path));
  ZUB_TRY_CTX(secure_fs::write_arriving_file(path, text.view()), "failed to write post-quantum key file: {}",
              path.string());
  return {};
}

}  // namespace zub::secure_files
