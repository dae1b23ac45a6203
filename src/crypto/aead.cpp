/*
 * Seals and opens messages with three ciphers behind one interface: OpenSSL does AES-256-GCM,
 * libsodium the two ChaCha20-Poly1305 forms. The public seal and open functions check key and
 * nonce lengths before any cipher call, and the opening ones also turn away input too short to
 * hold a tag. After the length check, a message that does not open gives one and the same text,
 * while OpenSSL trouble in sealing or in creating a context goes to library_failure. The in-place
 * pair works on the caller's buffer and needs no second one.
 */
#include "crypto/aead.hpp"

#include <algorithm>
#include <climits>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <sodium.h>

#include "crypto/aead_internal.hpp"
#include "crypto/library_support.hpp"

namespace zub::crypto {
namespace {

// The libsodium calls take the nonce as a bare pointer, so its length must agree with what
// aead_nonce_size makes check_sizes demand. A mismatch stops the build instead of reading past the
// nonce.
static_assert(crypto_aead_chacha20poly1305_ietf_NPUBBYTES == 12);
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == 24);
static_assert(crypto_aead_chacha20poly1305_ietf_ABYTES == kAeadTagSize);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kAeadTagSize);

// Owns one OpenSSL context, so that each return path frees it. Copying is deleted because two
// owners would free the same context twice.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  CipherCtx() {
    if (ctx == nullptr) detail::library_failure("AES-256-GCM");
  }
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }  // cleanses the key schedule
  CipherCtx(const CipherCtx&) = delete;
  CipherCtx& operator=(const CipherCtx&) = delete;
};

// The null output makes OpenSSL authenticate the associated data without producing ciphertext. GCM
// needs this done before the first byte of the body.
bool gcm_init(EVP_CIPHER_CTX* ctx, bool encrypt, ByteView key, ByteView nonce, ByteView aad) {
  return aead_internal::gcm_init(ctx, encrypt, key, nonce) && aead_internal::gcm_update(ctx, aad, nullptr);
}

bool gcm_body(EVP_CIPHER_CTX* ctx, ByteView in, std::uint8_t* out) { return aead_internal::gcm_update(ctx, in, out); }

Bytes gcm_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) {
  // One buffer takes ciphertext and tag: a plaintext of 100 bytes gives 116, with the tag at
  // offset 100.
  Bytes sealed(plaintext.size() + kAeadTagSize);
  CipherCtx c;
  int final_length = 0;
  // The order matters, and || keeps it: the tag can be read only after the final call has
  // completed it. GCM does not pad, so the updates have already written the whole ciphertext and
  // the final call must add 0 bytes.
  if (!gcm_init(c.ctx, true, key, nonce, aad) || !gcm_body(c.ctx, plaintext, sealed.data()) ||
      EVP_CipherFinal_ex(c.ctx, sealed.data() + plaintext.size(), &final_length) != 1 ||
      final_length != 0 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAeadTagSize),
                          sealed.data() + plaintext.size()) != 1)
    detail::library_failure("AES-256-GCM encryption");
  return sealed;
}

// Needs `sealed` to be at least a tag long, or the subtraction wraps, and `plain` to have room for
// the rest; aead_open sees to both. The body is decrypted into `plain` before the tag is compared,
// so after false its contents must not be used.
bool gcm_open(ByteView key, ByteView nonce, ByteView aad, ByteView sealed, SecretBytes& plain) {
  const std::size_t body = sealed.size() - kAeadTagSize;
  CipherCtx c;
  int final_length = 0;
  // The tag is set before decryption; EVP_CipherFinal_ex compares it in constant time.
  return gcm_init(c.ctx, false, key, nonce, aad) &&
         gcm_body(c.ctx, sealed.first(body), plain.data()) &&
         EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAeadTagSize),
                             const_cast<std::uint8_t*>(sealed.data() + body)) == 1 &&
         EVP_CipherFinal_ex(c.ctx, plain.data() + body, &final_length) == 1;
}

using aead_internal::check_sizes;

}  // namespace

std::string_view aead_name(AeadAlgorithm algorithm) {
  switch (algorithm) {
    case AeadAlgorithm::aes256_gcm: return "AES-256-GCM";
    case AeadAlgorithm::chacha20_poly1305: return "ChaCha20-Poly1305";
    case AeadAlgorithm::xchacha20_poly1305: return "XChaCha20-Poly1305";
  }
  // Reached only by a value that is no enumerator. With no default in the switch, compilers can
  // warn when a new algorithm is not handled.
  return "AEAD";
}

