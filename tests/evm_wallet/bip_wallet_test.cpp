/*
 * Exercises the encrypted BIP wallet file through its whole life: derive and save, load, bind to a
 * device, and replace with another phrase. Each test works in its own sandboxed data folder, so
 * the file path starts out empty. Records that the normal save would not produce are sealed by a
 * helper with the same password, which carries them past decryption to the field checks. Device
 * identity is steered through the COMPUTERNAME variable.
 */
#include "evm_wallet/bip_wallet.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "evm_wallet/hd_derive.hpp"
#include "support/env.hpp"
#include "wallet/wallet_file_format.hpp"
#include "evm_wallet/sample_keys.hpp"
#include "support/result.hpp"

namespace zub::evm_wallet {
namespace {

using zub::test::error_of;

namespace fs = std::filesystem;
using zub::test::SandboxDataDir;
using zub::test::ScopedEnv;

// Has 24 words but only nine distinct ones, which is still enough to pass the weak-phrase refusal.
constexpr std::string_view kOtherPhrase =
    "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount "
    "doctor acoustic avoid letter advice cage absurd amount doctor acoustic bless";
const Bytes kPassword = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd', '1', '2'};

// Yields an empty string when the file can't be opened, since the stream iterators then compare
// equal at once.
std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Seals any plaintext into the file, as a foreign or damaged record would be.
void seal_into_file(std::string_view plaintext) {
  auto text = wallet::wallet_file_seal(as_bytes(plaintext), kPassword);
  // A fatal assertion here returns from this helper only; the calling test goes on.
  ASSERT_TRUE(text);
  fs::create_directories(bip_wallet_path().parent_path());
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before a load reads it. An earlier record is truncated.
  std::ofstream(bip_wallet_path()) << *text;
}

TEST(BipWalletFile, DeriveSaveLoadAndTheFileForm) {
  SandboxDataDir sandbox;
  EXPECT_FALSE(bip_wallet_exists());
  // A look makes no folder: the first write makes it.
  EXPECT_FALSE(fs::exists(sandbox.data_dir() / "wallet"));

  // A messy typing of the phrase is stored in its normalised form.
  std::string messy(test::kSamplePhrase);
  // Commas in place of spaces and a capital first letter must both be undone by the normalising
  // step.
  std::replace(messy.begin(), messy.end(), ' ', ',');
  messy[0] = 'L';
  auto made = hd_derive_addresses(messy, kPassword);
  ASSERT_TRUE(made) << made.error().render();
  EXPECT_TRUE(bip_wallet_exists());
  EXPECT_EQ(made->seed_phrase.text(), test::kSamplePhrase);
  EXPECT_EQ(made->eth_address, "0x2f826cb22e80a2c40f149ecb92b2fa5ecbf67170");
  EXPECT_EQ(made->bnb_address, made->eth_address);
  EXPECT_FALSE(made->device_binding);
  EXPECT_TRUE(std::regex_match(made->created_at, std::regex(R"(\d{4}-\d{2}-\d{2})")));

  const std::string text = read_all(bip_wallet_path());
  // Three lowercase hex fields split by colons: 16 bytes, 24 bytes, then the rest, which has no
  // fixed length.
  EXPECT_TRUE(std::regex_match(text, std::regex("[0-9a-f]{32}:[0-9a-f]{48}:[0-9a-f]+"))) << text;
  // Masking with perms::all drops the file type and leaves the mode bits, which must be exactly
  // 0600.
  EXPECT_EQ(fs::status(bip_wallet_path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  auto loaded = bip_wallet_load(kPassword);
  ASSERT_TRUE(loaded) << loaded.error().render();
  EXPECT_EQ(loaded->seed_phrase.text(), test::kSamplePhrase);
  // Pointers avoid copying the strings. Only the first element names std::pair, and the rest of
  // the braced list takes its type from it.
  for (auto [a, b] : {std::pair{&loaded->eth_address, &made->eth_address},
                      {&loaded->trx_address, &made->trx_address},
                      {&loaded->sol_address, &made->sol_address},
                      {&loaded->ton_address, &made->ton_address},
                      {&loaded->btc_address, &made->btc_address},
                      {&loaded->created_at, &made->created_at}})
    EXPECT_EQ(*a, *b);
  EXPECT_EQ(error_of(bip_wallet_load(as_bytes(std::string_view("password13")))), "wrong password");
}

TEST(BipWalletFile, RefusalsWriteNothing) {
  SandboxDataDir sandbox;
  const std::string weak =
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "abandon art";
  // 23 times "abandon" plus "art" makes two distinct words.
  EXPECT_EQ(error_of(hd_derive_addresses(weak, kPassword)),
            "WEAK_SEED: seed phrase has only 2 unique words; generate a fresh 24-word seed");
  EXPECT_EQ(error_of(hd_derive_addresses("  ZUBWLT1qqqq", kPassword)), "✗ seed error");
  // Both refusals must come before anything is written, so there is still no file, and the load
  // below fails at reading rather than at decryption.
  EXPECT_FALSE(bip_wallet_exists());
  EXPECT_TRUE(error_of(bip_wallet_load(kPassword)).starts_with("read BIP wallet file: "));
}

TEST(BipWalletFile, ForeignAndIncompleteRecords) {
  SandboxDataDir sandbox;
  // This record also lacks the required fields, yet the ZUB error is expected, so foreign fields
  // are looked for before missing ones are reported.
  seal_into_file(R"({"entropy_hex":"00","zub_address":"zub1","created_at":"2026-01-01"})");
  EXPECT_EQ(error_of(bip_wallet_load(kPassword)),
            "BIP_WALLET_CONTAINS_ZUB_FIELDS: recreate wallet");

  // Kept without braces so that each case can append its own members before closing the object.
  const std::string base =
      R"("seed_phrase":"a","eth_address":"e","bnb_address":"b","trx_address":"t","sol_address":"s",)"
      R"("ton_address":"o","btc_address":"c","created_at":"2026-01-01")";
  // A complete record is still refused when it carries a single ZUB field.
  seal_into_file("{" + base + R"(,"kyber_pubkey_hex":"00"})");
  EXPECT_EQ(error_of(bip_wallet_load(kPassword)),
            "BIP_WALLET_CONTAINS_ZUB_FIELDS: recreate wallet");

  // An unknown member is ignored, and a null device_binding reads the same as an absent one.
  seal_into_file("{" + base + R"(,"other":1,"device_binding":null})");
  auto unbound = bip_wallet_load(kPassword);
  ASSERT_TRUE(unbound) << unbound.error().render();
  EXPECT_FALSE(unbound->device_binding);

  // The record is also accepted as an array, with values in the same order as in the object above
  // and the trailing device_binding left out.
  seal_into_file(R"(["a","e","b","t","s","o","c","2026-01-01"])");
  EXPECT_TRUE(bip_wallet_load(kPassword));

  std::string no_ton = "{" + base + "}";
  // 18 is the length of the removed text, counting its quotes and trailing comma, so the remainder
  // is still valid JSON.
  no_ton.replace(no_ton.find(R"("ton_address":"o",)"), 18, "");
  seal_into_file(no_ton);
  EXPECT_TRUE(error_of(bip_wallet_load(kPassword)).starts_with("missing field `ton_address`"))
      << error_of(bip_wallet_load(kPassword));
}

TEST(BipWalletFile, DeviceBindingFollowsTheMachine) {
  SandboxDataDir sandbox;
  ScopedEnv host("COMPUTERNAME", "first-machine");
  ASSERT_TRUE(hd_derive_addresses(test::kSamplePhrase, kPassword));
  ASSERT_TRUE(bip_wallet_bind(kPassword));
  auto status = bip_wallet_binding_status(kPassword);
  // The outer check is for a failed read, the inner one for a wallet with no binding at all.
  ASSERT_TRUE(status && *status);
  EXPECT_TRUE((*status)->enabled && (*status)->this_device);
  // The machine name has 13 characters and the separator 3, which gives the 16 compared. What
  // follows depends on the real machine.
  EXPECT_EQ((*status)->label.substr(0, 16), "first-machine / ");
  EXPECT_EQ((*status)->device_hash, bip_wallet_device_binding(test::kSamplePhrase));
  EXPECT_TRUE(bip_wallet_open(kPassword));

  {
    ScopedEnv moved("COMPUTERNAME", "second-machine");
    EXPECT_EQ(error_of(bip_wallet_open(kPassword)),
              "✗ Multi Wallet BIP is bound to another device");
    // The status can be read on a foreign device; opening and unbinding are what is refused there.
    EXPECT_FALSE((*bip_wallet_binding_status(kPassword))->this_device);
    EXPECT_EQ(error_of(bip_wallet_unbind(kPassword)),
              "✗ it can be unbound only on the bound device");
    ASSERT_TRUE(bip_wallet_bind(kPassword));  // re-binding with the password moves the wallet here
    EXPECT_TRUE(bip_wallet_open(kPassword));
  }
  // The first machine's name is back once the block ends, but the binding now belongs to the
  // second, so the original device is the one shut out.
  EXPECT_EQ(error_of(bip_wallet_open(kPassword)),
            "✗ Multi Wallet BIP is bound to another device");
  // The HD wallet's hash differs from a ZUB Wallet's on the same device.
  EXPECT_NE(bip_wallet_device_binding(test::kSamplePhrase),
            wallet::device_binding_hash(wallet::kZubBindingDomain, as_bytes(test::kSamplePhrase), "x"));
}

TEST(BipWalletFile, AnotherPhraseBacksUpTheOldFileFirst) {
  SandboxDataDir sandbox;
  ASSERT_TRUE(hd_derive_addresses(test::kSamplePhrase, kPassword));
  const std::string first = read_all(bip_wallet_path());

  // A password change keeps the phrase: no copy.
  std::optional<fs::path> backup;
  // The phrase is the same, so the file is sealed again without a copy, and the output path must
  // stay unset.
  ASSERT_TRUE(
      hd_derive_addresses(test::kSamplePhrase, kPassword, {.backup_existing = false, .backup_made = &backup}));
  EXPECT_FALSE(backup);
  const std::string second = read_all(bip_wallet_path());
  EXPECT_NE(second, first);  // new salt and nonce

  ASSERT_TRUE(hd_derive_addresses(kOtherPhrase, kPassword, {.backup_made = &backup}));
  ASSERT_TRUE(backup);
  EXPECT_EQ(backup->parent_path(), bip_wallet_path().parent_path());
  EXPECT_TRUE(backup->filename().string().starts_with("bip_wallet.enc.bak-"));
  // The copy holds the bytes that were in place just before the overwrite, so it matches the
  // second file and not the first.
  EXPECT_EQ(read_all(*backup), second);
  EXPECT_EQ(bip_wallet_load(kPassword)->seed_phrase.text(), kOtherPhrase);
}

}  // namespace
}  // namespace zub::evm_wallet
