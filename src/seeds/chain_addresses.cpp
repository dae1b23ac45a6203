/*
 * Checks a recovery phrase, then derives one key per chain from its BIP-39 seed and turns each
 * into an address. checked_phrase has to run before chain_addresses_from_phrase, which takes its
 * text as already normalised and repeats none of the checks; evm_private_key_from_checked_phrase
 * runs them itself. The first failing step ends the work, so a partly filled set of addresses is
 * not returned.
 */
#include "seeds/chain_addresses.hpp"

#include "crypto/ed25519.hpp"
#include "seeds/addresses.hpp"
#include "seeds/bip39.hpp"
#include "seeds/hd.hpp"

namespace zub::seeds {

Result<SecretBytes> checked_phrase(std::string_view text) {
  SecretBytes phrase = ZUB_TRY(parse_bip39_phrase(text));
  // The entropy itself is not used: decoding it only decides whether the phrase is refused.
  if (auto parsed = bip39_entropy_from_phrase(phrase.text()); !parsed)
    return fail("invalid phrase: {}", parsed.error().render());
  ZUB_TRY(seed_weak_check(phrase.text()));
  return phrase;
}

Result<ChainAddresses> chain_addresses_from_phrase(std::string_view normalised_phrase) {
  SecretBytes seed = ZUB_TRY(bip39_seed(normalised_phrase));
  ChainAddresses out;

  SecretBytes eth_key = ZUB_TRY(bip32_derive_private(seed, kEthPath));
  out.eth = ZUB_TRY(eth_address_from_key(eth_key));
  eth_key.wipe();

  SecretBytes trx_key = ZUB_TRY(bip32_derive_private(seed, kTrxPath));
  out.trx = ZUB_TRY(trx_address_from_key(trx_key));
  trx_key.wipe();

  auto btc_path = parse_derivation_path(kBtcPathText);
  if (!btc_path) return fail("btc path error: {}", btc_path.error().render());
  // Deriving with an empty path gives the master key alone, so that its failure gets its own
  // message; the key is dropped.
  if (auto master = bip32_derive_private(seed, {}); !master)
    return fail("btc master key error: {}", master.error().render());
  auto btc_key = bip32_derive_private(seed, *btc_path);
  if (!btc_key) return fail("btc derive error: {}", btc_key.error().render());
  out.btc = ZUB_TRY(btc_address_from_key(*btc_key));
  btc_key->wipe();

  SecretBytes sol_key = slip10_ed25519_derive(seed, kSolPath);
  out.sol = ZUB_TRY(sol_address_from_key(sol_key));
  sol_key.wipe();

  SecretBytes ton_key = slip10_ed25519_derive(seed, kTonPath);
  auto ton_pair = ZUB_TRY(crypto::ed25519_keypair_from_seed(ton_key));
  ton_key.wipe();
  out.ton = ton_address_from_pubkey(ton_pair.public_key);
  return out;
}

Result<SecretBytes> evm_private_key_from_checked_phrase(std::string_view text) {
  SecretBytes phrase = ZUB_TRY(checked_phrase(text));
  SecretBytes seed = ZUB_TRY(bip39_seed(phrase.text()));
  // Same path as the eth address above, so this key signs for that address.
  return bip32_derive_private(seed, kEthPath);
}

}  // namespace zub::seeds
