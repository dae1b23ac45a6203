/*
 * Recomputes the wallet's keys and addresses from stored entropy and compares each stage with the
 * vectors. The stages build on one another, from entropy to root, from root to seeds, and on to
 * public keys and the address, so the first check that fails points to the stage that went wrong.
 * The address tests also fix the order of the two keys and the exact form of an address.
 */
#include "wallet/zub_keys.hpp"

#include <gtest/gtest.h>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "crypto/ed25519.hpp"
#include "vectors.hpp"

namespace zub::wallet {
namespace {

using test::wallet_vectors;

// Expects valid hex: the result is unwrapped without a check.
Bytes unhex(const nlohmann::json& v) { return *codec::hex_decode(v.get<std::string>()); }
using test::hex_of;

TEST(ZubKeys, DerivationChainMatchesTheVectors) {
  for (const auto& v : wallet_vectors()["wallets"]) {
    const Bytes entropy = unhex(v["entropy"]);
    const SecretBytes root = derive_zub_root(entropy);
    EXPECT_EQ(hex_of(root), v["root"].get<std::string>());
    EXPECT_EQ(hex_of(derive_zub_ed25519_seed(root)), v["ed25519_seed"].get<std::string>());
    EXPECT_EQ(hex_of(derive_zub_mldsa_seed(root)), v["mldsa_seed"].get<std::string>());
    // The locked variants must produce the same bytes as the plain ones.
    EXPECT_EQ(codec::hex_encode(derive_zub_root_locked(entropy).view()), v["root"].get<std::string>());
    EXPECT_EQ(codec::hex_encode(derive_zub_mldsa_seed_locked(root).view()), v["mldsa_seed"].get<std::string>());

    auto keys = zub_derive_public_keys(entropy);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->ed25519_pubkey_b58, v["ed25519_pubkey_b58"].get<std::string>());
    EXPECT_EQ(keys->dilithium_pubkey_hex, v["dilithium_pubkey_hex"].get<std::string>());
    EXPECT_EQ(keys->kyber_pubkey_hex, v["kyber_pubkey_hex"].get<std::string>());
    // The vectors hold a second Kyber key for the same wallet, which the derivation must not
    // produce.
    EXPECT_NE(keys->kyber_pubkey_hex, v["kyber_pubkey_hex_from_entropy"].get<std::string>());
    EXPECT_EQ(keys->zub_address, v["zub_address"].get<std::string>());
    // 44 characters are the four of "zub1" and 40 hex digits.
    EXPECT_EQ(keys->zub_address.size(), 44u);
    EXPECT_TRUE(is_zub_wallet_address(keys->zub_address));
    // In hex, the 1952 bytes of an ML-DSA-65 key take 3904 digits and the 1184 bytes of the Kyber
    // key 2368.
    EXPECT_EQ(keys->dilithium_pubkey_hex.size(), 3904u);
    EXPECT_EQ(keys->kyber_pubkey_hex.size(), 2368u);
  }
}

TEST(ZubKeys, AddressFormsAndInputOrder) {
  for (const auto& v : wallet_vectors()["wallets"]) {
    const Bytes ed = unhex(v["ed25519_public_key"]);
    const Bytes mldsa = unhex(v["dilithium_pubkey_hex"]);
    const std::string wallet = zub_wallet_address(ed, mldsa);
    const std::string identity = zub_pq_address(ed, mldsa);
    EXPECT_EQ(wallet, v["zub_address"].get<std::string>());
    EXPECT_EQ(identity, v["zub_pq_address"].get<std::string>());
    EXPECT_EQ(identity.size(), 45u);
    // Both address forms carry the same 40 digits; only the prefix differs, with 4 characters
    // against 5.
    EXPECT_EQ(wallet.substr(4), identity.substr(5));
    // The Ed25519 key goes first. Swapped keys give another well-defined address, so a mix-up
    // would not show up as an error.
    EXPECT_EQ(zub_wallet_address(mldsa, ed), v["zub_address_keys_swapped"].get<std::string>());
    EXPECT_NE(zub_wallet_address(mldsa, ed), wallet);
  }
}

TEST(ZubKeys, OneBitOfEntropyChangesEverything) {
  const auto& a = wallet_vectors()["wallets"][0];
  const auto& b = wallet_vectors()["wallets"][1];  // the same entropy with its last bit set
  for (const char* name : {"root", "ed25519_pubkey_b58", "dilithium_pubkey_hex", "kyber_pubkey_hex",
                           "zub_address"})
    EXPECT_NE(a[name], b[name]) << name;
}

TEST(ZubKeys, AddressRecognition) {
  EXPECT_TRUE(is_zub_wallet_address("zub1" + std::string(40, 'a')));
  EXPECT_FALSE(is_zub_wallet_address("zub1" + std::string(40, 'A')));
  EXPECT_FALSE(is_zub_wallet_address("zub1" + std::string(39, 'a')));
  EXPECT_FALSE(is_zub_wallet_address("zubi1" + std::string(40, 'a')));
  // The length is right here, but "g" is not a hex digit.
  EXPECT_FALSE(is_zub_wallet_address("zub1" + std::string(39, 'a') + "g"));
}

}  // namespace
}  // namespace zub::wallet
