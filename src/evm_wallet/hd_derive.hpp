#pragma once
// The Multi Wallet BIP made from a phrase: checks, derivation of the six addresses, and the
// save under the wallet password; and the EVM signing key of a stored phrase.

#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "evm_wallet/bip_wallet.hpp"

namespace zub::evm_wallet {

// Refuses a recovery key ("✗ ошибка seed"), parses the phrase, refuses a weak one, derives the
// addresses, and saves a record dated today without a device binding. Nothing is written when
// a step before the save fails. `save` chooses whether an existing file is copied aside first
// (a different phrase: yes; a password change of the stored phrase: no).
Result<HdWallet> hd_derive_addresses(std::string_view phrase, ByteView password,
                                     const BipWalletSaveOptions& save = {});
// The derivation without the save (the record dated today, no binding).
Result<HdWallet> hd_wallet_from_phrase(std::string_view phrase);
// The secp256k1 key of m/44'/60'/0'/0/0, with the checks above. The caller wipes it.
Result<SecretBytes> evm_private_key_from_phrase(std::string_view phrase);

}  // namespace zub::evm_wallet
