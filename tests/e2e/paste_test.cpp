// Real pastes (tmux paste-buffer, not typed keys) into the prompts of the real binary: the profile
// password, the wallet key import, the new wallet password and an address prompt. A paste that
// the program does not receive as text shows up as a prompt that never moves on, or as a wallet
// with another address than the pasted key's.

#include <algorithm>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e/pane.hpp"
#include "profile/keys.hpp"
#include "profile/main_profile.hpp"
#include "support/fake_zub_node.hpp"
#include "wallet/recovery_key.hpp"
#include "wallet/vectors.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kProfilePassword = "profile pass 1";
constexpr std::string_view kWalletPassword = "wallet pass 22";

std::string vector_key(int i) { return wallet::test::wallet_vectors()["wallets"][i]["recovery_key"].get<std::string>(); }
std::string vector_address(int i) { return wallet::test::wallet_vectors()["wallets"][i]["zub_address"].get<std::string>(); }

// A profile in the pane's data folder, written by the profile module itself, and English texts.
void make_profile(const Pane& pane) {
  ScopedEnv data("ZUB_DATA_DIR", pane.data().string());
  ScopedEnv profile_dir("ZUB_PROFILE_DIR", std::nullopt);
  std::array<std::uint8_t, 32> secret{};
  secret.fill(0x5a);
  auto key = wallet::recovery_key_encode(wallet::RecoveryKeyKind::profile, secret);
  ASSERT_TRUE(key);
  auto profile = profile::profile_derive(key->text());
  ASSERT_TRUE(profile) << profile.error().render();
  auto saved = profile::profile_save(*profile, kProfilePassword);
  ASSERT_TRUE(saved) << saved.error().render();
  std::ofstream(pane.data() / "ui_lang.txt") << "en";
}

void choose(const Pane& pane, std::string_view key) {
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();  // menus drop keys typed before they are drawn
  pane.literal(std::string(key));
  pane.keys("Enter");
}

// From the start screen to the main menu, the profile password pasted with its line end.
void log_in(const Pane& pane) {
  ASSERT_TRUE(pane.wait_for("Open current profile")) << pane.screen();
  choose(pane, "1");
  ASSERT_TRUE(pane.waits_for_key_at("Profile password:")) << pane.screen();
  pane.paste(std::string(kProfilePassword) + "\n");
  ASSERT_TRUE(pane.wait_for("choose section:")) << "the pasted password was lost\n"
                                                     << pane.screen();
}

// Wallet, ZUB Wallet, Import: the recovery key and both passwords pasted; the wallet menu then
// shows the address that belongs to the pasted key.
void import_wallet_by_paste(const Pane& pane, int vector) {
  choose(pane, "2");
  ASSERT_TRUE(pane.wait_for("ZUB Wallet Post-Quantum")) << pane.screen();
  choose(pane, "1");
  ASSERT_TRUE(pane.wait_for("My ZUB Wallet")) << pane.screen();
  choose(pane, "3");
  ASSERT_TRUE(pane.waits_for_key_at("Paste key:")) << pane.screen();
  pane.paste(vector_key(vector) + "\n");
  ASSERT_TRUE(pane.waits_for_key_at("Create ZUB Wallet password")) << "the pasted key was lost\n"
                                                           << pane.screen();
  pane.paste(std::string(kWalletPassword));
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("Confirm ZUB Wallet password")) << pane.screen();
  pane.paste(std::string(kWalletPassword) + "\n");
  ASSERT_TRUE(pane.wait_for("Enter to continue")) << pane.screen();
  EXPECT_NE(pane.screen().find("✓ restored"), std::string::npos) << pane.screen();
  EXPECT_EQ(pane.screen().find(kWalletPassword), std::string::npos) << "a password was echoed";
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("Address: " + vector_address(vector))) << pane.screen();
}

// The program leaves bracketed paste off, so a paste arrives as typed keys; a terminal that was
// left with the mode on (here switched on by the shell before the program starts) delivers the
// paste wrapped in its markers, and the prompts take it as typed all the same.
class PasteE2E : public ::testing::TestWithParam<bool> {};

