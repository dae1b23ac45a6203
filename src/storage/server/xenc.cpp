/*
 * Seals and opens byte strings in two layers: a random key made for each call encrypts the data,
 * and the caller's key encrypts only that key. Sealing appends the fields in a fixed order and
 * opening cuts them out by offset, so the two must change together.
 */
#include "storage/server/xenc.hpp"

#include <array>

#include "crypto/aead.hpp"
#include "platform/random.hpp"

namespace zub::storage {

Result<Bytes> xenc_seal(secure_mem::Key32View key, ByteView plaintext) {
  secure_mem::LockedSecret32 file_key = ZUB_TRY(secure_mem::locked_secret32_random());
  std::array<std::uint8_t, 12> wrap_nonce{};
  ZUB_TRY(platform::random_fill(wrap_nonce));
  auto wrapped = crypto::chacha20poly1305_seal(key, wrap_nonce, {}, file_key.view());
  // 32 key bytes and the 16-byte tag. Another length would shift every field after it.
  if (!wrapped || wrapped->size() != 48) return fail("key wrap encryption failed");
  std::array<std::uint8_t, 12> data_nonce{};
  ZUB_TRY(platform::random_fill(data_nonce));
  auto data = crypto::chacha20poly1305_seal(file_key.view(), data_nonce, {}, plaintext);
  // Released before the result is checked, so the failure path drops the key as well.
  file_key.release();
  if (!data) return fail("data encryption failed");

  Bytes out;
  out.reserve(kXencHeaderSize + data->size());
  out.insert(out.end(), kXencMagic.begin(), kXencMagic.end());
  out.push_back(kXencVersion);
  out.insert(out.end(), wrap_nonce.begin(), wrap_nonce.end());
  out.insert(out.end(), wrapped->begin(), wrapped->end());
  out.insert(out.end(), data_nonce.begin(), data_nonce.end());
  out.insert(out.end(), data->begin(), data->end());
  return out;
}

std::optional<SecretBytes> xenc_open(secure_mem::Key32View key, ByteView sealed) {
  // The size test keeps the slices below in range: 93 is the 77-byte header plus one 16-byte tag,
  // the size of a sealed empty text.
  if (sealed.size() < kXencOverhead || !xenc_looks_sealed(sealed) || sealed[4] != kXencVersion)
    return std::nullopt;
  // Offsets add up from the front: 4 magic and 1 version give 5, plus 12 gives 17, plus 48 gives
  // 65, plus 12 gives 77.
  auto file_key = crypto::chacha20poly1305_open(key, sealed.subspan(5, 12), {}, sealed.subspan(17, 48));
  if (!file_key || file_key->size() != 32) return std::nullopt;
  auto plain = crypto::chacha20poly1305_open(file_key->view(), sealed.subspan(65, 12), {},
                                             sealed.subspan(kXencHeaderSize));
  if (!plain) return std::nullopt;
  return std::move(*plain);
}

bool xenc_looks_sealed(ByteView bytes) {
  return bytes.size() >= 4 && as_text(bytes.first(4)) == kXencMagic;
}

}  // namespace zub::storage
