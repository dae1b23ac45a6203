/*
 * Seals small records into JSON documents and opens them again, with one procedure for all kinds.
 * Writing runs from envelope_seal through the JSON writer to the atomic file writer; reading takes
 * two calls, envelope_parse and then envelope_open. The kind picks a row of texts and whether the
 * scheme name is checked, while cipher, nonce size and encoding stay the same. The caller supplies
 * the key, so nothing here ties a kind to its purpose key.
 */
#include "profile/envelope.hpp"

#include "codec/base64.hpp"
#include "crypto/aead.hpp"
#include "platform/random.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::profile {
namespace {

constexpr std::size_t kNonceSize = 24;

// Rows are looked up by the enumerator's value, so they must stand in the order of EnvelopeKind:
// notes is 0, share_request is 4. A new kind needs a row here and an instance at the end of the
// file.
constexpr EnvelopeTexts kTexts[] = {
    {"EncryptedNotesFile", "xchacha20poly1305+mainprofile-hkdf+zub-notes-v1", true,
     "unsupported notes encryption envelope", "bad notes nonce: {}", "bad notes nonce length",
     "bad notes ciphertext: {}", "wrong profile for notes", "notes encryption failed"},
    {"EncryptedProfileFile", kBurnerAlg, true, "unsupported burner profile encryption envelope",
     "bad burner profile nonce: {}", "bad burner profile nonce length",
     "bad burner profile ciphertext: {}", "wrong main profile for burner profile",
     "encrypt burner profile: {}"},
    {"EncryptedCloudSettingsFile", "xchacha20poly1305+mainprofile-hkdf+zub-cloud-settings-v1", true,
     "unsupported cloud settings encryption envelope", "bad cloud settings nonce: {}",
     "bad cloud settings nonce length", "bad cloud settings ciphertext: {}",
     "wrong profile for cloud settings", "cloud settings encryption failed"},
    {"EncryptedShareState", kBurnerAlg, false, "unsupported share state version",
     "bad share state nonce: {}", "bad share state nonce length", "bad share state ciphertext: {}",
     "share state decrypt failed", "share state encrypt failed"},
    {"EncryptedShareState", kBurnerAlg, false, "unsupported share request state version",
     "bad share request state nonce: {}", "bad share request state nonce length",
     "bad share request state ciphertext: {}", "share request state decrypt failed",
     "share request state encrypt failed"},
};

// The pattern is known only at run time, hence fmt::runtime. A pattern without "{}" comes out
// unchanged, since fmt ignores surplus arguments: "notes encryption failed" drops the cipher's
// message.
std::string fill(std::string_view pattern, const Error& cause) {
  return fmt::format(fmt::runtime(pattern), cause.render());
}

}  // namespace

const EnvelopeTexts& envelope_texts(EnvelopeKind kind) {
  return kTexts[static_cast<std::size_t>(kind)];
}

template <EnvelopeKind K>
Result<std::string> envelope_seal(secure_mem::Key32View key, ByteView plaintext) {
  const EnvelopeTexts& t = envelope_texts(K);
  // One purpose key seals many documents, and XChaCha20-Poly1305 must not see the same nonce twice
  // under one key, so each seal draws its own and gives up when the draw fails.
  std::array<std::uint8_t, kNonceSize> nonce{};
  if (auto drawn = platform::random_fill(nonce); !drawn)
    return fail_with(std::move(drawn).error(), "system CSPRNG unavailable");
  auto sealed = crypto::xchacha20poly1305_seal(key, nonce, {}, plaintext);
  if (!sealed) return fail("{}", fill(t.encryption, sealed.error()));
  EnvelopeDoc<K> doc;
  doc.version = 1;
  doc.alg = std::string(t.alg);
  doc.nonce_b64 = codec::base64url_encode(nonce);
  doc.ciphertext_b64 = codec::base64url_encode(*sealed);
  return json::write_pretty(doc);
}

template <EnvelopeKind K>
Result<SecretBytes> envelope_open(const EnvelopeDoc<K>& doc, secure_mem::Key32View key) {
  const EnvelopeTexts& t = envelope_texts(K);
  // Tested before any decoding, so a document of another format is reported as such and not as a
  // bad nonce.
  if (doc.version != 1 || (t.check_alg && doc.alg != t.alg)) return fail("{}", t.scheme_mismatch);
  auto nonce = codec::base64url_decode(doc.nonce_b64);
  if (!nonce) return fail("{}", fill(t.nonce_decoding, nonce.error()));
  // 24 bytes are 32 base64url characters; a text of 30 characters would decode to 22 bytes and
  // stop here, before the cipher sees it.
  if (nonce->size() != kNonceSize) return fail("{}", t.nonce_length);
  auto sealed = codec::base64url_decode(doc.ciphertext_b64);
  if (!sealed) return fail("{}", fill(t.ciphertext_decoding, sealed.error()));
  auto plain = crypto::xchacha20poly1305_open(key, *nonce, {}, *sealed);
  // A wrong key and a damaged ciphertext fail the same tag check and cannot be told apart, so one
  // text stands for both.
  if (!plain) return fail("{}", t.decryption);
  return plain;
}

template <EnvelopeKind K>
Result<EnvelopeDoc<K>> envelope_parse(std::string_view text) {
  // Reads the members only; version and scheme are judged later by envelope_open.
  return json::read<EnvelopeDoc<K>>(text);
}

template <EnvelopeKind K>
Status envelope_write(const std::filesystem::path& path, secure_mem::Key32View key,
                      ByteView plaintext) {
  // Sealing is complete before the writer is called, so a failed seal leaves the file on disk
  // untouched.
  const std::string doc = ZUB_TRY(envelope_seal<K>(key, plaintext));
  return secure_fs::write_atomic_owner_only(path, as_bytes(doc));
}

// The template bodies are in this source file, so other files link against these instances; a kind
// left out would compile at its call and fail at link time.
#define ZUB_ENVELOPE_INSTANCES(K)                                                            \
  template Result<std::string> envelope_seal<K>(secure_mem::Key32View, ByteView);            \
  template Result<SecretBytes> envelope_open<K>(const EnvelopeDoc<K>&, secure_mem::Key32View); \
  template Result<EnvelopeDoc<K>> envelope_parse<K>(std::string_view);                       \
  template Status envelope_write<K>(const std::filesystem::path&, secure_mem::Key32View, ByteView);

ZUB_ENVELOPE_INSTANCES(EnvelopeKind::notes)
ZUB_ENVELOPE_INSTANCES(EnvelopeKind::burner_profile)
ZUB_ENVELOPE_INSTANCES(EnvelopeKind::cloud_settings)
ZUB_ENVELOPE_INSTANCES(EnvelopeKind::share_state)
ZUB_ENVELOPE_INSTANCES(EnvelopeKind::share_request)
#undef ZUB_ENVELOPE_INSTANCES

}  // namespace zub::profile
