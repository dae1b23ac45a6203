/*
 * Checks that install_multi_wallet fills the five bip entries of WalletServices and that they act
 * on real wallet state. The wallet is absent until hd_derive_addresses stores one, after which the
 * same entries find it and open it with the password it was saved under.
 */
#include "evm_wallet/screens/plug_in.hpp"

#include <gtest/gtest.h>

#include "evm_wallet/hd_derive.hpp"
#include "fixture.hpp"

namespace zub::evm_wallet::screens {
namespace {

using test::kEthAddress;
using test::kPhrase;
using test::MultiScreenTest;

TEST_F(MultiScreenTest, ShellEntriesReachTheMultiWallet) {
  app::WalletServices services;
  install_multi_wallet(services);
  ASSERT_TRUE(services.bip_wallet_exists && services.bip_open_and_menu &&
              services.bip_create_and_menu && services.bip_restore_and_menu &&
              services.bip_open_eth_address);
  EXPECT_FALSE(services.bip_wallet_exists());
  ASSERT_TRUE(hd_derive_addresses(kPhrase, as_bytes(std::string_view("plug-in password"))));
  EXPECT_TRUE(services.bip_wallet_exists());

  term.pause().line("plug-in password");
  auto address = services.bip_open_eth_address();
  ASSERT_TRUE(address) << address.error().render();
  EXPECT_EQ(*address, kEthAddress);

  // Input is queued before the call: the password opens the wallet, then the choice of back leaves
  // its menu so that the entry can return.
  term.pause().line("plug-in password");
  choose("back");
  ASSERT_TRUE(services.bip_open_and_menu("https://node.example")) << term.plain();
  EXPECT_NE(term.screen_text().find("ZUB — MULTI WALLET BIP"), std::string::npos);
}

}  // namespace
}  // namespace zub::evm_wallet::screens
