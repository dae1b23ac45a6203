#pragma once
// Cloud ciphertext "ZUBCLD01" (magic | 24-byte nonce | XChaCha20-Poly1305 ciphertext and tag,
// under the upload's master key) and the master-key wraps for a recipient: ML-KEM-768 ("pq") or
// an ephemeral X25519 agreement ("classic"), both finished by an XChaCha20-Poly1305 key wrap
// under BLAKE3("zub-cloud-storage-key-wrap-v1\n" || scheme || "\n" || shared secret).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "secure_mem/locked_secret.hpp"

namespace zub::storage {

inline constexpr std::string_view kCloudCiphertextMagic = "ZUBCLD01";
inline constexpr std::size_t kCloudCiphertextOverhead = 48;  // magic, nonce, tag

// The hidden prompt the caller provides (the console's, or a test's).
using SecretPrompt = std::function<Result<SecretBytes>(std::string_view prompt)>;

struct WrappedMasterKey {
  std::uint8_t version = 1;
  std::string scheme;  // "mlkem768" or "x25519"
  std::string nonce_b64;
  std::string ciphertext_b64;
  std::optional<std::string> kem_ciphertext_b64;
  std::optional<std::string> ephemeral_public_hex;
};

Result<Bytes> cloud_ciphertext_seal(secure_mem::Key32View master_key, ByteView plaintext);
// The same without a second copy: `object` holds 32 bytes of room followed by the plaintext (best
// reserved 16 bytes larger) and becomes the container.
Status cloud_ciphertext_seal_in_place(secure_mem::Key32View master_key, Bytes& object);
// In a caller's buffer: `container` is 32 bytes of room, the plaintext and 16 bytes of room.
Status cloud_ciphertext_seal_span(secure_mem::Key32View master_key, MutableByteView container);
// Opens the container where it lies; the result is the plaintext inside `object`.
Result<MutableByteView> cloud_ciphertext_open_in_place(secure_mem::Key32View master_key, MutableByteView object);
Result<SecretBytes> cloud_ciphertext_open(secure_mem::Key32View master_key, ByteView object);

// For "pq" and "classic": the recipient's key (--recipient, else its variable) is there and
// decodes, so that an upload without one is refused before anything is written.
Status cloud_check_recipient(std::string_view scheme, const std::optional<std::string>& recipient);
// None for "local"; the compact JSON of the wrapped key for "pq" and "classic".
Result<std::optional<std::string>> cloud_wrap_master_key(std::string_view scheme,
                                                         secure_mem::Key32View master_key,
                                                         const std::optional<std::string>& recipient);
struct KeyWrapTexts {
  std::string nonce_b64;
  std::string ciphertext_b64;
};
Result<KeyWrapTexts> cloud_key_wrap_seal(secure_mem::Key32View master_key, ByteView wrap_key);

std::string wrapped_master_key_serialize(const WrappedMasterKey& key);
Result<WrappedMasterKey> wrapped_master_key_deserialize(std::string_view text);

// The cloud recovery key: Base58 of the 32-byte master key.
SecretBytes cloud_recovery_key_text(secure_mem::Key32View master_key);
// Base58 first, then hex (leading "0x" removed); "{label} must decode to {n} bytes, got {m}".
Result<SecretBytes> decode_key_text(std::string_view text, std::size_t expected, std::string_view label);
// From the file (at most 4096 bytes, trimmed) or, without a path, the hidden prompt.
Result<SecretBytes> read_recovery_key_text(const std::optional<std::string>& key_file,
                                           const SecretPrompt& prompt);
// The key those give: the master key itself (32 bytes), or the ML-KEM seed (64 bytes) that opens
// the upload's wrapped master key. The `_text` forms take the key text already read (the text
// is wiped).
Result<secure_mem::LockedSecret32> read_recovery_master_key(const std::optional<std::string>& key_file,
                                                            const SecretPrompt& prompt);
Result<secure_mem::LockedSecret32> recovery_master_key_of_text(SecretBytes text);
Result<secure_mem::LockedSecret32> cloud_unwrap_master_key_pq(std::string_view wrapped_json,
                                                              const std::optional<std::string>& key_file,
                                                              const SecretPrompt& prompt);
Result<secure_mem::LockedSecret32> cloud_unwrap_master_key_pq_text(std::string_view wrapped_json,
                                                                   SecretBytes text);
// The two steps of the `_text` form apart, so that a key of the wrong form is refused before the
// node is asked for the wrapped key: the 64-byte seed of a key text (the text is wiped), then the
// unwrap with it (the seed is wiped).
Result<SecretBytes> ml_kem_seed_of_text(SecretBytes text);
Result<secure_mem::LockedSecret32> cloud_unwrap_master_key_pq_seed(std::string_view wrapped_json,
                                                                   SecretBytes seed);

}  // namespace zub::storage
