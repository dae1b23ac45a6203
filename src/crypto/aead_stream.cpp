/*
 * Carries AES-256-GCM and XChaCha20-Poly1305 across data that arrives in pieces. The GCM stream
 * owns an OpenSSL context, made by start(), which holds its cipher state between calls. The
 * XChaCha20 opener and sealer share the same three helpers: one derives the keys, one applies the
 * keystream, one closes the tag. Their running byte count picks the place in the keystream and
 * later goes into the tag, so pieces must come in order. Finishing comes once, after the last
 * piece.
 */
#include "crypto/aead_stream.hpp"

#include <algorithm>
#include <utility>

#include <openssl/evp.h>
#include <sodium.h>

#include "crypto/aead_internal.hpp"
#include "crypto/library_support.hpp"

namespace zub::crypto {
namespace aead_stream_detail {

// Returns a context the caller must own and free. The code relies on library_failure not
// returning, since the context is used right after the null check.
Result<evp_cipher_ctx_st*> start(ByteView key, ByteView nonce, bool encrypt) {
  ZUB_TRY(aead_internal::check_sizes(AeadAlgorithm::aes256_gcm, key, nonce));
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) detail::library_failure("AES-256-GCM");
  if (!aead_internal::gcm_init(ctx, encrypt, key, nonce)) {
    // Nothing else holds the context yet, so it is freed before the failure is raised.
    EVP_CIPHER_CTX_free(ctx);
    detail::library_failure("AES-256-GCM");
  }
  return ctx;
}

}  // namespace aead_stream_detail

// The direction is fixed here for the life of the stream: one made by seal() ends with
// seal_finish(), one made by open() with open_finish().
Result<Aes256GcmStream> Aes256GcmStream::seal(ByteView key, ByteView nonce) {
  return Aes256GcmStream(ZUB_TRY(aead_stream_detail::start(key, nonce, true)));
}

Result<Aes256GcmStream> Aes256GcmStream::open(ByteView key, ByteView nonce) {
  return Aes256GcmStream(ZUB_TRY(aead_stream_detail::start(key, nonce, false)));
}

// A moved-from stream holds null, which OpenSSL's free accepts.
Aes256GcmStream::~Aes256GcmStream() { EVP_CIPHER_CTX_free(ctx_); }  // cleanses the key schedule

// Leaves null behind, so that only one object frees the context.
Aes256GcmStream::Aes256GcmStream(Aes256GcmStream&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)) {}

Aes256GcmStream& Aes256GcmStream::operator=(Aes256GcmStream&& other) noexcept {
  // Without this check, self-assignment would free the context and then keep the pointer to it.
  if (this != &other) {
    EVP_CIPHER_CTX_free(ctx_);
    ctx_ = std::exchange(other.ctx_, nullptr);
  }
  return *this;
}

void Aes256GcmStream::update_in_place(MutableByteView data) {
  if (!aead_internal::gcm_update(ctx_, data, data.data())) detail::library_failure("AES-256-GCM");
}

void Aes256GcmStream::update(ByteView in, MutableByteView out) {
  // gcm_update is given no output length, so unequal sizes are refused before it can write past
  // `out`.
  if (out.size() != in.size() || !aead_internal::gcm_update(ctx_, in, out.data()))
    detail::library_failure("AES-256-GCM");
}

AeadTag Aes256GcmStream::seal_finish() {
  AeadTag tag{};
  int final_length = 0;
  // GCM holds back no bytes, so the final call must report 0 and `tag` merely serves as its output
  // pointer. The tag can be read only after that call.
  if (EVP_CipherFinal_ex(ctx_, tag.data(), &final_length) != 1 || final_length != 0 ||
      EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAeadTagSize), tag.data()) != 1)
    detail::library_failure("AES-256-GCM encryption");
  return tag;
}

Status Aes256GcmStream::open_finish(ByteView tag) {
  // The copy below has room for exactly kAeadTagSize bytes, so the length is checked first.
  if (tag.size() != kAeadTagSize) return fail("{}", kAeadOpenFailed);
  AeadTag copy{};
  std::copy(tag.begin(), tag.end(), copy.begin());
  std::array<std::uint8_t, 16> unused{};
  int final_length = 0;
  // The expected tag must be set before the final call, which does the comparison. Either failure
  // gives the same error.
  if (EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAeadTagSize), copy.data()) != 1 ||
      EVP_CipherFinal_ex(ctx_, unused.data(), &final_length) != 1)
    return fail("{}", kAeadOpenFailed);
  return {};
}

// ---- XChaCha20-Poly1305 (IETF), opened in pieces: HChaCha20 gives the subkey, ChaCha20 block 0
// the Poly1305 key, blocks from 1 on the keystream; the tag covers the ciphertext, padded to 16
// bytes, and the two lengths (there is no associated data).

