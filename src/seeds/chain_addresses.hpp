#pragma once
// The six addresses of one 24-word phrase (Ethereum and BNB Smart Chain share one key), and the
// EVM signing key of the phrase.

#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::seeds {

struct ChainAddresses {
  std::string eth;  // also the BNB Smart Chain address
  std::string trx;
  std::string btc;
  std::string sol;
  std::string ton;
};

// Addresses of a normalised phrase (parse_bip39_phrase's form) whose weak check has passed.
// Errors: those of the derivations ("bip32 master: {}", "derive_child: {}", an invalid key,
// "btc path error: {}", "btc master key error: {}", "btc derive error: {}",
// "btc address error: {}"). Every intermediate secret is wiped.
Result<ChainAddresses> chain_addresses_from_phrase(std::string_view normalised_phrase);

// The checks every phrase goes through before keys are derived: the Latin check, the parser
// and the weak-phrase refusal. Returns the normalised phrase.
Result<SecretBytes> checked_phrase(std::string_view text);

// The secp256k1 key of m/44'/60'/0'/0/0 of a phrase (checked as above first).
Result<SecretBytes> evm_private_key_from_checked_phrase(std::string_view text);

}  // namespace zub::seeds
