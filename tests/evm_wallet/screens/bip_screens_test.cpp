#include "evm_wallet/screens/bip_screens.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "app/console.hpp"
#include "app/prompt.hpp"
#include "app/screen_layout.hpp"
#include "evm_wallet/hd_derive.hpp"
#include "evm_wallet/screens/seed_entry.hpp"
#include "fixture.hpp"

namespace zub::evm_wallet::screens {
namespace {

using test::kEthAddress;
using test::kPhrase;
using test::MultiScreenTest;

ByteView pw(std::string_view s) { return as_bytes(s); }

Status no_prompt() { return {}; }

TEST_F(MultiScreenTest, CreateWritesTheWalletBeforeItsSeedMenu) {
  term.line("  a good password ").line("a good password");
  choose("1");
  choose("2");
  choose("back");
  auto created = bip_wallet_create_screen();
  ASSERT_TRUE(created) << created.error().render() << term.plain();
  auto stored = bip_wallet_load(pw("a good password"));  // trimmed before use
  ASSERT_TRUE(stored) << stored.error().render();
  EXPECT_EQ(stored->seed_phrase.text(), created->seed_phrase.text());
  EXPECT_EQ(stored->eth_address, created->eth_address);

  // The words appear after "1" only, numbered in the grid, and are gone after "2".
  const std::string first_word(
      created->seed_phrase.text().substr(0, created->seed_phrase.text().find(' ')));
  const std::string text = term.plain();
  const auto created_line = text.find("BIP wallet created ✓ — write down the seed phrase");
  const auto grid = text.find(" 1. " + first_word);
  ASSERT_NE(grid, std::string::npos) << text;
  EXPECT_LT(created_line, grid);
  EXPECT_EQ(term.screen_text().find(" 1. " + first_word), std::string::npos);
  EXPECT_TRUE(term.scrollback_cleared());
}

// The grid of the seed's words takes fewer columns in a narrow window: every word stays on the
// screen whole beside its number, none is cut at the window's edge.
TEST_F(MultiScreenTest, EverySeedWordIsShownWholeInANarrowWindow) {
  for (const std::uint16_t width : {20, 28, 29, 30, 36, 40, 44, 45, 47, 48, 80}) {
    SCOPED_TRACE(width);
    term.set_size(platform::TermSize{width, 40});
    app::clear_screen();
    app::seed_words_print(kPhrase);
    app::flush_quietly();
    const std::string screen = term.screen_text();
    std::size_t n = 0;
    std::string_view rest = kPhrase;
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find(' '), rest.size());
      ++n;
      EXPECT_NE(screen.find(fmt::format("{:>2}. {}", n, rest.substr(0, end))), std::string::npos) << screen;
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    EXPECT_EQ(screen.find("…"), std::string::npos) << screen;
  }
}

TEST_F(MultiScreenTest, EscapeAtTheConfirmationWritesNothing) {
  term.line("a good password").esc();
  auto r = bip_wallet_create_screen();
  ASSERT_FALSE(r);
  EXPECT_TRUE(app::is_cancelled_error(r.error()));
  EXPECT_FALSE(bip_wallet_exists());
}

TEST_F(MultiScreenTest, RestoreAsksAgainAfterARejectedPhrase) {
  std::string wrong_checksum(kPhrase.substr(0, kPhrase.rfind(' ')));
  wrong_checksum += " zoo";
  paste(wrong_checksum);
  paste(std::string(kPhrase).insert(0, "  ") + "\n");
  // The entry throws away keys typed ahead when it ends: the user waits for the password prompt.
  term.pause().line("restore password").line("restore password");
  term.pause().enter();  // Enter to continue
  auto restored = bip_wallet_restore_screen();
  ASSERT_TRUE(restored) << restored.error().render() << term.plain();
  EXPECT_EQ(restored->eth_address, kEthAddress);
  const std::string text = term.plain();
  EXPECT_NE(text.find("✗ not accepted — re-enter the seed"), std::string::npos);
  EXPECT_NE(text.find("✓ accepted"), std::string::npos);
  EXPECT_NE(text.find("Wallet restored."), std::string::npos);
  // The seed screen's rule is forty "-".
  const std::string title = "ZUB — RESTORE BIP MULTI WALLET\n";
  EXPECT_NE(text.find(title + std::string(40, '-') + "\nESC < Back\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("─"), std::string::npos);
  EXPECT_TRUE(bip_wallet_open(pw("restore password")));
  // Bracketed paste was switched on for the entry, before the screen asked (a paste sent the
  // moment the prompt appears must arrive as a paste), and off again, raw mode left.
  const auto paste_on = term.transcript().find("\x1b[?2004h");
  ASSERT_NE(paste_on, std::string::npos);
  EXPECT_LT(paste_on, term.transcript().find("Paste 24 seed words:"));
  EXPECT_NE(term.transcript().find("\x1b[?2004l"), std::string::npos);
  EXPECT_FALSE(term.raw());
}

TEST_F(MultiScreenTest, RestoreEscapeIsACancel) {
  term.pause().type("legal winner").esc();
  auto r = bip_wallet_restore_screen();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "cancelled");
  EXPECT_FALSE(bip_wallet_exists());
}

TEST_F(MultiScreenTest, TypedWordsEndOnEnterOrAMisspelling) {
  // 23 words and Enter wait for more; the 24th word ends the entry once typing stops.
  const std::string_view last = " title";
  term.pause().type(kPhrase.substr(0, kPhrase.size() - last.size())).enter().type("title");
  auto typed = seed_phrase_entry(no_prompt);
  ASSERT_TRUE(typed) << typed.error().render();
  EXPECT_EQ(typed->text(), kPhrase);

  term.pause().type("legal winnr").enter();
  auto misspelled = seed_phrase_entry(no_prompt);
  ASSERT_FALSE(misspelled);
  EXPECT_EQ(misspelled.error().render(), "invalid seed phrase");
}

TEST_F(MultiScreenTest, OpenAndPasswordChange) {
  ASSERT_TRUE(hd_derive_addresses(kPhrase, pw("first password")));
  ASSERT_TRUE(bip_wallet_bind(pw("first password")));

  term.pause().line("wrong password");
  auto wrong = wallet_my_wallet_screen();
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().render(),
            "failed to open wallet: wrong password or corrupted file: wrong password");

  term.pause().line("first password").line("second password").line("second password");
  term.pause().enter();
  ASSERT_TRUE(bip_wallet_change_password_screen(true)) << term.plain();
  EXPECT_NE(term.plain().find("Multi Wallet BIP password changed."), std::string::npos);
  EXPECT_FALSE(bip_wallet_load(pw("first password")));
  auto changed = bip_wallet_load(pw("second password"));
  ASSERT_TRUE(changed);
  EXPECT_FALSE(changed->device_binding);  // a new password drops the binding
  EXPECT_EQ(changed->eth_address, kEthAddress);

  term.pause().line("second password");
  auto opened = wallet_my_wallet_screen();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->seed_phrase.text(), kPhrase);
}

