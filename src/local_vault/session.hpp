#pragma once
// The unlocked vault and the operations on its container: create, store a file, read it back
// checked, write the file table, delete, compact, read the stored seed, unlock. Every operation
// opens the container itself and closes it before it returns, and every change goes through the
// header journal (journal.hpp), so a crash at any point leaves the old or the new container.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "local_vault/container.hpp"
#include "local_vault/records.hpp"
#include "secure_mem/locked_secret.hpp"

namespace zub::local_vault {

namespace fs = std::filesystem;

// The protection state the screens show: signed by the node, waiting for the node, opened from
// the local signed cache, or opened by manual trust.
struct VaultAnchorState {
  enum class Kind { signed_online, offline_pending, offline_cached, unsigned_local };
  Kind kind = Kind::unsigned_local;
  std::uint64_t epoch = 0;
  std::string vault_sha256;
};

struct VaultSession {
  VaultSession(VaultHeader h, fs::path p, VaultMetadata m, secure_mem::LockedSecret32 k)
      : header(std::move(h)), path(std::move(p)), metadata(std::move(m)), key(std::move(k)) {}
  VaultHeader header;
  VaultAnchorState anchor_status;
  fs::path path;
  VaultMetadata metadata;
  secure_mem::LockedSecret32 key;
};

inline constexpr std::uint64_t kMaxSizeGb = (std::uint64_t{1} << 34) - 1;

// The vault state folder: ZUB_VAULT_DIR, else "vault" in the data folder.
fs::path vault_state_dir();
// Appends "[time] event vault_id=id" to vault_audit.log; failures are ignored.
void vault_audit_append(std::string_view vault_id, std::string_view event);

Status vault_create(const fs::path& path, std::string_view vault_name, std::uint64_t size_gb,
                    std::string_view password, std::string_view seed_text);

// Reads the next piece of what is being stored into `out`; 0 at its end.
using VaultSource = std::function<Result<std::size_t>(MutableByteView out)>;

// Stores `size` bytes from `source` as a blob at next_offset, hashing and encrypting them block by
// block as they are read (a few megabytes of memory whatever the size), and writes the table. A
// source that ends early or goes on past `size` fails with "file changed while it was read". On
// failure the session keeps its table (no phantom entry) and the container is back to its old
// state or finished.
Status vault_add_stream(VaultSession& session, std::string_view file_name, std::uint64_t size,
                        const VaultSource& source);
Status vault_add_blob(VaultSession& session, std::string_view file_name, ByteView bytes);
// A user-chosen file, opened with the checks of secure_fs::open_regular_file.
Status vault_add_file(VaultSession& session, std::string_view file_name, const fs::path& input);
// The stored file in memory, after its tag and digest were checked. For files the caller knows
// to be small: check `original_size` first.
Result<SecretBytes> vault_read_file_verified(const VaultSession& session,
                                             const VaultFileEntry& entry);
// The stored file decrypted block by block and checked (tag and digest) without keeping it: a few
// megabytes of memory whatever its size.
Status vault_verify_entry(const VaultSession& session, const VaultFileEntry& entry);
// The stored file decrypted block by block into a temporary file beside `output`, which takes the
// name only when the tag and the digest matched, and never over an existing file; on every
// failure the temporary file is removed.
Status vault_extract_to(const VaultSession& session, const VaultFileEntry& entry,
                        const fs::path& output);
// Writes the session's table with a fresh nonce.
Status vault_save_metadata(VaultSession& session);
// Writes `metadata` as the table; the session takes it only when the write succeeded.
Status vault_save_metadata_as(VaultSession& session, VaultMetadata metadata);
// Overwrites a byte range with random bytes, 8192 at a time. Length 0 opens nothing.
Status vault_wipe_region(const fs::path& path, std::uint64_t start, std::uint64_t length);
// Marks entry `index` deleted, writes the table, then overwrites its blob with random bytes.
Status vault_delete_entry(VaultSession& session, std::size_t index);
// Rewrites the live blobs back to back with fresh nonces into a new file beside the container and
// renames it over the container when it is complete.
Status vault_compact(VaultSession& session);

// The stored seed text, decrypted with the session's master key.
Result<SecretBytes> vault_legacy_seed(const VaultSession& session);

// Finishes an interrupted change, checks the file (strict: the sidecar must match), the header,
// the self seal, decrypts the table and compares it with the seal.
Result<VaultSession> vault_unlock(const fs::path& path, Key32 master_key, bool strict);
// The master key from the 24 seed words through the recovery wrap.
Result<SecretBytes> vault_unwrap_recovery(const VaultHeader& header, std::string_view seed_text);
// The master key from the password and the words of table entry `index` (the open's challenge).
Result<SecretBytes> vault_open_challenge(const VaultHeader& header, ByteView password_key,
                                         std::size_t index,
                                         std::span<const std::string_view> words);

// A new password: new verifier, new challenge table from the stored seed, a fresh seal, the
// header rewritten through the journal.
Status vault_change_password(VaultSession& session, std::string_view new_password);

// The lost-password path, after the 24 words opened the recovery wrap to `master_key`: the header
// gets a verifier and a challenge table for `new_password` and a seal signed from the words; the
// master key, the files and the stored seed stay. Nothing is written before the new header is
// complete.
Status vault_recover_with_seed(const fs::path& path, const VaultHeader& header,
                               std::string_view seed_text, Key32 master_key,
                               std::string_view new_password);

// A container from before the seed challenge (format 4 or lower), unlocked with its password:
// the 24 words must open the recovery wrap to the session's own master key; then the header
// becomes format 6 with a verifier and a challenge table for the same password and a fresh seal.
Status vault_upgrade_with_seed(VaultSession& session, std::string_view seed_text,
                               std::string_view password);

void vault_session_drop(VaultSession& session);

}  // namespace zub::local_vault
