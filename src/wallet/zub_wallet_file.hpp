#pragma once
// The ZUB Wallet file, "wallet/zub_wallet.enc" in the data folder: the ZubPqWalletFile record
// (the wallet entropy, its public keys and address, an optional device binding) as compact JSON,
// sealed under the wallet password (wallet_file_format.hpp). Every save rewrites the file whole
// through the owner-only atomic writer.

#include <filesystem>
#include <optional>
#include <string>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/record.hpp"

namespace zub::wallet {

struct WalletDeviceBinding {
  bool enabled = false;
  std::string device_hash;  // 64 lower-case hex digits
  std::string label;        // device_label() of the bound device
  std::string created_at;   // UTC date "%Y-%m-%d"
};

// Decrypted records are wiped when released.
struct ZubPqWalletFile {
  SecretBytes entropy_hex;  // the only secret: 64 lower-case hex digits
  std::string zub_address;
  std::string created_at;
  std::string ed25519_pubkey_b58;
  std::string dilithium_pubkey_hex;
  std::string kyber_pubkey_hex;
  std::optional<WalletDeviceBinding> device_binding;

  ZubPqWalletFile() = default;
  ZubPqWalletFile(ZubPqWalletFile&&) = default;
  ZubPqWalletFile& operator=(ZubPqWalletFile&&) = default;
  ZubPqWalletFile(const ZubPqWalletFile&) = delete;
  ZubPqWalletFile& operator=(const ZubPqWalletFile&) = delete;
  ~ZubPqWalletFile();
};

// Overwrites every text of the record (and of its binding) and drops the binding.
void zub_pq_wallet_file_wipe(ZubPqWalletFile& record);
void device_binding_wipe(WalletDeviceBinding& binding);

// What creation and opening hand out: never the entropy.
struct ZubWalletPublic {
  std::string zub_address;
  std::string created_at;
  std::string ed25519_pubkey_b58;
  std::string dilithium_pubkey_hex;
  std::string kyber_pubkey_hex;
  std::optional<WalletDeviceBinding> device_binding;
};
ZubWalletPublic zub_wallet_public_view(const ZubPqWalletFile& record);

// The file's path ("wallet" in the data folder). Makes no folder: the owner-only writer makes it
// with the first file written into it.
std::filesystem::path zub_wallet_path();
// True when the file's metadata can be read; never fails.
bool zub_wallet_exists();

// Seals and writes the record (new salt and nonce every time).
Status zub_wallet_save(const ZubPqWalletFile& record, ByteView password);
// Reads and opens the file. No binding check. Errors: "read ZUB wallet file: {}", "bad format",
// hex errors, "kdf: {}", "wrong password", the record reader's errors.
Result<ZubPqWalletFile> zub_wallet_decrypt(ByteView password);
// Decrypt, binding check, public view.
Result<ZubWalletPublic> zub_wallet_open(ByteView password);

struct ZubWalletCreateOptions {
  // A different wallet may replace the current file only after the old file was copied beside
  // it ("zub_wallet.enc.bak-YYYYmmdd-HHMMSS", owner-only), so a funded wallet whose key was not
  // written down is never lost. A password change (same entropy) needs no copy.
  bool backup_existing = true;
  // Receives the backup's path when one was made.
  std::optional<std::filesystem::path>* backup_made = nullptr;
};

// A new record from a "zubwlt" recovery key (today's date, no binding), saved under `password`,
// replacing any existing file. Errors: "✗ ошибка seed", key derivation errors,
// "back up existing ZUB wallet file: {}", the save's errors.
Result<ZubWalletPublic> zub_wallet_create(std::string_view recovery_key, ByteView password,
                                          const ZubWalletCreateOptions& options = {});

// The entropy of `entropy_hex` (trimmed): the hex decoder's error, or "bad ZUB wallet entropy"
// for anything but 32 bytes.
Result<SecretBytes> zub_wallet_check_entropy(std::string_view text);

// Decrypt, binding check, the entropy as a "zubwlt" recovery key.
Result<SecretBytes> zub_wallet_recovery_key(ByteView password);

// UTC date of today, "%Y-%m-%d".
std::string utc_date_today();

}  // namespace zub::wallet

template <>
struct zub::json::Record<zub::wallet::WalletDeviceBinding> {
  using T = zub::wallet::WalletDeviceBinding;
  static constexpr std::string_view name = "WalletDeviceBinding";
  static constexpr auto members =
      std::make_tuple(field("enabled", &T::enabled), field("device_hash", &T::device_hash),
                      field("label", &T::label), field("created_at", &T::created_at));
};

template <>
struct zub::json::Record<zub::wallet::ZubPqWalletFile> {
  using T = zub::wallet::ZubPqWalletFile;
  static constexpr std::string_view name = "ZubPqWalletFile";
  static constexpr auto members = std::make_tuple(
      field("entropy_hex", &T::entropy_hex), field("zub_address", &T::zub_address),
      field("created_at", &T::created_at), field("ed25519_pubkey_b58", &T::ed25519_pubkey_b58),
      field("dilithium_pubkey_hex", &T::dilithium_pubkey_hex),
      field("kyber_pubkey_hex", &T::kyber_pubkey_hex),
      field("device_binding", &T::device_binding));
};