TEST_F(MultiScreenTest, BindingScreenWorksOnTheBipWalletFile) {
  ASSERT_TRUE(hd_derive_addresses(kPhrase, pw("bind password")));
  term.pause().line("bind password");
  choose("1").enter();
  ASSERT_TRUE(bip_wallet_binding_screen(true)) << term.plain();
  EXPECT_NE(term.plain().find("Multi Wallet BIP password: "), std::string::npos);
  EXPECT_NE(term.plain().find("Status: not bound"), std::string::npos);
  EXPECT_NE(term.plain().find("done"), std::string::npos);
  auto bound = bip_wallet_binding_status(pw("bind password"));
  ASSERT_TRUE(bound && *bound && (*bound)->enabled && (*bound)->this_device);

  term.clear_transcript();
  term.pause().line("bind password");
  choose("1").enter();
  ASSERT_TRUE(bip_wallet_binding_screen(false)) << term.plain();
  EXPECT_NE(term.plain().find("Пароль Multi Wallet BIP: "), std::string::npos);
  EXPECT_NE(term.plain().find("привязан — это устройство"), std::string::npos);
  EXPECT_NE(term.plain().find("готово"), std::string::npos);
  auto unbound = bip_wallet_binding_status(pw("bind password"));
  ASSERT_TRUE(unbound);
  EXPECT_FALSE(*unbound && (*unbound)->enabled);
}

TEST_F(MultiScreenTest, MissingFileIsReportedWithoutDrawing) {
  auto r = wallet_my_wallet_screen();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "Multi Wallet BIP not found");
  EXPECT_EQ(term.transcript(), "");
}

TEST_F(MultiScreenTest, ChainLineColours) {
  wallet_chain_line("ETH", "0xabc", "0.00 ETH");
  wallet_chain_line("eth", "0xabc", "0.00 ETH");
  app::flush_quietly();
  const std::string& t = term.transcript();
  EXPECT_EQ(t.substr(0, t.find('\n') + 1),
            "\x1b[38;2;98;126;234mETH  \x1b[0m \x1b[38;2;120;220;140m0xabc" + std::string(47, ' ') +
                "\x1b[0m \x1b[38;2;98;126;234m0.00 ETH\x1b[0m\n");
  EXPECT_NE(t.find("\x1b[38;2;155;155;155meth  "), std::string::npos);
}

