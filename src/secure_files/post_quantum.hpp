#pragma once
// Post-quantum bundles: the file key comes from a fresh ML-KEM-768 key pair made for one file.
// The pair's 64-byte seed is kept in a separate local key file (".zubpqkey"); the bundle holds
// only the KEM ciphertext and the key id that binds the two files together.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/record.hpp"
#include "secure_files/bundle.hpp"

namespace zub::secure_files {

struct PostQuantumKeyFile {
  std::uint8_t version = 1;
  std::string kind;
  std::string kem;
  std::string key_id;
  std::string file_name;
  std::string content_hash_hex;
  std::string public_key_b64;
  SecretBytes secret_key_b64;  // the key-generation seed, base64
  std::uint64_t created_at = 0;
};

constexpr auto json_record(json::Tag<PostQuantumKeyFile>) {
  using K = PostQuantumKeyFile;
  return json::describe("PostQuantumKeyFile", json::field("version", &K::version), json::field("kind", &K::kind),
                        json::field("kem", &K::kem), json::field("key_id", &K::key_id),
                        json::field("file_name", &K::file_name),
                        json::field("content_hash_hex", &K::content_hash_hex),
                        json::field("public_key_b64", &K::public_key_b64),
                        json::field("secret_key_b64", &K::secret_key_b64),
                        json::field("created_at", &K::created_at));
}

inline constexpr std::string_view kPqKeyFileKind = "zub_post_quantum_file_key";
inline constexpr std::string_view kPqKem = "ML-KEM-768";
inline constexpr std::uint64_t kPqKeyFileCap = 1048576;

// SHA-256 of "zub-post-quantum-key-id-v1" || public key || KEM ciphertext || content hash text.
std::string secure_file_pq_key_id(ByteView public_key, ByteView kem_ciphertext, std::string_view content_hash_hex);
// HKDF-SHA-256 of the shared secret into the 32-byte file key.
Result<SecretBytes> secure_file_pq_key_derive(ByteView shared_secret, std::string_view key_id,
                                              ByteView kem_ciphertext, std::string_view content_hash_hex);

struct PostQuantumSeal {
  SecureFileBundle bundle;
  PostQuantumKeyFile key_file;
};
// Seals content already in memory; writes nothing.
Result<PostQuantumSeal> secure_file_seal_pq(ByteView plaintext, std::string_view path_text,
                                            std::optional<FileSignature> signature, bool one_time);
// Writes the bundle and the key file, both new files at different paths, whole or not at all: both
// targets are checked before anything is written, both are written under temporary names, the
// key takes its name last, and a failure leaves neither. A bundle the reader would refuse is
// refused before anything is written.
Status secure_file_write_pq(const PostQuantumSeal& sealed, const std::filesystem::path& bundle_path,
                            const std::filesystem::path& key_path);

// The plaintext of a post-quantum bundle (content hash checked); writes nothing.
Result<SecretBytes> secure_file_decrypt_pq(const SecureFileBundle& bundle, const PostQuantumKeyFile& key);

Status pq_key_file_validate(const PostQuantumKeyFile& key);
Result<PostQuantumKeyFile> pq_key_file_read(const std::filesystem::path& path);
// Pretty JSON, owner-only, never over an existing file.
Status pq_key_file_write(const PostQuantumKeyFile& key, const std::filesystem::path& path);

}  // namespace zub::secure_files
