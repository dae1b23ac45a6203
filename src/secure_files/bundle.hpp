#pragma once
// The secure file bundle: the sealed, self-contained form of one file. On disk a ".zubf" file is
// the six-byte magic "ZUBF2\0" followed by one gzip member holding the bundle's compact JSON; a
// file holding the bare JSON reads the same. Every bundle read is validated before it is used.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/record.hpp"
#include "json/text_codecs.hpp"
#include "secure_files/file_signature.hpp"

namespace zub::secure_files {

// A random key shown to the user once opens the bundle.
struct SymmetricMode {};
// The recipient profile's X25519 key opens the bundle.
struct RecipientMode {
  std::string ephemeral_pub_b58;
  std::string recipient_zub_hint;  // a label for people; never checked
};
// A local ML-KEM-768 key file opens the bundle.
struct PostQuantumMode {
  std::string kem;
  std::string kem_ciphertext_b64;
  std::string key_id;
};
using BundleMode = std::variant<SymmetricMode, RecipientMode, PostQuantumMode>;

constexpr auto json_record(json::Tag<RecipientMode>) {
  return json::describe("BundleMode::Recipient",
                        json::field("ephemeral_pub_b58", &RecipientMode::ephemeral_pub_b58),
                        json::field("recipient_zub_hint", &RecipientMode::recipient_zub_hint));
}
constexpr auto json_record(json::Tag<PostQuantumMode>) {
  return json::describe("BundleMode::PostQuantum", json::field("kem", &PostQuantumMode::kem),
                        json::field("kem_ciphertext_b64", &PostQuantumMode::kem_ciphertext_b64),
                        json::field("key_id", &PostQuantumMode::key_id));
}

}  // namespace zub::secure_files

// The mode is an internally tagged object: {"type":"recipient",...}; or, in the array form, the
// variant name followed by the variant's members.
template <>
struct zub::json::Codec<zub::secure_files::BundleMode> {
  static void write(Writer& w, const zub::secure_files::BundleMode& mode);
  static bool read(Reader& r, zub::secure_files::BundleMode& out);
};

namespace zub::secure_files {

struct SecureFileBundle {
  std::uint8_t version = 1;
  BundleMode mode;
  std::optional<std::uint8_t> self_destruct_after_failed_attempts;
  std::string file_name;
  std::uint64_t file_size = 0;
  std::string content_hash_hex;
  std::optional<FileSignature> signature;
  std::string nonce_b64;
  std::string ciphertext_b64;
  std::uint64_t encrypted_at = 0;
};

constexpr auto json_record(json::Tag<SecureFileBundle>) {
  using B = SecureFileBundle;
  return json::describe(
      "SecureFileBundle", json::field("version", &B::version), json::field("mode", &B::mode),
      json::field("self_destruct_after_failed_attempts", &B::self_destruct_after_failed_attempts)
          .omit_if_none(),
      json::field("file_name", &B::file_name), json::field("file_size", &B::file_size),
      json::field("content_hash_hex", &B::content_hash_hex), json::field("signature", &B::signature),
      json::field("nonce_b64", &B::nonce_b64),
      json::field<json::LongText>("ciphertext_b64", &B::ciphertext_b64),
      json::field("encrypted_at", &B::encrypted_at));
}

inline constexpr std::string_view kBundleMagic{"ZUBF2\0", 6};
// The most a bundle file, and the JSON text inside it, may hold when read.
inline constexpr std::uint64_t kBundleReadCap = 67108864;
// The largest plaintext a bundle may declare.
inline constexpr std::uint64_t kBundleFileSizeLimit = 268435456;
inline constexpr std::size_t kBundleNonceSize = 24;
inline constexpr std::size_t kMlKem768CiphertextSize = 1088;

// The whole ".zubf" file content: magic, then gzip (level 9) of the compact JSON. The ciphertext
// text goes to the compressor straight from the bundle (no JSON copy of it is made).
Result<Bytes> secure_file_bundle_encode(const SecureFileBundle& bundle);
// Calls `use` with the compact JSON of the bundle as pieces in order, the ciphertext text among
// them by reference; the pieces stay valid until `use` returns.
void secure_file_bundle_json_pieces(const SecureFileBundle& bundle,
                                    const std::function<void(std::span<const ByteView>)>& use);
// Writes a new bundle file (owner-only). An existing file at `path` is never replaced:
// "failed to write secure file bundle: {}" around "create_new {}".
Status secure_file_bundle_write(const SecureFileBundle& bundle, const std::filesystem::path& path);
// Parses and validates the content of a bundle file (".zubf" or bare JSON).
Result<SecureFileBundle> secure_file_bundle_decode(ByteView file);
// Reads (up to 64 MiB; errors under "failed to read secure file bundle: {}"), parses, validates.
Result<SecureFileBundle> secure_file_bundle_read(const std::filesystem::path& path);
// Whether a file that begins with `head` could be a bundle at all: it begins with the magic, or,
// after blanks, with the "{" of the bare JSON form. One that can't (a PDF, a photo) is no bundle,
// where one that can but does not read is a damaged one.
bool secure_file_bundle_head_fits(ByteView head);
// The structural checks every bundle passes before it is opened; the first failure is returned.
Status secure_file_bundle_validate(const SecureFileBundle& bundle);
// Exact comparison of the lower-case hex SHA-256 of `plaintext` with `content_hash_hex`.
Status secure_file_check_content_hash(std::string_view content_hash_hex, ByteView plaintext);
// The final normal component of a path ("\" and "/" both separate), or the whole text when there
// is none (a bare root, a path ending in "..") or it is not valid UTF-8.
std::string bundle_file_name_from_path(std::string_view path);

}  // namespace zub::secure_files
