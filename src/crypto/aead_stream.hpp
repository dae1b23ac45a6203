#pragma once
// AEAD over data that passes in pieces (a file larger than memory). AES-256-GCM both ways: the
// same ciphertext and tag as aes256gcm_seal of the whole, produced block by block; and the
// opening of XChaCha20-Poly1305. The opener hands out plaintext
// before the tag has been checked, so its callers keep that output out of sight (a temporary
// file) until finish() accepted the tag.

#include <array>
#include <cstdint>

#include <sodium/crypto_onetimeauth_poly1305.h>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "crypto/aead.hpp"

struct evp_cipher_ctx_st;

namespace zub::crypto {

using AeadTag = std::array<std::uint8_t, kAeadTagSize>;

class Aes256GcmStream {
 public:
  // Errors: "AES-256-GCM key length: …", "AES-256-GCM nonce length: …" as aead_seal's.
  static Result<Aes256GcmStream> seal(ByteView key, ByteView nonce);
  static Result<Aes256GcmStream> open(ByteView key, ByteView nonce);
  ~Aes256GcmStream();
  Aes256GcmStream(Aes256GcmStream&& other) noexcept;
  Aes256GcmStream& operator=(Aes256GcmStream&& other) noexcept;
  Aes256GcmStream(const Aes256GcmStream&) = delete;
  Aes256GcmStream& operator=(const Aes256GcmStream&) = delete;

  // Encrypts (or decrypts) `data` where it lies.
  void update_in_place(MutableByteView data);
  // Encrypts (or decrypts) `in` into `out`, which is exactly as long and does not overlap it.
  void update(ByteView in, MutableByteView out);
  // Sealing: the tag of everything passed through.
  AeadTag seal_finish();
  // Opening: whether `tag` is the right one (compared in constant time); kAeadOpenFailed if not.
  Status open_finish(ByteView tag);

 private:
  explicit Aes256GcmStream(evp_cipher_ctx_st* ctx) : ctx_(ctx) {}
  evp_cipher_ctx_st* ctx_ = nullptr;
};

namespace aead_stream_detail {
template <class Stream>
Status xchacha_start(Stream& s, ByteView key, ByteView nonce);
}

// XChaCha20-Poly1305 (no associated data) opened in pieces: the plaintext that
// xchacha20poly1305_open gives for the whole, piece by piece, with the same rule as above: it is
// handed out before the tag has been checked, so it stays out of sight until finish() accepted it.
class XChaCha20Poly1305Opener {
 public:
  // Errors: "XChaCha20-Poly1305 key length: …", "XChaCha20-Poly1305 nonce length: …".
  static Result<XChaCha20Poly1305Opener> open(ByteView key, ByteView nonce);
  ~XChaCha20Poly1305Opener();
  XChaCha20Poly1305Opener(XChaCha20Poly1305Opener&&) = default;
  XChaCha20Poly1305Opener& operator=(XChaCha20Poly1305Opener&&) = default;

  // Decrypts the next piece of ciphertext (without the tag) into `out`, exactly as long; `out`
  // may be `in` itself.
  void update(ByteView in, MutableByteView out);
  // Whether `tag` is the tag of all the ciphertext passed through; kAeadOpenFailed if not.
  Status finish(ByteView tag);

 private:
  XChaCha20Poly1305Opener() = default;
  template <class Stream>
  friend Status aead_stream_detail::xchacha_start(Stream& s, ByteView key, ByteView nonce);
  std::array<std::uint8_t, 32> subkey_{};
  std::array<std::uint8_t, 12> nonce_{};
  crypto_onetimeauth_poly1305_state mac_{};
  std::uint64_t length_ = 0;
};

// XChaCha20-Poly1305 (no associated data) sealed in pieces: the ciphertext and tag that
// xchacha20poly1305_seal gives for the whole, so a file of any size costs one piece of memory.
class XChaCha20Poly1305Sealer {
 public:
  // Errors as the opener's.
  static Result<XChaCha20Poly1305Sealer> seal(ByteView key, ByteView nonce);
  ~XChaCha20Poly1305Sealer();
  XChaCha20Poly1305Sealer(XChaCha20Poly1305Sealer&&) = default;
  XChaCha20Poly1305Sealer& operator=(XChaCha20Poly1305Sealer&&) = default;

  // Encrypts the next piece of plaintext into `out`, exactly as long; `out` may be `in` itself.
  void update(ByteView in, MutableByteView out);
  // The tag of all the ciphertext produced.
  AeadTag finish();

 private:
  XChaCha20Poly1305Sealer() = default;
  template <class Stream>
  friend Status aead_stream_detail::xchacha_start(Stream& s, ByteView key, ByteView nonce);
  std::array<std::uint8_t, 32> subkey_{};
  std::array<std::uint8_t, 12> nonce_{};
  crypto_onetimeauth_poly1305_state mac_{};
  std::uint64_t length_ = 0;
};

}  // namespace zub::crypto
