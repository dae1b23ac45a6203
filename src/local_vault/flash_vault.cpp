/*
 * Creates and opens a portable vault whose random 32-byte master key is wrapped under a key
 * derived from a seed text. Creation draws the master and a salt, derives the seed key, wraps the
 * master, makes the container and writes the metadata last. Opening takes the salt and the wrap
 * from that metadata, derives the seed key again from the typed words and unwraps the master into
 * locked memory. Callers run flash_vault_check_meta first, since opening does not repeat its
 * checks.
 */
#include "local_vault/flash_vault.hpp"

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "core/time_format.hpp"
#include "crypto/argon2.hpp"
#include "local_vault/keys.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::local_vault {

namespace flash_vault_detail {

constexpr std::uint64_t kMetaCap = 1048576;

// The length counts decoded bytes, so a 12-byte nonce needs 24 hex digits. `what` names the field
// in both errors.
Result<Bytes> decode_fixed(std::string_view hex, std::size_t length, std::string_view what) {
  auto bytes = codec::hex_decode(hex);
  if (!bytes) return fail("invalid {} hex", what);
  if (bytes->size() != length) return fail("invalid {} length", what);
  return std::move(*bytes);
}

}  // namespace flash_vault_detail

FlashVaultPaths flash_vault_paths() {
  const fs::path data = secure_fs::data_dir();
  // A file system root is its own parent; in that case, or with no parent at all, the data folder
  // itself serves as the root.
  const fs::path root = data.has_parent_path() && data.parent_path() != data ? data.parent_path() : data;
  FlashVaultPaths p;
  p.folder = root / "vaults" / "default";
  p.meta = p.folder / "vault.meta.json";
  p.container = p.folder / "vault.container";
  return p;
}

bool flash_vault_exists() {
  // Looks for the metadata alone; a vault whose container is gone still counts here and is
  // reported by flash_vault_check_meta.
  return secure_fs::portable_strict_mode() && platform::lstat_path(flash_vault_paths().meta);
}

Result<SecretBytes> flash_vault_kdf(ByteView seed_text, ByteView salt) {
  // 65536 KiB, 3 passes, 1 lane, 32 bytes out. flash_vault_create records these costs and
  // flash_vault_check_meta insists on them, so the three places have to change together.
  auto key = crypto::argon2id(seed_text, salt, crypto::Argon2idParams{65536, 3, 1, 32});
  if (!key) return fail("Argon2id failed: {}", key.error().message());
  return key;
}

Result<WrappedMaster> flash_vault_wrap_master(ByteView seed_key, ByteView master_key) {
  Nonce nonce{};
  ZUB_TRY(platform::random_fill(nonce));
  auto sealed = vault_encrypt_blob(seed_key, nonce, master_key);
  if (!sealed) return fail("failed to wrap flash vault master key");
  // The nonce is returned beside the ciphertext because unwrapping needs the same one.
  return WrappedMaster{codec::hex_encode(nonce), codec::hex_encode(*sealed)};
}

Result<SecretBytes> flash_vault_unwrap_master(ByteView seed_key, const WrappedMaster& wrapped) {
  const Bytes nonce = ZUB_TRY(flash_vault_detail::decode_fixed(wrapped.nonce_hex, 12, "wrap nonce"));
  auto ct = codec::hex_decode(wrapped.ciphertext_hex);
  if (!ct) return fail_with(std::move(ct).error(), "invalid wrapped master hex");
  auto master = vault_decrypt_blob(seed_key, nonce, *ct);
  if (!master) return fail("failed to unwrap flash vault master key");
  // flash_vault_open_with_seed takes 32 bytes from this buffer, so a wrap that opens to another
  // length has to stop here.
  if (master->size() != 32) return fail("invalid flash vault master key length");
  return master;
}

Status flash_vault_create_container(const fs::path& container) {
  if (platform::lstat_path(container))
    return fail("flash vault container already exists: {}", secure_fs::quoted_path(container));
  auto file = platform::create_new_owner_only(container);
  if (!file) return fail_with(std::move(file).error(), "create {}", secure_fs::quoted_path(container));
  if (auto sized = file->truncate(kFlashContainerSize); !sized)
    return fail_with(std::move(sized).error(), "set_len {}", secure_fs::quoted_path(container));
  // A container the disk did not confirm is not made: a later create finds its name free.
  if (Status synced = file->sync(); !synced) {
    // Closed before the removal, since some platforms refuse to delete an open file.
    file->close();
    (void)platform::remove_file(container);
    return fail_with(std::move(synced).error(), "flush {}", secure_fs::quoted_path(container));
  }
  file->close();
  (void)secure_fs::restrict_to_owner(container);
  return {};
}

