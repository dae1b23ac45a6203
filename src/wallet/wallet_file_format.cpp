/*
 * Turns a record and a password into one line of text and back. Sealing draws a salt and a nonce,
 * derives the key and encrypts; opening splits the text, decodes the fields and repeats the
 * derivation with the stored salt. The two directions share no state, only the field order and
 * kWalletKdf, so changing either leaves existing files unopenable.
 */
#include "wallet/wallet_file_format.hpp"

#include "codec/hex.hpp"
#include "core/time_format.hpp"
#include "crypto/aead.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::wallet {
namespace {

Result<SecretBytes> wallet_key(ByteView password, ByteView salt) {
  auto key = crypto::argon2id(password, salt, kWalletKdf);
  if (!key) return fail_with(std::move(key).error(), "kdf");
  return key;
}

}  // namespace

Result<std::string> wallet_file_seal(ByteView plaintext, ByteView password) {
  std::array<std::uint8_t, kWalletSaltSize> salt{};
  std::array<std::uint8_t, kWalletNonceSize> nonce{};
  if (auto s = platform::random_fill(salt); !s) return fail_with(s.error(), "system CSPRNG unavailable");
  if (auto s = platform::random_fill(nonce); !s) return fail_with(s.error(), "system CSPRNG unavailable");
  SecretBytes key = ZUB_TRY(wallet_key(password, salt));
  auto sealed = crypto::xchacha20poly1305_seal(key, nonce, {}, plaintext);
  if (!sealed) return fail_with(std::move(sealed).error(), "encrypt");
  // Hex doubles every size, so 32 + 1 + 48 + 1 = 82 characters stand before the ciphertext.
  return codec::hex_encode(salt) + ":" + codec::hex_encode(nonce) + ":" + codec::hex_encode(*sealed);
}

Result<SecretBytes> wallet_file_open(std::string_view text, ByteView password) {
  const std::size_t first = text.find(':');
  if (first == std::string_view::npos) return fail("bad format");
  const std::size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos) return fail("bad format");
  const Bytes salt = ZUB_TRY(codec::hex_decode(text.substr(0, first)));
  // substr takes a length, not an end: with colons at 32 and 81 the field starts at 33 and has 81
  // - 32 - 1 = 48 digits, which are 24 bytes.
  const Bytes nonce = ZUB_TRY(codec::hex_decode(text.substr(first + 1, second - first - 1)));
  const Bytes sealed = ZUB_TRY(codec::hex_decode(text.substr(second + 1)));
  // A nonce of the wrong size can never open; refuse it before paying for the key derivation.
  if (nonce.size() != kWalletNonceSize)
    return fail("bad nonce length: expected {}, got {}", kWalletNonceSize, nonce.size());
  SecretBytes key = ZUB_TRY(wallet_key(password, salt));
  auto plain = crypto::xchacha20poly1305_open(key, nonce, {}, sealed);
  // A changed digit in any field can end here too: the tag check cannot tell it from a wrong key.
  if (!plain) return fail("wrong password");
  return plain;
}

}  // namespace zub::wallet
