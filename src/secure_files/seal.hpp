#pragma once
// Sealing a file into a bundle in the symmetric and recipient modes, and opening bundles of those
// modes. The console flows ask for paths and options and call these; everything here works on
// bytes already in memory and writes nothing but the decrypted output file.
//
// Symmetric: XChaCha20-Poly1305 under a fresh random 32-byte key whose text (base64url without
// padding) is shown once. Recipient: X25519 between a fresh ephemeral key and the recipient
// profile's key, stretched with HKDF-SHA-256 (no salt, info "zub-secure-file-v1").

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "secure_files/bundle.hpp"

namespace zub::profile {
struct MainProfile;
}

namespace zub::secure_files {

// Files larger than this are refused when sealing.
inline constexpr std::uint64_t kSealInputCap = 268435456;
// Wrong-key attempts a one-time bundle allows.
inline constexpr std::uint8_t kOneTimeAttempts = 3;

struct SymmetricSeal {
  SecureFileBundle bundle;
  SecretBytes key_text;  // base64url of the file key, no padding
};

// `path_text` is the path as the user typed it (the bundle keeps its last component).
Result<SymmetricSeal> secure_file_seal_symmetric(ByteView plaintext, std::string_view path_text,
                                                 std::optional<FileSignature> signature, bool one_time);
Result<SecureFileBundle> secure_file_seal_for_recipient(ByteView plaintext, std::string_view path_text,
                                                        std::string_view recipient_key_text,
                                                        std::optional<FileSignature> signature);

// A bundle whose file the reader would refuse (its JSON over 64 MiB, files above about 48 MiB)
// is refused before anything is written: "file too large for a secure file bundle: {} bytes".
Status secure_file_check_sealable(const SecureFileBundle& bundle);

// XChaCha20-Poly1305 of `plaintext` as the bundle's standard base64 text: the plaintext is copied
// to the end of the text's own buffer, sealed there and encoded forward in place, so the only
// large allocation is the text itself. Error: `failure`.
Result<std::string> secure_file_seal_to_base64(ByteView key, ByteView nonce, ByteView plaintext,
                                               std::string_view failure);
// The bundle's ciphertext decoded straight into a wiping buffer and opened there. Errors, in
// order: "bad ciphertext base64", "bad nonce base64", "bad nonce length", then `failure`.
Result<SecretBytes> secure_file_open_sealed(const SecureFileBundle& bundle, ByteView key, std::string_view failure);

// Opens a symmetric bundle with `key_text` (only what follows the last "#" counts) or a recipient
// bundle with the profile's X25519 secret; the plaintext has passed the content check.
Result<SecretBytes> secure_file_open_symmetric(const SecureFileBundle& bundle, std::string_view key_text);
Result<SecretBytes> secure_file_open_for_recipient(const SecureFileBundle& bundle,
                                                   const profile::MainProfile& profile);

// Opens the bundle and writes the plaintext to a new file at `output` (never replacing one):
// "failed to write decrypted file: {}" around the cause. A post-quantum bundle opens with the key
// file at `pq_key_path`.
Status secure_file_decrypt(const SecureFileBundle& bundle, const profile::MainProfile* profile,
                           const std::filesystem::path& output, std::string_view key_text,
                           std::string_view pq_key_path = {});

// A profile's X25519 key text: "zubfile1" + base58, or bare base58, standard base64 or base64url
// of 32 bytes.
Result<SecretBytes> secure_file_decode_x25519_key(std::string_view text);
// The exchange form of a public key: "zubfile1" + base58.
std::string secure_file_encryption_key_text(ByteView public_key);

}  // namespace zub::secure_files
