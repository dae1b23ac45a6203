#pragma once
// File signatures: an Ed25519 signature of the main profile's key over the raw 32-byte SHA-256
// digest of a file. Kept as a detached ".zubsig" file (pretty JSON) or as the `signature` member
// of a secure file bundle (compact JSON, null when the bundle is unsigned).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "json/record.hpp"

namespace zub::profile {
struct MainProfile;
}

namespace zub::secure_files {

struct FileSignature {
  // The signer's profile address as claimed. It is shown as the signer only when it is the
  // address derived from the two public keys below.
  std::string signer_zub_address;
  std::string signer_pubkey_b58;
  std::string file_hash_hex;
  std::string signature_b58;
  std::uint64_t signed_at = 0;
  std::string file_name;
  std::uint64_t file_size = 0;
  // The signer's ML-DSA-65 public key (lower-case hex), the other half of what a profile address
  // is derived from. Absent from signatures made before it was recorded: their signer cannot be
  // verified.
  std::string signer_dilithium_pubkey_hex;
};

constexpr auto json_record(json::Tag<FileSignature>) {
  using S = FileSignature;
  return json::describe("FileSignature", json::field("signer_zub_address", &S::signer_zub_address),
                        json::field("signer_pubkey_b58", &S::signer_pubkey_b58),
                        json::field("file_hash_hex", &S::file_hash_hex),
                        json::field("signature_b58", &S::signature_b58),
                        json::field("signed_at", &S::signed_at), json::field("file_name", &S::file_name),
                        json::field("file_size", &S::file_size),
                        json::field("signer_dilithium_pubkey_hex", &S::signer_dilithium_pubkey_hex)
                            .or_default()
                            .omit_if_empty());
}

// Files signed or checked here are read whole, up to this size.
inline constexpr std::uint64_t kSignedFileCap = 268435456;

// Reads the file at `path` (errors under "failed to read file for signing: {path}") and signs its
// digest with the profile's root key.
Result<FileSignature> file_signature_create(const std::filesystem::path& path,
                                            const profile::MainProfile& profile);
// The same over content already in memory; `path_text` names the file in the record.
Result<FileSignature> file_signature_create_for(std::string_view path_text, ByteView content,
                                                const profile::MainProfile& profile);
// Whose signature it is, once the signature itself holds.
enum class SignerCheck {
  verified,        // `signer_zub_address` is the address derived from the signing keys
  not_the_signer,  // it is not: the record names someone whose key did not sign
  unverifiable,    // the record lacks the ML-DSA-65 key the derivation needs
};

struct FileSignatureCheck {
  bool valid = false;  // the digest matches and the Ed25519 signature verifies (strict rules)
  SignerCheck signer = SignerCheck::unverifiable;  // meaningful only when `valid`
};

// Errors only for an unreadable file or a malformed key or signature text. A changed content is
// not valid whatever the key and signature texts hold.
Result<FileSignatureCheck> file_signature_check(const std::filesystem::path& path, const FileSignature& signature);
Result<FileSignatureCheck> file_signature_check_content(ByteView content, const FileSignature& signature);

// The signature alone: true when the digest matches and the signature verifies. Says nothing
// about `signer_zub_address`; what is shown to people goes through the checks above.
Result<bool> file_signature_verify(const std::filesystem::path& path, const FileSignature& signature);

// The record's signer address as one line of a screen: the address itself when it has the form
// of a profile address, "(empty)" when it has nothing to show, else "malformed: " and the start of
// the text, with breaks made blanks.
std::string file_signature_signer_shown(const FileSignature& signature, bool english = true);

// The detached form: pretty JSON, two-space indentation, no line break after the closing brace.
std::string file_signature_to_pretty_json(const FileSignature& signature);
Result<FileSignature> file_signature_deserialize(std::string_view text);

}  // namespace zub::secure_files