namespace aead_stream_detail {

// HChaCha20 subkey, the 12-byte IETF nonce and the Poly1305 key from ChaCha20 block 0.
template <class Stream>
Status xchacha_start(Stream& s, ByteView key, ByteView nonce) {
  // Fixes the key at 32 bytes and the nonce at 24, which the raw pointers and offsets below depend
  // on.
  ZUB_TRY(aead_internal::check_sizes(AeadAlgorithm::xchacha20_poly1305, key, nonce));
  detail::ensure_sodium();
  crypto_core_hchacha20(s.subkey_.data(), nonce.data(), key.data(), nullptr);
  // HChaCha20 used nonce bytes 0 to 15; bytes 16 to 23 land in s.nonce_[4..11]. The first four
  // bytes stay zero from the initialisation of a new object.
  std::copy(nonce.begin() + 16, nonce.end(), s.nonce_.begin() + 4);
  std::array<std::uint8_t, 64> block0{};
  crypto_stream_chacha20_ietf(block0.data(), block0.size(), s.nonce_.data(), s.subkey_.data());
  // Only the first 32 bytes of the block are the Poly1305 key; the rest is dropped.
  crypto_onetimeauth_poly1305_init(&s.mac_, block0.data());
  sodium_memzero(block0.data(), block0.size());
  return {};
}

// `in` XOR the keystream from byte `length` on, into `out`.
void xchacha_xor(const std::array<std::uint8_t, 32>& subkey, const std::array<std::uint8_t, 12>& nonce,
                 std::uint64_t length, ByteView in, MutableByteView out) {
  if (out.size() != in.size()) detail::library_failure("XChaCha20-Poly1305");
  std::size_t at = 0;
  // The rest of a keystream block begun by the previous piece.
  if (const std::size_t offset = length % 64; offset != 0 && !in.empty()) {
    std::array<std::uint8_t, 64> stream{};
    // XOR over zeros yields the bare keystream block. With `length` 100 the offset is 36 and the
    // block number 1 + 100 / 64 = 2, so up to 28 bytes are taken from it.
    crypto_stream_chacha20_ietf_xor_ic(stream.data(), stream.data(), stream.size(), nonce.data(),
                                       static_cast<std::uint32_t>(1 + length / 64), subkey.data());
    at = std::min(in.size(), 64 - offset);
    for (std::size_t i = 0; i < at; ++i) out[i] = in[i] ^ stream[offset + i];
    sodium_memzero(stream.data(), stream.size());
  }
  // From here length + at is a multiple of 64, so the library can start on a whole block: after
  // 100 + 28 bytes that is block 3. A piece that ended inside the begun block has nothing left.
  if (at < in.size())
    crypto_stream_chacha20_ietf_xor_ic(out.data() + at, in.data() + at, in.size() - at, nonce.data(),
                                       static_cast<std::uint32_t>(1 + (length + at) / 64), subkey.data());
}

// The tag over `length` bytes of ciphertext already passed through the MAC.
AeadTag xchacha_tag(crypto_onetimeauth_poly1305_state& mac, std::uint64_t length) {
  static constexpr std::array<std::uint8_t, 16> kZeros{};
  // The outer remainder turns 16 into 0: 20 bytes of ciphertext get 12 zeros, 32 bytes get none.
  crypto_onetimeauth_poly1305_update(&mac, kZeros.data(), (16 - length % 16) % 16);
  std::array<std::uint8_t, 16> lengths{};  // associated data length 0, then the ciphertext's
  // Little-endian in the upper eight bytes: a length of 300 puts 0x2c in byte 8 and 0x01 in byte
  // 9.
  for (int i = 0; i < 8; ++i) lengths[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  crypto_onetimeauth_poly1305_update(&mac, lengths.data(), lengths.size());
  AeadTag computed{};
  crypto_onetimeauth_poly1305_final(&mac, computed.data());
  return computed;
}

}  // namespace aead_stream_detail

Result<XChaCha20Poly1305Opener> XChaCha20Poly1305Opener::open(ByteView key, ByteView nonce) {
  XChaCha20Poly1305Opener opener;
  ZUB_TRY(aead_stream_detail::xchacha_start(opener, key, nonce));
  return opener;
}

// The defaulted moves copy these arrays, so a moved-from object still holds the subkey and wipes
// its own copy here.
XChaCha20Poly1305Opener::~XChaCha20Poly1305Opener() {
  sodium_memzero(subkey_.data(), subkey_.size());
  sodium_memzero(&mac_, sizeof mac_);
}

void XChaCha20Poly1305Opener::update(ByteView in, MutableByteView out) {
  if (out.size() != in.size()) detail::library_failure("XChaCha20-Poly1305");
  // The MAC covers ciphertext, so it must read `in` before the XOR, which overwrites it when `out`
  // is the same buffer.
  crypto_onetimeauth_poly1305_update(&mac_, in.data(), in.size());
  aead_stream_detail::xchacha_xor(subkey_, nonce_, length_, in, out);
  // Advanced last, because the XOR needs the position at which this piece starts.
  length_ += in.size();
}

Status XChaCha20Poly1305Opener::finish(ByteView tag) {
  const AeadTag computed = aead_stream_detail::xchacha_tag(mac_, length_);
  // crypto_verify_16 reads 16 bytes whatever the view's size, so the length test must come first.
  if (tag.size() != kAeadTagSize || crypto_verify_16(computed.data(), tag.data()) != 0)
    return fail("{}", kAeadOpenFailed);
  return {};
}

Result<XChaCha20Poly1305Sealer> XChaCha20Poly1305Sealer::seal(ByteView key, ByteView nonce) {
  XChaCha20Poly1305Sealer sealer;
  ZUB_TRY(aead_stream_detail::xchacha_start(sealer, key, nonce));
  return sealer;
}

XChaCha20Poly1305Sealer::~XChaCha20Poly1305Sealer() {
  sodium_memzero(subkey_.data(), subkey_.size());
  sodium_memzero(&mac_, sizeof mac_);
}

// The reverse of the opener's order: the ciphertext exists only after the XOR, so the MAC reads
// `out`. xchacha_xor has by then refused unequal sizes.
void XChaCha20Poly1305Sealer::update(ByteView in, MutableByteView out) {
  aead_stream_detail::xchacha_xor(subkey_, nonce_, length_, in, out);
  crypto_onetimeauth_poly1305_update(&mac_, out.data(), out.size());
  length_ += in.size();
}

// Closes the MAC state, so it can be called only once and no update may follow.
AeadTag XChaCha20Poly1305Sealer::finish() { return aead_stream_detail::xchacha_tag(mac_, length_); }

}  // namespace zub::crypto
