/*
 * Keeps an HD wallet record in one password-sealed file and can tie it to a device. Saving turns
 * the record into compact JSON, seals it and writes it atomically; loading goes the opposite way.
 * Binding, unbinding and status start from bip_wallet_load, which does not compare devices, while
 * bip_wallet_open adds that check. The stored device hash is never trusted by itself but compared
 * with one recomputed from the seed phrase and the current device.
 */
#include "evm_wallet/bip_wallet.hpp"

#include <algorithm>
#include <array>

#include "core/time_format.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "secure_fs/backup.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "wallet/device.hpp"
#include "wallet/secret_text.hpp"
#include "wallet/wallet_file_format.hpp"

namespace zub::evm_wallet {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileName = "bip_wallet.enc";
// A single one of these member names makes bip_wallet_load refuse the record.
constexpr std::array<std::string_view, 5> kZubFields = {"zub_address", "dilithium_pubkey_hex",
                                                        "dilithium_secret_hex", "kyber_pubkey_hex",
                                                        "kyber_secret_hex"};

bool same_text(std::string_view a, std::string_view b) {
  return equal_constant_time(as_bytes(a), as_bytes(b));
}

}  // namespace

// Ties wiping to lifetime, so records held by the functions below are also cleared on their early
// error returns.
HdWallet::~HdWallet() { hd_wallet_wipe(*this); }

void hd_wallet_wipe(HdWallet& record) {
  record.seed_phrase.wipe();
  for (std::string* s :
       {&record.eth_address, &record.bnb_address, &record.trx_address, &record.sol_address,
        &record.ton_address, &record.btc_address, &record.created_at})
    wallet::wipe_string(*s);
  // Wiped before the reset, which only destroys the strings and does not overwrite their contents.
  if (record.device_binding) wallet::device_binding_wipe(*record.device_binding);
  record.device_binding.reset();
}

Error err_read_bip_wallet_file(const Error& cause) { return cause.context("read BIP wallet file"); }

fs::path bip_wallet_path() {
  // The folder is made by the first write into it (owner-only): a look makes none.
  return secure_fs::data_dir() / "wallet" / kFileName;
}

bool bip_wallet_exists() { return platform::lstat_path(bip_wallet_path()).has_value(); }

Status bip_wallet_save(const HdWallet& record, ByteView password,
                       const BipWalletSaveOptions& options) {
  const SecretBytes plaintext = json::write_secret(record, json::Style::compact);
  // Sealing comes before any change on disk, so a failure here leaves the existing wallet and its
  // backups as they were.
  const std::string text = ZUB_TRY(wallet::wallet_file_seal(plaintext, password));
  const fs::path path = bip_wallet_path();
  if (options.backup_existing) {
    // A failed backup stops the save before the old file is replaced.
    auto backup = secure_fs::backup_beside(path, wallet::kWalletFileCap);
    if (!backup) return fail_with(std::move(backup).error(), "back up existing BIP wallet file");
    // Handed over before the write, so the caller learns of the backup even if the write then
    // fails.
    if (options.backup_made) *options.backup_made = std::move(*backup);
  }
  return secure_fs::write_atomic_owner_only(path, as_bytes(text));
}

// Succeeds for a record bound to another device too; bip_wallet_open is the variant that refuses
// it.
Result<HdWallet> bip_wallet_load(ByteView password) {
  auto text = secure_fs::read_text_capped(bip_wallet_path(), wallet::kWalletFileCap);
  if (!text) return std::unexpected(err_read_bip_wallet_file(text.error()));
  SecretBytes plaintext = ZUB_TRY(wallet::wallet_file_open(*text, password));
  // The key names only, values unread: a ZUB Wallet record here must not be taken for an empty
  // HD wallet (its own reader would ignore the unknown members).
  if (auto keys = json::object_keys(plaintext.text())) {
    for (const auto& k : *keys)
      if (std::find(kZubFields.begin(), kZubFields.end(), k) != kZubFields.end())
        return fail("BIP_WALLET_CONTAINS_ZUB_FIELDS: recreate wallet");
  }
  return json::read<HdWallet>(plaintext.view());
}

// The same phrase on the same device must give the same hash every time, since all later checks
// recompute it. A change in either one breaks the match.
std::string bip_wallet_device_binding(std::string_view seed_phrase) {
  return wallet::device_binding_hash(kBipBindingDomain, as_bytes(seed_phrase),
                                     wallet::device_fingerprint_material());
}

Result<HdWallet> bip_wallet_open(ByteView password) {
  HdWallet record = ZUB_TRY(bip_wallet_load(password));
  // A record without a binding, or with one that is not enabled, opens on any device.
  if (record.device_binding && record.device_binding->enabled &&
      !same_text(bip_wallet_device_binding(record.seed_phrase.text()),
                 record.device_binding->device_hash))
    return fail("{}", kBipBoundElsewhere.now());
  return record;
}

Status bip_wallet_bind(ByteView password) {
  HdWallet record = ZUB_TRY(bip_wallet_load(password));
  wallet::WalletDeviceBinding binding;
  binding.enabled = true;
  binding.device_hash = bip_wallet_device_binding(record.seed_phrase.text());
  binding.label = wallet::device_label();
  binding.created_at = wallet::utc_date_today();
  // The old binding is wiped first, as the assignment below would drop its strings without
  // clearing them.
  if (record.device_binding) wallet::device_binding_wipe(*record.device_binding);
  record.device_binding = std::move(binding);
  return bip_wallet_save(record, password, {.backup_existing = false});
}

// An enabled binding can be removed only where its hash matches. A disabled one can be removed
// anywhere, and a record without one is simply saved again.
Status bip_wallet_unbind(ByteView password) {
  HdWallet record = ZUB_TRY(bip_wallet_load(password));
  if (record.device_binding && record.device_binding->enabled &&
      !same_text(bip_wallet_device_binding(record.seed_phrase.text()),
                 record.device_binding->device_hash))
    return fail("{}", wallet::kUnbindElsewhere.now());
  if (record.device_binding) wallet::device_binding_wipe(*record.device_binding);
  record.device_binding.reset();
  return bip_wallet_save(record, password, {.backup_existing = false});
}

// An error means the wallet could not be loaded, while an empty optional means it loaded but has
// no binding.
Result<std::optional<wallet::ZubWalletBindingStatus>> bip_wallet_binding_status(ByteView password) {
  const HdWallet record = ZUB_TRY(bip_wallet_load(password));
  if (!record.device_binding) return std::optional<wallet::ZubWalletBindingStatus>();
  const auto& b = *record.device_binding;
  wallet::ZubWalletBindingStatus status{b.device_hash, b.label, b.created_at, b.enabled, false};
  // For a disabled binding no comparison is made and this_device stays false, so false alone does
  // not show that the wallet belongs to another device.
  if (b.enabled)
    status.this_device =
        same_text(bip_wallet_device_binding(record.seed_phrase.text()), b.device_hash);
  return std::optional<wallet::ZubWalletBindingStatus>(std::move(status));
}

}  // namespace zub::evm_wallet