TEST_P(PasteE2E, PastedKeyPasswordsAndAddressArriveWhole) {
  REQUIRE_TMUX();
  Pane pane;
  make_profile(pane);
  if (HasFatalFailure()) return;
  if (GetParam()) {
    pane.literal("printf '\\033[?2004h'");
    pane.keys("Enter");
  }
  pane.start(ZUB_E2E_CLI);
  log_in(pane);
  if (HasFatalFailure()) return;
  import_wallet_by_paste(pane, 2);
  if (HasFatalFailure()) return;

  // Back to the wallet section; History, address by hand: the pasted address is the one shown.
  pane.keys("Escape");
  ASSERT_TRUE(pane.waits_for_key_at("My ZUB Wallet")) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for("Transaction history")) << pane.screen();
  choose(pane, "3");
  ASSERT_TRUE(pane.wait_for("Address by hand")) << pane.screen();
  choose(pane, "1");
  ASSERT_TRUE(pane.waits_for_key_at("Address:")) << pane.screen();
  pane.paste("  " + vector_address(3) + "\n");
  ASSERT_TRUE(pane.wait_for("Address: " + vector_address(3))) << "the pasted address was lost\n"
                                                                 << pane.screen();
  ASSERT_TRUE(pane.waits_for_key_at("Enter to continue")) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Address by hand")) << pane.screen();
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
}

INSTANTIATE_TEST_SUITE_P(TerminalPasteMode, PasteE2E, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ModeLeftOn" : "ModeOff"; });

// With the node given as the link word: the recipient address and the wallet password of a ZUB
// transfer pasted; the verifying node receives the transfer to the pasted address.
TEST(PasteE2ENode, PastedRecipientAndPasswordSignATransferTheNodeAccepts) {
  REQUIRE_TMUX();
  FakeZubNode node;
  node.set_account(vector_address(2), 4);
  node.set_balance(vector_address(2), "25.000000 ZUB");
  Pane pane;
  make_profile(pane);
  if (HasFatalFailure()) return;
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  for (auto end = std::chrono::steady_clock::now() + kHangLimit; std::chrono::steady_clock::now() < end;) {
    const std::string screen = pane.screen();
    if (screen.find("Open current profile") != std::string::npos) break;
    if (screen.find("unrecognized subcommand") != std::string::npos)
      GTEST_SKIP() << "this build does not take a link word in the interactive mode yet";
    std::this_thread::sleep_for(100ms);
  }
  log_in(pane);
  if (HasFatalFailure()) return;
  import_wallet_by_paste(pane, 2);
  if (HasFatalFailure()) return;

  choose(pane, "2");
  ASSERT_TRUE(pane.waits_for_key_at("Recipient (zub1...):")) << pane.screen();
  EXPECT_NE(pane.screen().find("25.000000 ZUB"), std::string::npos) << pane.screen();
  pane.paste(vector_address(3) + "\n");
  ASSERT_TRUE(pane.waits_for_key_at("Amount ZUB:")) << "the pasted recipient was lost\n" << pane.screen();
  pane.literal("1.25");
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("Confirm and send")) << pane.screen();
  let_it_be_seen();
  choose(pane, "1");
  ASSERT_TRUE(pane.waits_for_key_at("ZUB Wallet password:")) << pane.screen();
  pane.paste(std::string(kWalletPassword) + "\n");
  ASSERT_TRUE(pane.wait_for("Enter to continue")) << pane.screen();
  ASSERT_EQ(node.transfers().size(), 1u) << pane.screen();
  const auto transfer = node.transfers()[0];
  EXPECT_TRUE(transfer.accepted) << transfer.reason;
  EXPECT_EQ(transfer.body["to"], vector_address(3));
  EXPECT_EQ(transfer.body["amount_micro"], 1250000);
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
}

// A key shown in a narrow window is broken where each row ends, and a mouse copy of it carries a
// line end after each row. These runs take the rows from the captured screen, joined as a copy
// joins them, and paste them at the prompt that reads the key back (the paste sent the moment
// the prompt is written): the key must be taken whole, not its first row.