Result<Bytes> aead_seal(AeadAlgorithm algorithm, ByteView key, ByteView nonce, ByteView aad,
                        ByteView plaintext) {
  ZUB_TRY(check_sizes(algorithm, key, nonce));
  if (algorithm == AeadAlgorithm::aes256_gcm) return gcm_seal(key, nonce, aad, plaintext);
  // Only the libsodium ciphers come this far; AES-256-GCM has returned above.
  detail::ensure_sodium();
  Bytes sealed(plaintext.size() + kAeadTagSize);
  unsigned long long sealed_length = 0;
  // The null argument is libsodium's secret nonce, which these constructions do not use.
  const int rc =
      algorithm == AeadAlgorithm::chacha20_poly1305
          ? crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), &sealed_length, plaintext.data(),
                                                      plaintext.size(), aad.data(), aad.size(),
                                                      nullptr, nonce.data(), key.data())
          : crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &sealed_length,
                                                       plaintext.data(), plaintext.size(),
                                                       aad.data(), aad.size(), nullptr,
                                                       nonce.data(), key.data());
  if (rc != 0 || sealed_length != sealed.size())
    return fail("{} encryption failed", aead_name(algorithm));  // message above the library's limit
  return sealed;
}

Status xchacha20poly1305_seal_in_place(ByteView key, ByteView nonce, ByteView aad,
                                       MutableByteView buffer) {
  constexpr auto algorithm = AeadAlgorithm::xchacha20_poly1305;
  ZUB_TRY(check_sizes(algorithm, key, nonce));
  if (buffer.size() < kAeadTagSize) return fail("{} encryption failed", aead_name(algorithm));
  detail::ensure_sodium();
  // The tag goes into the last 16 bytes, so a buffer of 1040 holds 1024 bytes of plaintext, and
  // one of exactly 16 seals an empty message.
  const std::size_t plain_size = buffer.size() - kAeadTagSize;
  unsigned long long sealed_length = 0;
  // libsodium allows the ciphertext to overwrite the plaintext at the same address.
  const int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(buffer.data(), &sealed_length, buffer.data(),
                                                           plain_size, aad.data(), aad.size(), nullptr,
                                                           nonce.data(), key.data());
  if (rc != 0 || sealed_length != buffer.size()) return fail("{} encryption failed", aead_name(algorithm));
  return {};
}

Status xchacha20poly1305_open_in_place(ByteView key, ByteView nonce, ByteView aad, MutableByteView buffer) {
  ZUB_TRY(check_sizes(AeadAlgorithm::xchacha20_poly1305, key, nonce));
  if (buffer.size() < kAeadTagSize) return fail("{}", kAeadOpenFailed);
  detail::ensure_sodium();
  unsigned long long plain_length = 0;
  // The tag is checked before anything is written; the plaintext then overwrites the ciphertext.
  const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(buffer.data(), &plain_length, nullptr, buffer.data(),
                                                           buffer.size(), aad.data(), aad.size(), nonce.data(),
                                                           key.data());
  // The reported length is checked along with the return code, so success means that the expected
  // number of bytes was written.
  if (rc != 0 || plain_length != buffer.size() - kAeadTagSize) return fail("{}", kAeadOpenFailed);
  // The buffer keeps its size; the caller has to leave out its last 16 bytes, which are not
  // plaintext.
  return {};
}

Result<SecretBytes> aead_open(AeadAlgorithm algorithm, ByteView key, ByteView nonce, ByteView aad,
                              ByteView sealed) {
  ZUB_TRY(check_sizes(algorithm, key, nonce));
  // Must come before the subtraction: 15 - 16 would wrap to a huge size. Exactly 16 bytes is
  // allowed, being the tag of an empty plaintext.
  if (sealed.size() < kAeadTagSize) return fail("{}", kAeadOpenFailed);
  SecretBytes plain(sealed.size() - kAeadTagSize);
  bool ok = false;
  if (algorithm == AeadAlgorithm::aes256_gcm) {
    // A failure here is reported like libsodium's below, through `ok`, so both libraries end in
    // the same error text.
    ok = gcm_open(key, nonce, aad, sealed, plain);
    if (!ok) ERR_clear_error();  // keep the thread's OpenSSL error queue clean for later callers
  } else {
    detail::ensure_sodium();
    unsigned long long plain_length = 0;
    const int rc =
        algorithm == AeadAlgorithm::chacha20_poly1305
            ? crypto_aead_chacha20poly1305_ietf_decrypt(plain.data(), &plain_length, nullptr,
                                                        sealed.data(), sealed.size(), aad.data(),
                                                        aad.size(), nonce.data(), key.data())
            : crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plain_length, nullptr,
                                                         sealed.data(), sealed.size(), aad.data(),
                                                         aad.size(), nonce.data(), key.data());
    ok = rc == 0 && plain_length == plain.size();
  }
  if (!ok) return fail("{}", kAeadOpenFailed);  // `plain` is wiped on the way out
  return plain;
}

}  // namespace zub::crypto
