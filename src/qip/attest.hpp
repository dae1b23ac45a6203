#pragma once
// Creating an attestation (always version 2: Ed25519 and ML-DSA-65 over a fixed line-joined text)
// and checking one of either version against a file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "qip/record.hpp"

namespace zub::profile {
struct MainProfile;
}

namespace zub::qip {

// Attested files are read whole, up to this size.
inline constexpr std::uint64_t kQipArtifactCap = 268435456;

// Trimmed, every leading "0x" removed, ASCII letters lower-cased.
std::string qip_normalize_mldsa_hex(std::string_view text);
// The text both signatures cover (lines joined by "\n", none after the last), by the record's
// version: 2 when `version2`, else 1.
std::string qip_signed_text(const QipFile& file, bool version2);

// Hashes the file, signs for the profile and writes the record (pretty) to a new file at
// `output`; an existing file there is never replaced. Errors: "failed to read file: {}" (in the
// language the user chose; its cause "no such file" too when nothing is there), the profile's key
// errors, "failed to write QIP file: {}".
Result<QipFile> qip_attest_file(const profile::MainProfile& profile, const std::filesystem::path& file,
                                const std::filesystem::path& output, std::string_view artifact_kind);

// The file's bytes as `qip_attest_file` reads them, for a caller that reads before it asks for the
// profile password (so that a missing file is told first), then attests them.
Result<Bytes> qip_read_artifact(const std::filesystem::path& file);
Result<QipFile> qip_attest_content(const profile::MainProfile& profile, const std::filesystem::path& file,
                                   ByteView content, const std::filesystem::path& output,
                                   std::string_view artifact_kind);

// What a verification established. When `valid`, the file's SHA-256 is `artifact_hash`, both
// signatures over the record's signed text hold under the two keys, and `author_profile_id` is
// the address derived from those keys. Nothing else of the record (`artifact_name` among them:
// it is not signed) has been vouched for.
// The first check a verification found failing; `none` when it holds.
enum class QipFailedCheck { none, file_changed, unsupported_record, ed25519_signature, mldsa_signature, author };

struct QipVerification {
  bool valid = false;
  QipFailedCheck failed = QipFailedCheck::none;
  // Both are covered by the signatures, so they are shown beside a valid verdict.
  std::string artifact_kind;
  std::string signed_at;
  std::string artifact_hash;
  std::string author_profile_id;
  std::string author_pubkey;      // Ed25519, base58 as recorded
  std::string mldsa_key_sha256;   // SHA-256 (hex) of the ML-DSA-65 public key bytes
};

// A version 1 record carries one Ed25519 key and nothing that ties it to the author's address,
// so anyone can name anyone: it is refused with an error naming the author and the key.
Result<QipVerification> qip_check_content(ByteView content, const QipFile& record);
Result<QipVerification> qip_check_file(const std::filesystem::path& file, const std::filesystem::path& qip_path);

// true: the file is the attested one and the attestation holds; false: it does not. An error
// when the check cannot be made (unreadable files, malformed keys or signatures, a version 1
// record).
Result<bool> qip_verify_file(const std::filesystem::path& file, const std::filesystem::path& qip_path);
Result<bool> qip_verify_content(ByteView content, const QipFile& record);

// The lines naming what a valid verification checked, each ending in a line break. `whole`, when
// given, is how a screen writes a value to copy (a hash, a key, the author's id) whole.
std::string qip_verification_lines(const QipVerification& verification, bool english = true,
                                   std::string (*whole)(std::string_view) = nullptr);
// What failed, in a few words: "FILE CHANGED" only when the file's SHA-256 differs.
std::string qip_failed_check_text(QipFailedCheck check, bool english = true);

}  // namespace zub::qip
