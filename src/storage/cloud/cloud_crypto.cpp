/*
 * Encrypts cloud objects under a 32-byte master key, and wraps that key for a recipient. A sealed
 * object is 8 bytes of magic, a 24-byte nonce, then the XChaCha20-Poly1305 ciphertext with its
 * tag. To wrap, a shared secret from ML-KEM-768 or X25519 is hashed into a wrap key, which seals
 * the master key into a JSON record. The pq unwrapping repeats those steps from the recipient's
 * 64-byte seed. Key text from a file or a prompt goes through one reader and one decoder, whether
 * it holds the master key itself or that seed.
 */
#include "secure_fs/ui_lang.hpp"
#include "storage/cloud/cloud_crypto.hpp"

#include <algorithm>
#include <array>

#include "codec/base58.hpp"
#include "codec/base64.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "core/utf8.hpp"
#include "crypto/aead.hpp"
#include "crypto/blake3.hpp"
#include "crypto/mlkem768.hpp"
#include "crypto/x25519.hpp"
#include "json/record.hpp"
#include "platform/env.hpp"
#include "platform/random.hpp"
#include "platform/terminal.hpp"
#include "secure_fs/capped_read.hpp"

namespace zub::storage {

// These names are the stored form of the wrapper: after a rename, records already written would no
// longer match.
constexpr auto json_record(json::Tag<WrappedMasterKey>) {
  return json::describe(
      "WrappedMasterKey", json::field("version", &WrappedMasterKey::version),
      json::field("scheme", &WrappedMasterKey::scheme),
      json::field("nonce_b64", &WrappedMasterKey::nonce_b64),
      json::field("ciphertext_b64", &WrappedMasterKey::ciphertext_b64),
      json::field("kem_ciphertext_b64", &WrappedMasterKey::kem_ciphertext_b64),
      json::field("ephemeral_public_hex", &WrappedMasterKey::ephemeral_public_hex));
}

namespace cloud_crypto_detail {

// Hashed into each wrap key, so any change to this text makes existing wrappers impossible to
// open.
constexpr std::string_view kWrapContext = "zub-cloud-storage-key-wrap-v1\n";
// Far more than one line of key text needs: a 64-byte seed is 128 hex digits.
constexpr std::size_t kRecoveryFileCap = 4096;

// BLAKE3 over the context, the scheme text, a line feed and the shared secret.
SecretBytes derive_wrap_key(std::string_view scheme, ByteView shared) {
  crypto::Blake3 h = crypto::Blake3::hasher();
  h.update(as_bytes(kWrapContext));
  // With the scheme in the hash, equal shared secrets would still give different keys under the
  // two schemes. Wrapping and unwrapping must pass the same text, such as "mlkem768".
  h.update(as_bytes(scheme));
  h.update(as_bytes("\n"));
  h.update(shared);
  SecretBytes key(32);
  h.finalize(key.span());
  return key;
}

// Repeated prefixes go too, but only in lower case: "0X" stays and is left for the hex decoder.
std::string_view strip_0x(std::string_view text) {
  while (text.starts_with("0x")) text.remove_prefix(2);
  return text;
}

// Finds the recipient's public key: the given text if there is one, else the environment variable
// of the scheme. Any word but "pq" is handled as classic, so callers sort out other schemes first.
Result<Bytes> recipient_key_bytes(std::string_view scheme_word, const std::optional<std::string>& recipient) {
  std::optional<std::string> text = recipient;
  const bool pq = scheme_word == "pq";
  // Errors about the key name where it came from.
  const std::string_view source =
      recipient ? "--recipient" : pq ? "ZUB_STORAGE_KYBER_PUB_HEX" : "ZUB_STORAGE_X25519_PUB_HEX";
  // A recipient that is given but empty still counts as given; the environment is not read for it.
  if (!text) {
    text = platform::env_text(source);
    if (!text) {
      if (pq)
        return fail("{}", secure_fs::UiText{
                              "--key-scheme pq needs a recipient: set --recipient <ML-KEM pubkey hex> (for a "
                              "person) or ZUB_STORAGE_KYBER_PUB_HEX (your own key)",
                              "--key-scheme pq требует получателя: задайте --recipient <ML-KEM pubkey hex> (для "
                              "человека) или ZUB_STORAGE_KYBER_PUB_HEX (свой ключ)"}
                              .now());
      return fail("{}", secure_fs::UiText{
                            "--key-scheme classic needs a recipient: set --recipient <x25519 pubkey hex> (for a "
                            "person) or ZUB_STORAGE_X25519_PUB_HEX (your own key)",
                            "--key-scheme classic требует получателя: задайте --recipient <x25519 pubkey hex> (для "
                            "человека) или ZUB_STORAGE_X25519_PUB_HEX (свой ключ)"}
                            .now());
    }
  }
  Bytes key = ZUB_TRY_CTX(codec::hex_decode(strip_0x(codec::trim(*text))), "{}", source);
  // Only the X25519 length is checked here; a pq key is passed on at whatever length it decoded
  // to.
  if (!pq && key.size() != 32) return fail("{} must decode to 32 bytes", source);
  return key;
}

// Encapsulation yields a fresh shared secret and a ciphertext from which only the holder of the
// matching key gets the same secret back. That ciphertext goes into the record; the secret is
// wiped as soon as the wrap key is made from it.
Result<std::optional<std::string>> wrap_pq(secure_mem::Key32View master_key, ByteView public_key) {
  auto enc = ZUB_TRY(crypto::mlkem768::encaps_random(public_key));
  const SecretBytes wrap_key = derive_wrap_key("mlkem768", enc.shared_secret);
  enc.shared_secret.wipe();
  const KeyWrapTexts texts = ZUB_TRY(cloud_key_wrap_seal(master_key, wrap_key));
  WrappedMasterKey record;
  record.scheme = "mlkem768";
  record.nonce_b64 = texts.nonce_b64;
  record.ciphertext_b64 = texts.ciphertext_b64;
  record.kem_ciphertext_b64 = codec::base64_encode(enc.ciphertext);
  return std::optional<std::string>(wrapped_master_key_serialize(record));
}

// Draws a new ephemeral key pair for each wrap and combines its secret half with the recipient's
// public key. The secret half is wiped after that one use.
Result<std::optional<std::string>> wrap_classic(secure_mem::Key32View master_key, ByteView public_key) {
  if (public_key.size() != 32) return fail("recipient key must decode to 32 bytes");
  SecretBytes ephemeral(32);
  if (auto drawn = platform::random_fill(ephemeral.span()); !drawn) return fail(std::move(drawn).error());
  // The public half has to be computed while the secret still exists, since the record needs it
  // below.
  const auto pair = ZUB_TRY(crypto::x25519_keypair_from_secret(ephemeral));
  // A low-order recipient key would give an all-zero secret that anyone can compute: refused.
  const SecretBytes shared = ZUB_TRY(crypto::x25519(ephemeral, public_key));
  ephemeral.wipe();
  const SecretBytes wrap_key = derive_wrap_key("x25519", shared);
  const KeyWrapTexts texts = ZUB_TRY(cloud_key_wrap_seal(master_key, wrap_key));
  WrappedMasterKey record;
  record.scheme = "x25519";
  record.nonce_b64 = texts.nonce_b64;
  record.ciphertext_b64 = texts.ciphertext_b64;
  // The recipient combines this public half with their own secret key to reach the same shared
  // secret.
  record.ephemeral_public_hex = codec::hex_encode(pair.public_key);
  return std::optional<std::string>(wrapped_master_key_serialize(record));
}

}  // namespace cloud_crypto_detail

namespace ccd = cloud_crypto_detail;

// Seals a buffer the caller has laid out: 32 bytes free for the header, the plaintext, then room
// for the tag at the end. The header bytes are overwritten. After a failure the buffer must not be
// used as an object, since the header may already be written.
Status cloud_ciphertext_seal_span(secure_mem::Key32View master_key, MutableByteView container) {
  if (container.size() < kCloudCiphertextOverhead) return fail("cloud archive encrypt failed: no room for the header");
  // Drawn anew for each object, because a nonce repeated under one key would expose the
  // plaintexts; 24 bytes are enough to draw at random without keeping a counter.
  std::array<std::uint8_t, 24> nonce{};
  if (auto drawn = platform::random_fill(nonce); !drawn) return fail(std::move(drawn).error());
  std::copy(kCloudCiphertextMagic.begin(), kCloudCiphertextMagic.end(), container.begin());
  std::copy(nonce.begin(), nonce.end(), container.begin() + 8);
  auto sealed = crypto::xchacha20poly1305_seal_in_place(master_key, nonce, {}, container.subspan(32));
  if (!sealed) return fail("cloud archive encrypt failed: {}", sealed.error().render());
  return {};
}

// The object arrives as 32 spare bytes followed by the plaintext, and grows by the tag: 100 bytes
// of plaintext come in as 132 and leave as 148. The growth may move the buffer, so earlier views
// into it are no longer valid.
Status cloud_ciphertext_seal_in_place(secure_mem::Key32View master_key, Bytes& object) {
  // Exactly 32 bytes is allowed and stands for an empty plaintext.
  if (object.size() < 32) return fail("cloud archive encrypt failed: no room for the header");
  object.resize(object.size() + crypto::kAeadTagSize);
  return cloud_ciphertext_seal_span(master_key, object);
}

// Decrypts inside the caller's buffer and returns a view of the plaintext in it, so the view lives
// only as long as that buffer. A 148-byte object gives 100 bytes starting at offset 32.
Result<MutableByteView> cloud_ciphertext_open_in_place(secure_mem::Key32View master_key, MutableByteView object) {
  // The length is tested first, which keeps the reads of the magic and the nonce within the
  // object.
  if (object.size() < kCloudCiphertextOverhead || as_text(ByteView(object).first(8)) != kCloudCiphertextMagic)
    return fail("downloaded object is not ZUB cloud ciphertext");
  std::array<std::uint8_t, 24> nonce{};
  std::copy(object.begin() + 8, object.begin() + 32, nonce.begin());
  // The tag fails in the same way for a wrong key and for changed bytes, so the message has to
  // name both.
  if (!crypto::xchacha20poly1305_open_in_place(master_key, nonce, {}, object.subspan(32)))
    return fail("cloud archive decrypt failed: wrong recovery key or corrupted data");
  return object.subspan(32, object.size() - kCloudCiphertextOverhead);
}

Result<Bytes> cloud_ciphertext_seal(secure_mem::Key32View master_key, ByteView plaintext) {
  Bytes object;
  // Reserves the final size at once, so that adding the tag later needs no second allocation and
  // no further copy of the plaintext.
  object.reserve(plaintext.size() + kCloudCiphertextOverhead);
  object.resize(32);
  object.insert(object.end(), plaintext.begin(), plaintext.end());
  ZUB_TRY(cloud_ciphertext_seal_in_place(master_key, object));
  return object;
}

// The copying counterpart of the in-place form: the object is left unchanged and the plaintext
// comes back in a buffer of its own.
Result<SecretBytes> cloud_ciphertext_open(secure_mem::Key32View master_key, ByteView object) {
  if (object.size() < kCloudCiphertextOverhead || as_text(object.first(8)) != kCloudCiphertextMagic)
    return fail("downloaded object is not ZUB cloud ciphertext");
  auto plain = crypto::xchacha20poly1305_open(master_key, object.subspan(8, 24), {}, object.subspan(32));
  if (!plain) return fail("cloud archive decrypt failed: wrong recovery key or corrupted data");
  return plain;
}

// Seals the 32-byte master key into 48 bytes, tag included. The nonce is returned beside the
// ciphertext rather than in front of it, because the record keeps them in separate fields.
Result<KeyWrapTexts> cloud_key_wrap_seal(secure_mem::Key32View master_key, ByteView wrap_key) {
  std::array<std::uint8_t, 24> nonce{};
  if (auto drawn = platform::random_fill(nonce); !drawn) return fail(std::move(drawn).error());
  auto sealed = crypto::xchacha20poly1305_seal(wrap_key, nonce, {}, master_key);
  if (!sealed) return fail("cloud master key wrap failed: {}", sealed.error().render());
  return KeyWrapTexts{codec::base64_encode(nonce), codec::base64_encode(*sealed)};
}

// Runs the same key lookup as wrapping and drops the key, so a caller can report a bad recipient
// before it starts. Other scheme words pass here, unknown ones too: cloud_wrap_master_key is what
// refuses them.
Status cloud_check_recipient(std::string_view scheme, const std::optional<std::string>& recipient) {
  if (scheme != "pq" && scheme != "classic") return {};
  ZUB_TRY(ccd::recipient_key_bytes(scheme, recipient));
  return {};
}

Result<std::optional<std::string>> cloud_wrap_master_key(std::string_view scheme,
                                                         secure_mem::Key32View master_key,
                                                         const std::optional<std::string>& recipient) {
  // An empty optional is a success: this scheme has no wrapper to store.
  if (scheme == "local") return std::optional<std::string>{};
  if (scheme != "pq" && scheme != "classic") return fail("unsupported cloud key scheme: {}", scheme);
  const Bytes public_key = ZUB_TRY(ccd::recipient_key_bytes(scheme, recipient));
  if (scheme == "pq") return ccd::wrap_pq(master_key, public_key);
  return ccd::wrap_classic(master_key, public_key);
}

std::string wrapped_master_key_serialize(const WrappedMasterKey& key) { return json::write_compact(key); }

Result<WrappedMasterKey> wrapped_master_key_deserialize(std::string_view text) {
  return json::read<WrappedMasterKey>(text);
}

SecretBytes cloud_recovery_key_text(secure_mem::Key32View master_key) {
  return codec::base58_encode_secret(master_key);
}

// Turns key text into exactly the expected number of bytes, 32 for a master key or 64 for an
// ML-KEM seed; the label only serves the message.
Result<SecretBytes> decode_key_text(std::string_view text, std::size_t expected, std::string_view label) {
  const std::string_view trimmed = codec::trim(text);
  // Base58 is tried first, and the hex form (twice the key's length in digits) must still be
  // read as Base58 when it is valid Base58; anything longer cannot be either and is not decoded.
  auto decoded = codec::base58_decode_secret(trimmed, 2 * expected);
  if (!decoded) {
    // The digit 0 is not in the Base58 alphabet, so text with a "0x" prefix fails there and
    // arrives here, where the prefix is removed. If this fails as well, it is the hex error that
    // is reported.
    decoded = codec::hex_decode_secret(ccd::strip_0x(trimmed));
    if (!decoded) return fail(std::move(decoded).error());
  }
  if (decoded->size() != expected)
    return fail("{} must decode to {} bytes, got {}", label, expected, decoded->size());
  return decoded;
}

// Returns the key as text, not yet decoded, from the named file or from the prompt. The caller
// decides which length it must have.
Result<SecretBytes> read_recovery_key_text(const std::optional<std::string>& key_file,
                                           const SecretPrompt& prompt) {
  if (!key_file) {
    // Called before the prompt, with the name of the question and the option that replaces it, for
    // runs where nobody can answer.
    platform::require_person(
        secure_fs::UiText{"the prompt \"Recovery key\"", "запрос \"Recovery key\""}.now(),
        secure_fs::UiText{"give the key's file with --key-file <path>",
                          "укажите файл ключа: --key-file <path>"}
            .now());
    return prompt("Recovery key: ");
  }
  Bytes raw = ZUB_TRY_CTX(secure_fs::read_file_capped(*key_file, ccd::kRecoveryFileCap), "--key-file {}",
                        codec::quoted(*key_file));
  // The key text moves into a SecretBytes and the plain buffer is wiped at once, ahead of the
  // checks, so that no early return leaves it behind.
  SecretBytes content(raw);
  secure_wipe(raw);
  // Tested before decoding, so a binary file gets this explanation instead of a decoder's error.
  // The format text is picked at run time, hence fmt::runtime, and each translation must keep its
  // one placeholder.
  if (!is_valid_utf8(content.text()))
    return fail(fmt::runtime(secure_fs::UiText{"--key-file {}: is not UTF-8 text, so it holds no recovery key "
                                               "(the key is one line of Base58 or hex)",
                                               "--key-file {}: не текст UTF-8, значит ключа восстановления в нём "
                                               "нет (ключ — одна строка Base58 или hex)"}
                                    .now()),
                codec::quoted(*key_file));
  return SecretBytes(as_bytes(codec::trim(content.text())));
}

Result<secure_mem::LockedSecret32> read_recovery_master_key(const std::optional<std::string>& key_file,
                                                            const SecretPrompt& prompt) {
  return recovery_master_key_of_text(ZUB_TRY(read_recovery_key_text(key_file, prompt)));
}

// Takes the text by value so that it can wipe its own copy once decoded. The key ends up in a
// LockedSecret32.
Result<secure_mem::LockedSecret32> recovery_master_key_of_text(SecretBytes text) {
  const SecretBytes key = ZUB_TRY(decode_key_text(text.text(), 32, "recovery key"));
  text.wipe();
  return secure_mem::locked_secret32_new(secure_mem::Key32View(key.data(), 32));
}

Result<secure_mem::LockedSecret32> cloud_unwrap_master_key_pq(std::string_view wrapped_json,
                                                              const std::optional<std::string>& key_file,
                                                              const SecretPrompt& prompt) {
  return cloud_unwrap_master_key_pq_text(wrapped_json, ZUB_TRY(read_recovery_key_text(key_file, prompt)));
}

// ML-KEM key generation starts from a 64-byte seed, so a 32-byte recovery key given here by
// mistake is refused by its length.
Result<SecretBytes> ml_kem_seed_of_text(SecretBytes text) {
  SecretBytes seed = ZUB_TRY(decode_key_text(text.text(), 64, "ML-KEM secret seed"));
  text.wipe();
  return seed;
}

Result<secure_mem::LockedSecret32> cloud_unwrap_master_key_pq_text(std::string_view wrapped_json,
                                                                   SecretBytes text) {
  return cloud_unwrap_master_key_pq_seed(wrapped_json, ZUB_TRY(ml_kem_seed_of_text(std::move(text))));
}

// Reverses wrap_pq: seed to key pair, key pair and stored ciphertext to shared secret, shared
// secret to wrap key, wrap key to master key. The record's form is checked before the seed is put
// to use.
Result<secure_mem::LockedSecret32> cloud_unwrap_master_key_pq_seed(std::string_view wrapped_json,
                                                                   SecretBytes seed) {
  const WrappedMasterKey record = ZUB_TRY(wrapped_master_key_deserialize(wrapped_json));
  // Only this version and scheme are handled; an x25519 record is refused here, before its missing
  // ML-KEM ciphertext could confuse the message.
  if (record.version != 1 || record.scheme != "mlkem768") return fail("wrapped master key is not mlkem768/v1");
  if (!record.kem_ciphertext_b64) return fail("wrapped master key has no ML-KEM ciphertext");
  const Bytes kem_ct = ZUB_TRY(codec::base64_decode(*record.kem_ciphertext_b64));
  // Decapsulation works on a ciphertext of fixed size, so a cut or padded one is reported here
  // with both lengths.
  if (kem_ct.size() != crypto::mlkem768::kCiphertextSize)
    return fail("ML-KEM ciphertext must be {} bytes, got {}", crypto::mlkem768::kCiphertextSize, kem_ct.size());
  auto pair = crypto::mlkem768::keygen(seed);
  seed.wipe();
  SecretBytes shared = ZUB_TRY(crypto::mlkem768::decaps(pair.decaps_key, kem_ct));
  // Must match the scheme text used in wrap_pq, or the keys differ.
  const SecretBytes wrap_key = ccd::derive_wrap_key("mlkem768", shared);
  shared.wipe();
  const Bytes nonce =
      ZUB_TRY(codec::base64_decode_exact(record.nonce_b64, 24, {"wrapped master key nonce must be 24 bytes"}));
  const Bytes sealed = ZUB_TRY(codec::base64_decode(record.ciphertext_b64));
  // ML-KEM decapsulation with the wrong key does not fail but yields a different secret, so a
  // wrong seed first shows here, as a tag that does not match.
  auto plain = crypto::xchacha20poly1305_open(wrap_key, nonce, {}, sealed);
  if (!plain) return fail("PQ unwrap failed: wrong ML-KEM key or corrupted wrapper");
  // A matching tag says nothing about the length of what was sealed, and the view below takes
  // exactly 32 bytes.
  if (plain->size() != 32) return fail("unwrapped master key must be 32 bytes");
  return secure_mem::locked_secret32_new(secure_mem::Key32View(plain->data(), 32));
}

}  // namespace zub::storage
