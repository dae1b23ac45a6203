/*
 * Fills the shell's service table with the wallet's entries and calls them without a wallet file,
 * then with one.
 */
#include "wallet/screens/plug_in.hpp"

#include "screen_fixture.hpp"
#include "wallet/zub_wallet_file.hpp"

namespace zub::wallet::screens {
namespace {

using test::ScreenTest;

TEST_F(ScreenTest, ShellEntriesReachTheWalletScreens) {
  zub::test::FakeZubNode node;
  app::WalletServices services;
  install_zub_wallet(services);
  EXPECT_FALSE(services.zub_wallet_exists());
  // No input is queued here, as the missing wallet must be reported before any password is read.
  auto missing = services.zub_open_and_menu(node.base_url());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().render(), "ZUB Wallet Post-Quantum not found");

  ASSERT_TRUE(zub_wallet_create(test::key_of(2), as_bytes("plug password")));
  EXPECT_TRUE(services.zub_wallet_exists());
  // Answers are queued before the call that reads them: password first, then the menu choice.
  secret("plug password");
  choose("back");
  EXPECT_TRUE(services.zub_open_and_menu(node.base_url()));
  EXPECT_NE(term.plain().find("Address: " + test::address_of(2)), std::string::npos);

  secret("plug password");
  EXPECT_EQ(services.zub_open_address().value(), test::address_of(2));
}

}  // namespace
}  // namespace zub::wallet::screens