Result<std::string> flash_vault_new_id() {
  std::array<std::uint8_t, 16> raw{};
  ZUB_TRY(platform::random_fill(raw));
  return "fv-" + codec::base58_encode(raw);
}

Result<FlashVaultMeta> flash_vault_check_meta(const FlashVaultPaths& paths) {
  const Bytes bytes = ZUB_TRY(secure_fs::read_file_capped(paths.meta, flash_vault_detail::kMetaCap));
  auto meta = json::read<FlashVaultMeta>(bytes);
  if (!meta) return fail_with(std::move(meta).error(), "invalid {}", secure_fs::quoted_path(paths.meta));
  if (meta->schema != 1 || meta->kind != "zub_flash_vault_meta")
    return fail("unsupported flash vault metadata");
  if (meta->container_size < 1024 || meta->container_size > kFlashContainerSize)
    return fail("invalid flash vault container size");
  // The recorded costs are compared but not passed on: flash_vault_kdf uses its own constants.
  // Other costs would derive another key and look like a wrong seed, so they are refused here with
  // the real reason.
  if (meta->kdf.algorithm != "argon2id" || meta->kdf.memory_kib != 65536 ||
      meta->kdf.time_cost != 3 || meta->kdf.lanes != 1)
    return fail("unsupported flash vault KDF parameters");
  if (!platform::lstat_path(paths.container))
    return fail("flash vault container is missing: {}", secure_fs::quoted_path(paths.container));
  return std::move(*meta);
}

Result<FlashVaultSession> flash_vault_open_with_seed(const FlashVaultPaths& paths,
                                                     const FlashVaultMeta& meta,
                                                     std::string_view typed_seed) {
  const SecretBytes seed = ZUB_TRY(parse_seed_24_words(typed_seed));
  const Bytes salt = ZUB_TRY(flash_vault_detail::decode_fixed(meta.kdf.salt_hex, 16, "salt"));
  const SecretBytes seed_key = ZUB_TRY(flash_vault_kdf(seed.view(), salt));
  auto master = flash_vault_unwrap_master(seed_key.view(), meta.seed_wrapped);
  // A damaged nonce, bad hex and a failed decryption all get this context as well, not just a
  // mistyped seed.
  if (!master) return fail_with(std::move(master).error(), "wrong seed or corrupted vault");
  return FlashVaultSession{meta.vault_id, paths.container,
                           secure_mem::locked_secret32_new(Key32(master->data(), 32))};
}

// `seed_text` goes into the KDF byte for byte, while opening uses what parse_seed_24_words
// returns. The two must be identical, or the typed seed will not open the new vault.
Status flash_vault_create(const FlashVaultPaths& paths, std::string_view seed_text) {
  SecretBytes master(32);
  ZUB_TRY(platform::random_fill(master.span()));
  std::array<std::uint8_t, 16> salt{};
  ZUB_TRY(platform::random_fill(salt));
  const SecretBytes seed_key = ZUB_TRY(flash_vault_kdf(as_bytes(seed_text), salt));
  const WrappedMaster wrapped = ZUB_TRY(flash_vault_wrap_master(seed_key.view(), master.view()));
  // Key derivation and wrapping come before this, so their failure leaves no file behind. The
  // metadata is written last because flash_vault_exists goes by it: a vault is reported only once
  // its container is made.
  ZUB_TRY(flash_vault_create_container(paths.container));
  FlashVaultMeta meta;
  meta.schema = 1;
  meta.kind = "zub_flash_vault_meta";
  meta.vault_id = ZUB_TRY(flash_vault_new_id());
  meta.created_at = rfc3339_utc_seconds(platform::wall_clock_now().secs);
  meta.container_size = kFlashContainerSize;
  meta.kdf = KdfMeta{"argon2id", 65536, 3, 1, codec::hex_encode(salt)};
  meta.seed_wrapped = wrapped;
  return secure_fs::write_atomic_owner_only(paths.meta, as_bytes(json::write_pretty(meta)));
}

}  // namespace zub::local_vault