// A balance is never pushed past the window by the column the rows line up in: it follows the
// address where the row has room for both, or goes on its own row under it.
TEST_F(MultiScreenTest, AChainsBalanceStaysWholeInANarrowWindow) {
  const std::string address = "0x2f826cb22e80a2c40f149ecb92b2fa5ecbf67170";
  const std::string balance = "123.456789012345678901 ETH";
  struct Case {
    std::uint16_t cols;
    std::vector<std::string> rows;
  } cases[] = {
      {86, {"ETH   " + address + std::string(10, ' ') + " " + balance}},
      {80, {"ETH   " + address + " " + balance}},
      {60, {"ETH   " + address, "      " + balance}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cols);
    term.set_size(platform::TermSize{c.cols, 60});
    term.clear_transcript();
    wallet_chain_line("ETH", address, balance);
    app::flush_quietly();
    std::vector<std::string> rows;
    std::istringstream lines(term.plain());
    for (std::string row; std::getline(lines, row);) rows.push_back(row);
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(MultiScreenTest, SeedRevealIsConfirmedThenCleared) {
  term.look().line("1").look().enter();  // confirm, then Enter ends the wait before the clear
  bip_wallet_seed_screen(kPhrase, true);
  const std::string text = term.plain();
  EXPECT_NE(text.find(" 1. legal        2. winner       3. thank"), std::string::npos) << text;
  EXPECT_NE(text.find("24. title"), std::string::npos);
  const std::string rule = std::string(40, '-') + "\n";
  EXPECT_TRUE(text.starts_with("ZUB — RECOVERY SEED BIP\n" + rule + "⚠  ")) << text;
  EXPECT_NE(text.find("24. title   \n" + rule), std::string::npos) << text;
  EXPECT_EQ(term.screen_text(), "Seed cleared.\n");

  term.clear_transcript();
  term.look().line("no");
  bip_wallet_seed_screen(kPhrase, true);
  EXPECT_EQ(term.plain().find("legal"), std::string::npos);
}

// The recovery seed's ten seconds count from when its words stand whole in view, not from when the
// screen was drawn: at 30x10, too low for them, eleven seconds pass and nothing is cleared;
// made large enough, the words stay their ten seconds.
TEST_F(MultiScreenTest, TheSeedsTimeCountsFromWhenItsWordsAreInView) {
  using namespace std::chrono_literals;
  term.set_size(platform::TermSize{30, 10});
  term.look().line("1");
  term.elapse(11s);        // the words out of view all the while
  term.resize_to(30, 40);  // in view from here
  const std::uint64_t start = term.monotonic_nanos();
  bip_wallet_seed_screen(kPhrase, true);
  const auto spent = std::chrono::nanoseconds(term.monotonic_nanos() - start);
  EXPECT_EQ(term.screen_text(), "Seed cleared.\n");
  EXPECT_NE(term.plain().find("24. title"), std::string::npos) << term.plain();
  // 11 s out of view, 10 s in view, and the notice's 0.8 s.
  EXPECT_GE(spent, 21s) << "cleared after " << std::chrono::duration_cast<std::chrono::milliseconds>(spent).count() << " ms";
  EXPECT_EQ(term.pending_input(), 0u);
}

// The Enter that clears the words early counts only once they stood whole in view the time it
// takes to see them: one read with their drawing (typed ahead) clears nothing, and the words stay
// their ten seconds.
TEST_F(MultiScreenTest, OnlyAnEnterPressedOnceTheWordsWereSeenClearsThemEarly) {
  using namespace std::chrono_literals;
  const struct {
    const char* name;
    bool looked;
    bool early;  // cleared before the ten seconds
  } cases[] = {{"typed ahead", false, false}, {"pressed once they were seen", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    term.clear_transcript();
    term.look().line("1");
    // The words looked at while the screen waits for a key (a pause would end its wait).
    if (c.looked) term.elapse(app::kTimeToSee);
    term.enter();
    const std::uint64_t start = term.monotonic_nanos();
    bip_wallet_seed_screen(kPhrase, true);
    const auto spent = std::chrono::nanoseconds(term.monotonic_nanos() - start);
    EXPECT_EQ(term.screen_text(), "Seed cleared.\n");
    EXPECT_EQ(spent < 10s, c.early) << std::chrono::duration_cast<std::chrono::milliseconds>(spent).count() << " ms";
    EXPECT_EQ(term.pending_input(), 0u);
  }
}

}  // namespace
}  // namespace zub::evm_wallet::screens