// The rows of `screen` that hold a key shown there: the one that begins with `prefix` and every
// row after it made only of the key's characters. Empty until the menu under the key is drawn.
std::vector<std::string> key_rows(const std::string& screen, std::string_view prefix) {
  std::vector<std::string> rows;
  std::istringstream in(screen);
  bool menu_after = false;
  for (std::string row; std::getline(in, row);) {
    const bool key_chars = !row.empty() && std::all_of(row.begin(), row.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
    if (rows.empty() ? row.starts_with(prefix) && key_chars : key_chars && !menu_after) {
      rows.push_back(row);
    } else if (!rows.empty()) {
      menu_after = menu_after || row.find("Hide key") != std::string::npos;
    }
  }
  if (!menu_after) rows.clear();
  return rows;
}

// Waits until the key that begins with `prefix` is on the screen whole; gives its rows.
std::vector<std::string> shown_key_rows(const Pane& pane, std::string_view prefix) {
  for (auto end = std::chrono::steady_clock::now() + kHangLimit; std::chrono::steady_clock::now() < end;) {
    auto rows = key_rows(pane.screen(), prefix);
    if (!rows.empty()) return rows;
    std::this_thread::sleep_for(100ms);
  }
  return {};
}

// The screen without the empty rows under what was drawn, for the log.
std::string drawn(const Pane& pane) {
  std::string screen = pane.screen();
  while (!screen.empty() && (screen.back() == '\n' || screen.back() == ' ')) screen.pop_back();
  return screen;
}

std::string as_copied(const std::vector<std::string>& rows) {
  std::string copied;
  for (const auto& row : rows) copied += (copied.empty() ? "" : "\n") + row;
  return copied;
}

TEST(CopiedKeyRowsE2E, TheProfileKeyCopiedAtFortyColumnsLogsInAfterALogout) {
  REQUIRE_TMUX();
  Pane pane;
  pane.tmux("resize-window -t e2e -x 40 -y 32");
  pane.start(ZUB_E2E_CLI);
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "1 · EN      2 · RU", ""));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Local profile not found", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Create profile password:", std::string(kProfilePassword)));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Confirm profile password:", std::string(kProfilePassword)));
  ASSERT_TRUE(pane.wait_for("Show key")) << pane.screen();
  choose(pane, "1");
  const std::vector<std::string> rows = shown_key_rows(pane, "zubprf1");
  std::cout << "40 columns, the profile key shown:\n" << drawn(pane) << std::endl;
  ASSERT_GE(rows.size(), 2u) << pane.screen();

  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.waits_for_key_at("choose section:")) << pane.screen();
  pane.keys("C-c");
  ASSERT_TRUE(pane.waits_for_key_at("Log out of this profile?")) << pane.screen();
  let_it_be_seen();
  pane.literal("1");
  ASSERT_TRUE(pane.waits_for_key_at("Profile logged out.")) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Login with profile key")) << pane.screen();
  ASSERT_TRUE(pane.paste_on_sight("Paste the profile key (zubprf…):", as_copied(rows) + "\n",
                                  [&pane] { choose(pane, "1"); }))
      << pane.screen();
  ASSERT_TRUE(pane.waits_for_key_at("Create new profile password:"))
      << "the copied key was not taken whole\n" << pane.screen();
  EXPECT_NE(pane.screen().find("✓ accepted"), std::string::npos) << pane.screen();
  EXPECT_EQ(pane.screen().find("not accepted"), std::string::npos) << pane.screen();
  pane.literal("a new password");
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Confirm profile password:", "a new password"));
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
}

// The wallet's address after the import of the copied rows is the one the shown key belongs to.
TEST(CopiedKeyRowsE2E, TheWalletKeyCopiedAtFortyColumnsRestoresTheSameWallet) {
  REQUIRE_TMUX();
  Pane pane;
  make_profile(pane);
  if (HasFatalFailure()) return;
  pane.start(ZUB_E2E_CLI);
  log_in(pane);
  if (HasFatalFailure()) return;
  choose(pane, "2");
  ASSERT_TRUE(pane.wait_for("ZUB Wallet Post-Quantum")) << pane.screen();
  choose(pane, "1");
  ASSERT_TRUE(pane.wait_for("My ZUB Wallet")) << pane.screen();
  choose(pane, "2");
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Create ZUB Wallet password", std::string(kWalletPassword)));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Confirm ZUB Wallet password", std::string(kWalletPassword)));
  ASSERT_TRUE(pane.waits_for_key_at("Show key")) << pane.screen();
  PaneControl control(pane);
  control.resize(40, 32);
  ASSERT_TRUE(control.settle_after_resize(40, 32)) << pane.screen();
  choose(pane, "1");
  const std::vector<std::string> rows = shown_key_rows(pane, "zubwlt1");
  std::cout << "40 columns, the wallet key shown:\n" << drawn(pane) << std::endl;
  ASSERT_GE(rows.size(), 2u) << pane.screen();

  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  control.resize(100, 32);
  ASSERT_TRUE(control.settle_after_resize(100, 32)) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.waits_for_key_at("Address: zub1")) << pane.screen();
  const std::string menu = pane.screen();
  const std::size_t at = menu.find("Address: zub1") + 9;
  const std::string address = menu.substr(at, menu.find_first_of(" \n", at) - at);

  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for("My ZUB Wallet")) << pane.screen();
  ASSERT_TRUE(pane.paste_on_sight("Paste key: ", as_copied(rows) + "\n", [&pane] { choose(pane, "3"); }))
      << pane.screen();
  ASSERT_TRUE(pane.waits_for_key_at("Create ZUB Wallet password"))
      << "the copied key was not taken whole\n" << pane.screen();
  pane.literal(std::string(kWalletPassword));
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Confirm ZUB Wallet password", std::string(kWalletPassword)));
  ASSERT_TRUE(pane.wait_for("Enter to continue")) << pane.screen();
  EXPECT_NE(pane.screen().find("✓ restored"), std::string::npos) << pane.screen();
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Address: " + address)) << pane.screen();
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
}

}  // namespace
}  // namespace zub::test
