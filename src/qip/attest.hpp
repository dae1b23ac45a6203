#pragma once
// Creating an attestation (always version 2: Ed25519 and ML-DSA-65 over a fixed line-joined text)
// and checking one of either version against a file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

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
// `output`; an existing file there is never replaced. Errors: "failed to read file: {}",
// the profile's key errors, "failed to write QIP file: {}".
Result<QipFile> qip_attest_file(const profile::MainProfile& profile, const std::filesystem::path& file,
                                const std::filesystem::path& output, std::string_view artifact_kind);

// true: the file is the attested one and the attestation holds; false: it does not. An error
// when the check cannot be made (unreadable files, malformed keys or signatures).
Result<bool> qip_verify_file(const std::filesystem::path& file, const std::filesystem::path& qip_path);
Result<bool> qip_verify_content(ByteView content, const QipFile& record);

}  // namespace zub::qip
