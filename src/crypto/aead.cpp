#include "crypto/aead.hpp"

#include <algorithm>
#include <climits>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <sodium.h>

#include "crypto/library_support.hpp"

namespace zub::crypto {
namespace {

static_assert(crypto_aead_chacha20poly1305_ietf_NPUBBYTES == 12);
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == 24);
static_assert(crypto_aead_chacha20poly1305_ietf_ABYTES == kAeadTagSize);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kAeadTagSize);

// OpenSSL's update calls take int lengths; longer inputs go through in slices.
constexpr std::size_t kSlice = std::size_t{1} << 30;

const EVP_CIPHER* aes256gcm_cipher() {
  static const EVP_CIPHER* cipher = [] {
    EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (fetched == nullptr) detail::library_failure("AES-256-GCM");
    return fetched;
  }();
  return cipher;
}

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  CipherCtx() {
    if (ctx == nullptr) detail::library_failure("AES-256-GCM");
  }
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }  // cleanses the key schedule
  CipherCtx(const CipherCtx&) = delete;
  CipherCtx& operator=(const CipherCtx&) = delete;
};

bool gcm_init(EVP_CIPHER_CTX* ctx, bool encrypt, ByteView key, ByteView nonce, ByteView aad) {
  if (EVP_CipherInit_ex(ctx, aes256gcm_cipher(), nullptr, key.data(), nonce.data(), encrypt ? 1 : 0) != 1)
    return false;
  for (std::size_t at = 0; at < aad.size(); at += kSlice) {
    int ignored = 0;
    const auto n = static_cast<int>(std::min(kSlice, aad.size() - at));
    if (EVP_CipherUpdate(ctx, nullptr, &ignored, aad.data() + at, n) != 1) return false;
  }
  return true;
}

bool gcm_body(EVP_CIPHER_CTX* ctx, ByteView in, std::uint8_t* out) {
  for (std::size_t at = 0; at < in.size(); at += kSlice) {
    int written = 0;
    const auto n = static_cast<int>(std::min(kSlice, in.size() - at));
    if (EVP_CipherUpdate(ctx, out + at, &written, in.data() + at, n) != 1 || written != n)
      return false;
  }
  return true;
}

Bytes gcm_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) {
  Bytes sealed(plaintext.size() + kAeadTagSize);
  CipherCtx c;
  int final_length = 0;
  if (!gcm_init(c.ctx, true, key, nonce, aad) || !gcm_body(c.ctx, plaintext, sealed.data()) ||
      EVP_CipherFinal_ex(c.ctx, sealed.data() + plaintext.size(), &final_length) != 1 ||
      final_length != 0 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAeadTagSize),
                          sealed.data() + plaintext.size()) != 1)
    detail::library_failure("AES-256-GCM encryption");
  return sealed;
}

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

Status check_sizes(AeadAlgorithm algorithm, ByteView key, ByteView nonce) {
  if (key.size() != kAeadKeySize)
    return fail("{} key length: expected {}, got {}", aead_name(algorithm), kAeadKeySize, key.size());
  if (nonce.size() != aead_nonce_size(algorithm))
    return fail("{} nonce length: expected {}, got {}", aead_name(algorithm),
                aead_nonce_size(algorithm), nonce.size());
  return {};
}

}  // namespace

std::string_view aead_name(AeadAlgorithm algorithm) {
  switch (algorithm) {
    case AeadAlgorithm::aes256_gcm: return "AES-256-GCM";
    case AeadAlgorithm::chacha20_poly1305: return "ChaCha20-Poly1305";
    case AeadAlgorithm::xchacha20_poly1305: return "XChaCha20-Poly1305";
  }
  return "AEAD";
}

Result<Bytes> aead_seal(AeadAlgorithm algorithm, ByteView key, ByteView nonce, ByteView aad,
                        ByteView plaintext) {
  ZUB_TRY(check_sizes(algorithm, key, nonce));
  if (algorithm == AeadAlgorithm::aes256_gcm) return gcm_seal(key, nonce, aad, plaintext);
  detail::ensure_sodium();
  Bytes sealed(plaintext.size() + kAeadTagSize);
  unsigned long long sealed_length = 0;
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
  if (rc != 0 || plain_length != buffer.size() - kAeadTagSize) return fail("{}", kAeadOpenFailed);
  return {};
}

Result<SecretBytes> aead_open(AeadAlgorithm algorithm, ByteView key, ByteView nonce, ByteView aad,
                              ByteView sealed) {
  ZUB_TRY(check_sizes(algorithm, key, nonce));
  if (sealed.size() < kAeadTagSize) return fail("{}", kAeadOpenFailed);
  SecretBytes plain(sealed.size() - kAeadTagSize);
  bool ok = false;
  if (algorithm == AeadAlgorithm::aes256_gcm) {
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
