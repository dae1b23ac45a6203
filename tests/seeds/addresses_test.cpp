/*
 * Compares the five addresses derived from each phrase in the shared JSON vectors with the stored
 * ones, and reaches the ETH address a second time through its private key. The other tests call
 * lower steps directly: TON encoding from a public key, the phrase checks ahead of key derivation,
 * and the refusal of unusable secp256k1 keys.
 */
#include "seeds/addresses.hpp"

#include <gtest/gtest.h>

#include <string>

#include "codec/hex.hpp"
#include "seeds/bip39.hpp"
#include "seeds/chain_addresses.hpp"
#include "seeds/vectors.hpp"

namespace zub::seeds {
namespace {

using test::multi_wallet_vectors;

TEST(ChainAddresses, MatchTheOracleLibrariesForBothPhrases) {
  for (const auto& w : multi_wallet_vectors()["wallets"]) {
    const auto phrase = w["phrase"].get<std::string>();
    auto a = chain_addresses_from_phrase(phrase);
    ASSERT_TRUE(a) << a.error().render();
    EXPECT_EQ(a->eth, w["eth"].get<std::string>());
    EXPECT_EQ(a->trx, w["trx"].get<std::string>());
    EXPECT_EQ(a->btc, w["btc"].get<std::string>());
    EXPECT_EQ(a->sol, w["sol"].get<std::string>());
    EXPECT_EQ(a->ton, w["ton"].get<std::string>());

    // The text shapes users rely on.
    EXPECT_EQ(a->eth.size(), 42u);
    // Encoding gives lowercase digits, so an address with mixed-case checksum letters would not
    // come back equal.
    EXPECT_EQ(a->eth, codec::hex_encode(*codec::hex_decode(a->eth.substr(2))).insert(0, "0x"));
    EXPECT_EQ(a->trx.size(), 34u);
    EXPECT_EQ(a->trx[0], 'T');
    EXPECT_EQ(a->btc.size(), 42u);
    EXPECT_EQ(a->btc.substr(0, 4), "bc1q");
    EXPECT_EQ(a->ton.size(), 48u);
    EXPECT_EQ(a->ton.substr(0, 2), "UQ");

    auto key = evm_private_key_from_checked_phrase(phrase);
    ASSERT_TRUE(key);
    EXPECT_EQ(codec::hex_encode(*key), w["eth_private_key"].get<std::string>());
    EXPECT_EQ(*eth_address_from_key(*key), a->eth);
  }
}

TEST(ChainAddresses, TonAddressOfTheStandardWallet) {
  const auto& w = multi_wallet_vectors()["wallets"][0];
  const auto pub = *codec::hex_decode(w["ton_public_key"].get<std::string>());
  EXPECT_EQ(ton_address_from_pubkey(pub), w["ton"].get<std::string>());
  // CRC-16/XMODEM check value.
  EXPECT_EQ(crc16_xmodem(as_bytes("123456789")), 0x31C3);
}

TEST(ChainAddresses, PhraseChecksComeBeforeDerivation) {
  // 23 times abandon plus art makes 24 words, so the count passes and the 2 distinct words are
  // refused. The lone word below has even fewer, yet gets the count error: the count is checked
  // first.
  const std::string weak =
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "abandon art";
  EXPECT_EQ(evm_private_key_from_checked_phrase(weak).error().render(),
            "WEAK_SEED: seed phrase has only 2 unique words; generate a fresh 24-word seed");
  EXPECT_EQ(evm_private_key_from_checked_phrase("abandon").error().render(),
            "seed phrase must contain 24 words, got 1");
}

TEST(ChainAddresses, InvalidSecp256k1KeysAreRefused) {
  const Bytes zero(32, 0);
  // The group order n: valid keys run from 1 to n - 1, so zero and n are the nearest values
  // outside.
  const auto order =
      *codec::hex_decode("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
  EXPECT_FALSE(eth_address_from_key(zero));
  EXPECT_FALSE(trx_address_from_key(order));
  // As a number this key would be in range; its length of 31 bytes is what rules it out.
  EXPECT_FALSE(btc_address_from_key(Bytes(31, 1)));
}

}  // namespace
}  // namespace zub::seeds
