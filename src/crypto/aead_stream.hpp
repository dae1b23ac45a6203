#pragma once
// AES-256-GCM over data that passes in pieces (a file larger than memory): the same ciphertext
// and tag as aes256gcm_seal of the whole, produced block by block. The opener hands out plaintext
// before the tag has been checked, so its callers keep that output out of sight (a temporary
// file) until finish() accepted the tag.

#include <array>
#include <cstdint>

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

}  // namespace zub::crypto
