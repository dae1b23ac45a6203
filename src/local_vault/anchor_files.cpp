/*
 * Keeps anchors on disk and signs the updates that follow them. A stored anchor goes both to a
 * file beside its container and into one cache shared by the vaults, and loading asks the cache
 * first. Its epoch is the starting point of the next pending update, which is signed with keys
 * derived from the vault's seed and written beside the container. The online sync uses the same
 * signing routine but passes its own epochs, taken from the node.
 */
#include "local_vault/anchor_files.hpp"

#include "codec/base58.hpp"
#include "core/time_format.hpp"
#include "crypto/ed25519.hpp"
#include "local_vault/digests.hpp"
#include "local_vault/seal.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/set_aside.hpp"

namespace zub::local_vault {

namespace anchor_files_detail {

// 1 MiB, applied to the cache as well as to the single-record files; a cache grown past it counts
// as unreadable and is set aside at the next store.
constexpr std::uint64_t kAnchorFileCap = 1048576;

// A missing, oversized or malformed file gives the same empty result, so a caller that must tell
// absent from damaged has to look at the path itself, as anchor_store does. Signatures are not
// checked here.
template <class T>
std::optional<T> load_record(const fs::path& path) {
  auto bytes = secure_fs::read_file_capped(path, kAnchorFileCap);
  if (!bytes) return std::nullopt;
  auto record = json::read<T>(*bytes);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// Stays at UINT64_MAX instead of wrapping to 0, which vault_verify_pending_anchor rejects; 4 gives
// 5.
std::uint64_t following_epoch(std::uint64_t previous) {
  return previous == UINT64_MAX ? previous : previous + 1;
}

// Takes identity and header hash from the `seal` argument but seed and salt from the session. That
// lets a caller sign for a header that is not yet in the session, as pending_anchor_text does with
// the next one.
Result<VaultAnchorUpdate> sign_update(const VaultSession& session, const VaultSelfSeal& seal,
                                      std::string_view vault_sha256, std::uint64_t epoch,
                                      std::uint64_t previous_epoch) {
  VaultAnchorUpdate update;
  update.vault_id = seal.vault_id;
  update.vault_pubkey = seal.vault_pubkey;
  update.header_hash = seal.header_hash;
  update.vault_sha256 = std::string(vault_sha256);
  update.epoch = epoch;
  update.previous_epoch = previous_epoch;
  update.sig_alg_id = std::string(kSigAlgId);
  update.sig_alg_version = 1;
  const SecretBytes seed = ZUB_TRY(vault_legacy_seed(session));
  const crypto::Ed25519KeyPair ed =
      ZUB_TRY(vault_self_seal_ed25519_key(seed.text(), session.header.salt));
  // The text is built from the update, so its identity, hashes and epoch must be set by now. Both
  // signatures cover these same bytes, and a checker has to rebuild them exactly.
  const std::string text = anchor_update_signing_text(seal.chain_id, update, previous_epoch);
  const auto signature = ZUB_TRY(crypto::ed25519_sign(ed.secret_key, as_bytes(text)));
  update.vault_signature_b58 = codec::base58_encode(signature);
  auto [ml_pub, ml_sig] =
      ZUB_TRY(vault_self_seal_mldsa_sign(seed.text(), session.header.salt, as_bytes(text)));
  update.vault_dilithium_pubkey_hex = std::move(ml_pub);
  update.vault_dilithium_signature_hex = std::move(ml_sig);
  return update;
}

}  // namespace anchor_files_detail

fs::path vault_anchor_file_path(const fs::path& container) { return vault_companion_path(container, "bin.anchor.json"); }

fs::path vault_pending_anchor_path(const fs::path& container) { return vault_companion_path(container, "bin.anchor.pending.json"); }

fs::path vault_anchor_cache_path() { return vault_state_dir() / "vault_anchor_cache.json"; }

VaultAnchorCache anchor_cache_load() {
  auto cache = anchor_files_detail::load_record<VaultAnchorCache>(vault_anchor_cache_path());
  return cache ? std::move(*cache) : VaultAnchorCache{};
}

// The fallback file is not filtered by id, so callers compare the result with their seal before
// they rely on its epoch.
std::optional<VaultAnchorRecord> anchor_file_load(const fs::path& container,
                                                  std::string_view vault_id) {
  VaultAnchorCache cache = anchor_cache_load();
  if (auto it = cache.find(std::string(vault_id)); it != cache.end()) return std::move(it->second);
  return anchor_files_detail::load_record<VaultAnchorRecord>(vault_anchor_file_path(container));
}

std::optional<PendingVaultAnchor> pending_anchor_load(const fs::path& container) {
  return anchor_files_detail::load_record<PendingVaultAnchor>(vault_pending_anchor_path(container));
}

// The anchor file is replaced before the cache is touched; an error from the cache part therefore
// leaves the new anchor beside the container and still reports failure.
Status anchor_store(const fs::path& container, const VaultAnchorRecord& anchor) {
  ZUB_TRY(secure_fs::write_atomic_owner_only(vault_anchor_file_path(container),
                                             as_bytes(json::write_pretty(anchor))));
  const fs::path cache_path = vault_anchor_cache_path();
  VaultAnchorCache cache;
  // Tells a cache that does not exist yet from one that cannot be read, which load_record reports
  // alike. Without the test, a first store would try to set aside a file that is not there.
  if (platform::lstat_path(cache_path)) {
    auto loaded = anchor_files_detail::load_record<VaultAnchorCache>(cache_path);
    if (loaded) {
      cache = std::move(*loaded);
    } else {
      // A failure here returns before the write below, so the unreadable cache is not overwritten.
      ZUB_TRY(secure_fs::set_aside_unreadable(cache_path));
    }
  }
  // The whole map is written back, so entries of other vaults survive and an older anchor of this
  // vault is replaced.
  cache[anchor.vault_id] = anchor;
  return secure_fs::write_atomic_owner_only(cache_path, as_bytes(json::write_pretty(cache)));
}

Result<VaultAnchorUpdate> vault_sign_anchor_update(const VaultSession& session,
                                                   std::string_view vault_sha256,
                                                   std::uint64_t epoch,
                                                   std::uint64_t previous_epoch) {
  if (!session.header.self_seal) return fail("vault self signature is missing");
  return anchor_files_detail::sign_update(session, *session.header.self_seal, vault_sha256, epoch,
                                          previous_epoch);
}

Result<PendingVaultAnchor> pending_anchor_sign(const VaultSession& session,
                                               const VaultSelfSeal& seal,
                                               std::string_view vault_sha256) {
  // Without a stored anchor the update goes from epoch 0 to 1; a stored epoch of 4 gives epoch 5
  // after 4. An earlier pending anchor is not consulted, so two offline changes in a row both
  // produce epoch 5 and the later file replaces the earlier.
  std::uint64_t previous = 0;
  if (auto stored = anchor_file_load(session.path, seal.vault_id)) {
    if (stored->vault_id != seal.vault_id)
      return fail("vault anchor id does not match vault self signature");
    if (stored->vault_pubkey != seal.vault_pubkey)
      return fail("vault anchor pubkey does not match vault self signature");
    previous = stored->epoch;
  }
  const std::uint64_t epoch = anchor_files_detail::following_epoch(previous);
  const VaultAnchorUpdate u =
      ZUB_TRY(anchor_files_detail::sign_update(session, seal, vault_sha256, epoch, previous));
  PendingVaultAnchor p;
  p.type = "zub_vault_anchor_pending_v1";
  // The update record has no chain id, yet the signed text includes it, so it is kept here for the
  // later signature check.
  p.chain_id = seal.chain_id;
  p.vault_id = u.vault_id;
  p.vault_pubkey = u.vault_pubkey;
  p.header_hash = u.header_hash;
  p.vault_sha256 = u.vault_sha256;
  p.epoch = u.epoch;
  p.previous_epoch = u.previous_epoch;
  p.created_at = rfc3339_utc_seconds(platform::wall_clock_now().secs);
  p.vault_signature_b58 = u.vault_signature_b58;
  p.vault_dilithium_pubkey_hex = u.vault_dilithium_pubkey_hex;
  p.vault_dilithium_signature_hex = u.vault_dilithium_signature_hex;
  p.sig_alg_id = u.sig_alg_id;
  p.sig_alg_version = u.sig_alg_version;
  return p;
}

Result<PendingVaultAnchor> pending_anchor_create(const VaultSession& session) {
  if (!session.header.self_seal) return fail("vault self signature is missing");
  // Hashes the container as it is on disk now, so a change must be written out before this call;
  // pending_anchor_text takes a hash from its caller instead.
  const std::string sha = ZUB_TRY(vault_file_sha256_hex(session.path));
  PendingVaultAnchor p = ZUB_TRY(pending_anchor_sign(session, *session.header.self_seal, sha));
  ZUB_TRY(secure_fs::write_atomic_owner_only(vault_pending_anchor_path(session.path),
                                             as_bytes(json::write_pretty(p))));
  return p;
}

std::string pending_anchor_text(const VaultSession& session, const VaultHeader& next,
                                std::string_view vault_sha256) {
  if (!next.self_seal) return {};
  auto pending = pending_anchor_sign(session, *next.self_seal, vault_sha256);
  return pending ? json::write_pretty(*pending) : std::string();
}

void pending_anchor_remove(const fs::path& container) {
  const fs::path pending = vault_pending_anchor_path(container);
  if (platform::lstat_path(pending)) (void)platform::remove_file(pending);
}

}  // namespace zub::local_vault
