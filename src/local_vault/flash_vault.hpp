#pragma once
// The flash vault of portable (USB) mode: a 1 GiB container beside the client's own files,
// protected by a 24-word seed alone. Its master key is random, wrapped under an Argon2id key of the
// seed (64 MiB, 3 passes, 1 lane) and unwrapped into locked memory when the seed is typed.

#include <filesystem>
#include <string>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "local_vault/anchors.hpp"
#include "secure_mem/locked_secret.hpp"

namespace zub::local_vault {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kFlashContainerSize = 1073741824;
inline constexpr std::uint64_t kFlashFreeSpaceNeeded = 1207959552;  // 1 GiB + 128 MiB

struct FlashVaultPaths {
  fs::path folder;     // {portable root}/vaults/default
  fs::path meta;       // vault.meta.json
  fs::path container;  // vault.container
};

struct FlashVaultSession {
  std::string vault_id;
  fs::path container;
  secure_mem::LockedSecret32 key;
};

// The portable root is the data folder's parent (the executable's folder in portable mode).
FlashVaultPaths flash_vault_paths();
// Portable strict mode and the metadata file exists.
bool flash_vault_exists();

Result<SecretBytes> flash_vault_kdf(ByteView seed_text, ByteView salt);
Result<WrappedMaster> flash_vault_wrap_master(ByteView seed_key, ByteView master_key);
Result<SecretBytes> flash_vault_unwrap_master(ByteView seed_key, const WrappedMaster& wrapped);
// Creates the container (refusing an existing one) and sets its length to 1 GiB.
Status flash_vault_create_container(const fs::path& container);
// "fv-" and the base58 of 16 random bytes.
Result<std::string> flash_vault_new_id();

// Checks the metadata (schema, kind, size, KDF parameters) and that the container exists; the
// seed is not asked for yet.
Result<FlashVaultMeta> flash_vault_check_meta(const FlashVaultPaths& paths);
// Opens with the typed seed: "wrong seed or corrupted vault" when the wrap does not open.
Result<FlashVaultSession> flash_vault_open_with_seed(const FlashVaultPaths& paths,
                                                     const FlashVaultMeta& meta,
                                                     std::string_view typed_seed);
// Writes the container and the metadata for a new flash vault protected by `seed_text`.
Status flash_vault_create(const FlashVaultPaths& paths, std::string_view seed_text);

}  // namespace zub::local_vault
