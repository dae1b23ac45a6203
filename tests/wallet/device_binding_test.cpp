/*
 * Checks how a wallet is tied to one installation. A hash over the wallet's entropy and a text
 * naming the system, host, user and data directory is stored in the wallet record when it is
 * bound, and compared again when the wallet is used. The tests imitate another machine by
 * overriding environment variables or the data directory for the length of a block. Those on the
 * WalletFileTest fixture go through a saved wallet file, the others work on values in memory.
 */
#include "wallet/device_binding.hpp"

#include <gtest/gtest.h>

#include "codec/hex.hpp"
#include "wallet/device.hpp"
#include "wallet/signer.hpp"
#include "wallet_fixture.hpp"

namespace zub::wallet {
namespace {

using test::pw;
using test::wallet_vectors;
using test::WalletFileTest;

TEST(DeviceBinding, HashMatchesTheVectors) {
  // The fingerprint comes from the vectors and not from this machine, so the expected hashes hold
  // wherever the test runs.
  const std::string fingerprint = wallet_vectors()["device_fingerprint"].get<std::string>();
  for (const auto& v : wallet_vectors()["wallets"]) {
    const Bytes entropy = *codec::hex_decode(v["entropy"].get<std::string>());
    EXPECT_EQ(device_binding_hash(kZubBindingDomain, entropy, fingerprint), v["device_hash"].get<std::string>());
  }
}

TEST(DeviceBinding, FingerprintFollowsTheInstallation) {
  zub::test::SandboxDataDir sandbox;
  zub::test::ScopedEnv host("COMPUTERNAME", "alpha");
  zub::test::ScopedEnv user("USERNAME", "bob");
  const std::string text = device_fingerprint_material();
  EXPECT_TRUE(text.starts_with("zub-device-v1\nos=linux\nhost=alpha\nuser=bob\ndata_dir=/"));
  EXPECT_TRUE(text.ends_with("\nportable=false\n"));
  EXPECT_EQ(device_label(), "alpha / /");
  const Bytes entropy(32, 7);
  // This is the reference value. Each block below changes one input alone, the user name or the
  // data directory, and must get a different hash.
  const std::string here = zub_wallet_device_binding(entropy);
  {
    zub::test::ScopedEnv other_user("USERNAME", "eve");
    EXPECT_NE(zub_wallet_device_binding(entropy), here);
  }
  {
    zub::test::SandboxDataDir moved;
    EXPECT_NE(zub_wallet_device_binding(entropy), here);
  }
  // Both overrides ended with their blocks, so the same inputs must give the first hash again.
  // Different entropy in the same installation must not.
  EXPECT_EQ(zub_wallet_device_binding(entropy), here);
  EXPECT_NE(zub_wallet_device_binding(Bytes(32, 8)), here);
}

// One wallet, bound here, then seen from "another machine" (another host name).
TEST_F(WalletFileTest, BindingFollowsTheDevice) {
  ASSERT_TRUE(zub_wallet_create(key_of(2), pw("bind password")));
  // The result has two layers: the outer one says whether the wallet could be read, the inner one
  // whether it holds a binding at all.
  auto none = zub_wallet_binding_status(pw("bind password"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  ASSERT_TRUE(zub_wallet_bind(pw("bind password")));
  auto here = zub_wallet_binding_status(pw("bind password"));
  ASSERT_TRUE(here && *here);
  EXPECT_TRUE((*here)->enabled);
  EXPECT_TRUE((*here)->this_device);
  EXPECT_EQ((*here)->label, "test-host / /");
  EXPECT_EQ((*here)->created_at, utc_date_today());
  const Bytes entropy = *codec::hex_decode(vector(2)["entropy"].get<std::string>());
  EXPECT_EQ((*here)->device_hash, zub_wallet_device_binding(entropy));

  {
    // The password is right, but the changed host name alters the fingerprint. Opening, the
    // recovery key and the signer are all refused with one text and unbinding with its own, while
    // the status can still be read and reports that this is not the bound device.
    zub::test::ScopedEnv elsewhere("COMPUTERNAME", "other-host");
    auto open = zub_wallet_open(pw("bind password"));
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error().render(), kBoundElsewhere.en);
    auto key = zub_wallet_recovery_key(pw("bind password"));
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().render(), kBoundElsewhere.en);
    auto signer = zub_wallet_unlock_signer(pw("bind password"));
    ASSERT_FALSE(signer);
    EXPECT_EQ(signer.error().render(), kBoundElsewhere.en);
    auto unbind = zub_wallet_unbind(pw("bind password"));
    ASSERT_FALSE(unbind);
    EXPECT_EQ(unbind.error().render(), kUnbindElsewhere.en);
    auto status = zub_wallet_binding_status(pw("bind password"));
    ASSERT_TRUE(status && *status);
    EXPECT_TRUE((*status)->enabled);
    EXPECT_FALSE((*status)->this_device);
  }

  // Back on the bound machine: it opens, and unbinding removes the binding.
  auto open = zub_wallet_open(pw("bind password"));
  // Opening leaves the binding in the record; only the unbind call below removes it.
  ASSERT_TRUE(open) << open.error().render();
  ASSERT_TRUE(open->device_binding);
  ASSERT_TRUE(zub_wallet_unbind(pw("bind password")));
  auto record = zub_wallet_decrypt(pw("bind password"));
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->device_binding);
}

TEST_F(WalletFileTest, DisabledBindingIsNeverCompared) {
  ASSERT_TRUE(zub_wallet_create(key_of(3), pw("disabled binding")));
  {
    auto record = zub_wallet_decrypt(pw("disabled binding"));
    ASSERT_TRUE(record);
    // The stored hash is not this device's, so the check passes only because the binding is
    // disabled. Saving the record lets the status call below read the same state back from the
    // file.
    record->device_binding = WalletDeviceBinding{false, std::string(64, 'f'), "far away", "2020-01-01"};
    ASSERT_TRUE(zub_wallet_save(*record, pw("disabled binding")));
    EXPECT_TRUE(zub_wallet_binding_check(*record));
  }
  auto status = zub_wallet_binding_status(pw("disabled binding"));
  ASSERT_TRUE(status && *status);
  EXPECT_FALSE((*status)->enabled);
  EXPECT_FALSE((*status)->this_device);
  // A disabled binding can be removed although its hash belongs elsewhere, and afterwards the
  // status is empty rather than disabled.
  ASSERT_TRUE(zub_wallet_unbind(pw("disabled binding")));
  auto after = zub_wallet_binding_status(pw("disabled binding"));
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
}

TEST(DeviceBinding, CheckWithoutFileIO) {
  zub::test::ScopedEnv host("COMPUTERNAME", "check-host");
  const auto& v = wallet_vectors()["wallets"][4];
  ZubPqWalletFile record;
  // The record keeps the entropy as hex text, whereas the hash is computed from the decoded bytes.
  // Without a binding the check passes.
  record.entropy_hex = SecretBytes(as_bytes(v["entropy"].get<std::string>()));
  EXPECT_TRUE(zub_wallet_binding_check(record));
  const Bytes entropy = *codec::hex_decode(v["entropy"].get<std::string>());
  record.device_binding = WalletDeviceBinding{true, zub_wallet_device_binding(entropy), "x", "y"};
  EXPECT_TRUE(zub_wallet_binding_check(record));
  // Flipping one bit changes a single character of the hash, and that is enough for a refusal.
  record.device_binding->device_hash.back() ^= 1;
  auto refused = zub_wallet_binding_check(record);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().render(), kBoundElsewhere.en);
  // This is valid hex but only two bytes long. The altered binding is still in place, yet the
  // error names the entropy, so the entropy is checked before the hashes are compared.
  record.entropy_hex = SecretBytes(as_bytes(std::string_view("abcd")));
  auto bad = zub_wallet_binding_check(record);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().render(), "bad ZUB wallet entropy");
}

}  // namespace
}  // namespace zub::wallet
