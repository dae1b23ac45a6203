#pragma once
// Digests of the vault: SHA-256 and BLAKE3 as lower-case hex, the whole-container SHA-256 and the
// sidecar file beside the container that records it ("vault.bin" -> "vault.bin.sha256").

#include <filesystem>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::local_vault {

namespace fs = std::filesystem;

std::string sha256_bytes(ByteView bytes);
std::string blake3_hex(ByteView bytes);

// The SHA-256 of the whole file, read 64 KiB at a time. "open {}" around an open failure.
Result<std::string> vault_file_sha256_hex(const fs::path& path);

// A file kept beside the container: its name with the extension replaced by `extension`
// ("vault.bin" and "bin.sha256" give "vault.bin.sha256").
fs::path vault_companion_path(const fs::path& container, std::string_view extension);
// The container path with its extension replaced by "bin.sha256".
fs::path vault_sidecar_path(const fs::path& container);

// Writes "<digest>  <file name>\n" beside the container (owner-only, replaced whole).
Status vault_write_sha256_sidecar(const fs::path& container);
// The same with a digest the caller computed (of the container exactly as it now is).
Status vault_write_sidecar_digest(const fs::path& container, std::string_view digest_hex);
// true when the sidecar exists and records the current digest; false when it is missing or
// records another one; errors of reading the sidecar (over 4096 bytes, not UTF-8, a link) or
// hashing the container.
Result<bool> vault_verify_sidecar(const fs::path& container);
// As vault_verify_sidecar, with the missing and mismatch cases as errors.
Status vault_verify_sidecar_strict(const fs::path& container);

}  // namespace zub::local_vault
