/*
 * Turns a phrase into a wallet record or a signing key, refusing a recovery key before anything
 * else is tried. hd_derive_addresses builds the record through hd_wallet_from_phrase and then
 * saves it, so a caller receives it only once the save has succeeded.
 */
#include "evm_wallet/hd_derive.hpp"

#include "seeds/chain_addresses.hpp"
#include "wallet/recovery_key.hpp"

namespace zub::evm_wallet {

Result<HdWallet> hd_wallet_from_phrase(std::string_view phrase) {
  ZUB_TRY(wallet::refuse_recovery_key_as_phrase(phrase));
  SecretBytes normalised = ZUB_TRY(seeds::checked_phrase(phrase));
  seeds::ChainAddresses a = ZUB_TRY(seeds::chain_addresses_from_phrase(normalised.text()));
  HdWallet record;
  record.seed_phrase = std::move(normalised);
  record.eth_address = a.eth;
  // Both chains use one address: it is copied for ETH first and moved here second, because the
  // reverse order would copy from a moved-from string.
  record.bnb_address = std::move(a.eth);
  record.trx_address = std::move(a.trx);
  record.sol_address = std::move(a.sol);
  record.ton_address = std::move(a.ton);
  record.btc_address = std::move(a.btc);
  record.created_at = wallet::utc_date_today();
  return record;
}

Result<HdWallet> hd_derive_addresses(std::string_view phrase, ByteView password,
                                     const BipWalletSaveOptions& save) {
  HdWallet record = ZUB_TRY(hd_wallet_from_phrase(phrase));
  ZUB_TRY(bip_wallet_save(record, password, save));
  return record;
}

Result<SecretBytes> evm_private_key_from_phrase(std::string_view phrase) {
  ZUB_TRY(wallet::refuse_recovery_key_as_phrase(phrase));
  return seeds::evm_private_key_from_checked_phrase(phrase);
}

}  // namespace zub::evm_wallet
