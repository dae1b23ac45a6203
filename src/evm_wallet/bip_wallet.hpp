#pragma once
// The Multi Wallet BIP file, "wallet/bip_wallet.enc" in the data folder: the HdWallet record
// (the 24-word phrase, the six chain addresses, the date, an optional device binding) as
// compact JSON sealed under the wallet password, in the same encrypted form as the ZUB Wallet's
// file. A ZUB Wallet record put in this file is refused.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/record.hpp"
#include "wallet/device_binding.hpp"
#include "wallet/zub_wallet_file.hpp"

namespace zub::evm_wallet {

inline constexpr std::string_view kBipBindingDomain = "zub-bip-device-binding-v1";
inline constexpr wallet::Text kBipBoundElsewhere{"✗ Multi Wallet BIP is bound to another device",
                                                "✗ Multi Wallet BIP привязан к другому устройству"};

// Decrypted records are wiped when released.
struct HdWallet {
  SecretBytes seed_phrase;  // the normalised 24-word phrase: the only secret
  std::string eth_address;
  std::string bnb_address;
  std::string trx_address;
  std::string sol_address;
  std::string ton_address;
  std::string btc_address;
  std::string created_at;
  std::optional<wallet::WalletDeviceBinding> device_binding;

  HdWallet() = default;
  HdWallet(HdWallet&&) = default;
  HdWallet& operator=(HdWallet&&) = default;
  HdWallet(const HdWallet&) = delete;
  HdWallet& operator=(const HdWallet&) = delete;
  ~HdWallet();
};
void hd_wallet_wipe(HdWallet& record);

std::filesystem::path bip_wallet_path();
bool bip_wallet_exists();

struct BipWalletSaveOptions {
  // A record with another phrase replaces the current file only after the old file was copied
  // beside it ("bip_wallet.enc.bak-YYYYmmdd-HHMMSS", owner-only): a funded wallet whose phrase
  // was not written down is never lost. Re-keying the phrase just opened (password change,
  // binding) needs no copy and passes false.
  bool backup_existing = true;
  std::optional<std::filesystem::path>* backup_made = nullptr;
};

// Errors: "system CSPRNG unavailable: {}", "kdf: {}", "encrypt: {}",
// "back up existing BIP wallet file: {}", the writer's errors.
Status bip_wallet_save(const HdWallet& record, ByteView password,
                       const BipWalletSaveOptions& options = {});
// No binding check. Errors: "read BIP wallet file: {}", "bad format", hex errors, "kdf: {}",
// "wrong password", "BIP_WALLET_CONTAINS_ZUB_FIELDS: recreate wallet", the reader's errors.
Result<HdWallet> bip_wallet_load(ByteView password);
// Load and the binding check ("✗ Multi Wallet BIP привязан к другому устройству").
Result<HdWallet> bip_wallet_open(ByteView password);
std::string bip_wallet_device_binding(std::string_view seed_phrase);
Status bip_wallet_bind(ByteView password);
Status bip_wallet_unbind(ByteView password);
Result<std::optional<wallet::ZubWalletBindingStatus>> bip_wallet_binding_status(ByteView password);
Error err_read_bip_wallet_file(const Error& cause);

}  // namespace zub::evm_wallet

template <>
struct zub::json::Record<zub::evm_wallet::HdWallet> {
  using T = zub::evm_wallet::HdWallet;
  static constexpr std::string_view name = "HdWallet";
  static constexpr auto members =
      std::make_tuple(field("seed_phrase", &T::seed_phrase), field("eth_address", &T::eth_address),
                      field("bnb_address", &T::bnb_address), field("trx_address", &T::trx_address),
                      field("sol_address", &T::sol_address), field("ton_address", &T::ton_address),
                      field("btc_address", &T::btc_address), field("created_at", &T::created_at),
                      field("device_binding", &T::device_binding).or_default());
};
