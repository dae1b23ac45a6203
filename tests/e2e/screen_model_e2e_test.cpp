// The screen as one model, in a real terminal (tmux): a key is shown whole or not at all in a
// window too low for it, a head taller than the window keeps its title and counts what it leaves
// out (every seed word reached with PgDn), and a resize lays the same screen out again, narrower
// and back wider, with nothing stale left.

#include <functional>
#include <iostream>
#include <map>
#include <regex>

#include <nlohmann/json.hpp>

#include "e2e/pane.hpp"
#include "e2e/screen_text.hpp"
#include "support/fake_zub_node.hpp"

namespace zub::test {
namespace screen_model {

using namespace std::chrono_literals;

struct Size {
  int cols;
  int rows;
};

std::string name_of(Size size) { return std::to_string(size.cols) + "x" + std::to_string(size.rows); }

// The rows of a screen joined, each row's trailing blanks left out: a value broken at the window's
// edge reads whole.
std::string joined(const std::string& screen) {
  std::string out;
  for (std::string row : screen_rows(screen)) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out += row;
  }
  return out;
}

// The window at `size`; gives the screen once the program has drawn it at that size and waits for
// a key there, its rows fit the window and `ready` holds.
template <class Ready>
std::string resize_to(const Pane& pane, Size size, Ready ready) {
  PaneControl control(pane);
  const auto width = static_cast<std::size_t>(size.cols);
  const auto height = static_cast<std::size_t>(size.rows);
  control.resize(width, height);
  EXPECT_TRUE(control.settle_after_resize(width, height)) << "a hang after the resize to " << name_of(size);
  return wait_screen(pane, [&](const std::string& shown) {
    const auto rows = screen_rows(shown);
    if (rows.size() != static_cast<std::size_t>(size.rows)) return false;
    for (const auto& row : rows)
      if (row_columns(row) > static_cast<std::size_t>(size.cols)) return false;
    return ready(shown);
  });
}

// A key on the screen is whole, or not there at all with a row that says the window it needs:
// never a piece of it that looks like the whole.
void expect_whole_or_absent(const std::string& shown, const std::string& key, const std::string& where) {
  if (joined(shown).find(key) != std::string::npos) return;
  EXPECT_NE(shown.find("(needs a window of "), std::string::npos) << where << ": the key is neither whole nor said to need a larger window\n" << shown;
  for (const auto& row : screen_rows(shown))
    for (std::size_t at = 0; at + 8 <= key.size(); ++at)
      EXPECT_EQ(row.find(key.substr(at, 8)), std::string::npos) << where << ": a piece of the key is shown\n" << shown;
}

// The counts a head's window shows ("↑ 4 rows", "↓ 1 row").
std::size_t counted(const std::string& shown, const std::string& arrow) {
  std::size_t n = 0;
  const std::regex count("^  " + arrow + " ([0-9]+) rows?");
  for (const auto& row : screen_rows(shown)) {
    std::smatch m;
    if (std::regex_search(row, m, count)) n += std::stoul(m[1]);
  }
  return n;
}

// First run at 80x24 against `node`: the language question, a new profile under `password`, up to
// its key screen's menu.
void first_run_up_to_the_profile_key(const Pane& pane, const FakeZubNode& node, const std::string& password) {
  pane.tmux("resize-window -t e2e -x 80 -y 24");
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "1 · EN      2 · RU", ""));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Local profile not found", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Create profile password:", password));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Confirm profile password:", password));
}

// Presses `key` (PageUp or PageDown) until the screen has no count on that side; every press with
// a count on its side changes the screen. Each press goes once the program waits for a key, and
// each view is read once it has taken the press and waits again. Gives every row seen on the way,
// the first screen's included; `each` (when given) looks at every view on the way, the first
// one's included.
std::string page_to_the_end(const Pane& pane, const std::string& key,
                            const std::function<void(const std::string&)>& each = {}) {
  const std::string arrow = key == "PageUp" ? "↑" : "↓";
  EXPECT_TRUE(pane.waits_for_key()) << pane.screen();
  std::string shown = pane.screen();
  std::string seen = shown;
  if (each) each(shown);
  for (int press = 0; press < 40 && counted(shown, arrow) > 0; ++press) {
    const std::string before = shown;
    pane.keys(key);
    EXPECT_TRUE(pane.waits_for_key()) << key << " was never taken\n" << pane.screen();
    shown = pane.screen();
    EXPECT_NE(shown, before) << key << " with a count on its side did not move\n" << shown;
    if (shown == before) break;
    seen += shown;
    if (each) each(shown);
  }
  EXPECT_EQ(counted(shown, arrow), 0u) << shown;
  return seen;
}

// In low windows a count is reachable: from the profile key at 30x14 PgUp goes up to the notice
// above the key ("Profile created"), and at the main menu at 30x10 and 36x10 PgUp and PgDn reach
// every row of its head; Down through every item at 30x10 keeps the highlighted label whole.
TEST(ScreenModelE2E, EveryCountedRowIsReachedWithPgUpAndPgDn) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  ASSERT_NO_FATAL_FAILURE(first_run_up_to_the_profile_key(pane, node, "reach-password"));
  ASSERT_TRUE(pane.waits_for_key_at("Show key")) << pane.screen();
  const std::string profile_wide = pane.screen();
  ASSERT_NE(profile_wide.find("Profile created"), std::string::npos) << profile_wide;
  for (const Size size : {Size{30, 14}, Size{36, 14}, Size{48, 14}}) {
    SCOPED_TRACE(name_of(size));
    (void)resize_to(pane, size, [](const std::string& s) { return s.find("Show key") != std::string::npos; });
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Show key", "1"));
    ASSERT_TRUE(pane.waits_for_key_at("Show key")) << pane.screen();
    const std::string up = page_to_the_end(pane, "PageUp");
    EXPECT_NE(joined(up).find("Profile created"), std::string::npos) << "never reached above the key\n" << up;
    (void)page_to_the_end(pane, "PageDown");
  }
  (void)resize_to(pane, {80, 24}, [](const std::string& s) { return s.find("Show key") != std::string::npos; });
  pane.keys("Escape");
  ASSERT_TRUE(pane.waits_for_key_at("choose section:")) << pane.screen();
  ASSERT_TRUE(pane.wait_for("CONNECT")) << pane.screen();
  const std::string menu_wide = pane.screen();
  for (const Size size : {Size{30, 10}, Size{36, 10}}) {
    SCOPED_TRACE(name_of(size));
    const std::string low = resize_to(pane, size, [](const std::string& s) {
      return s.starts_with("  ZUB  v") && s.find("lang: EN") != std::string::npos;
    });
    ASSERT_GT(counted(low, "↑") + counted(low, "↓"), 0u) << low;
    // The first view shows the head's last value whole; PgUp and PgDn reach the rest.
    const std::string seen = page_to_the_end(pane, "PageUp") + page_to_the_end(pane, "PageDown");
    for (const std::string row : {"Trust: none pinned", "/releases", ">_ choose section:"})
      EXPECT_NE(seen.find(row), std::string::npos) << row << " never reached\n" << seen;
  }
  // Down through every item at 30x10: the highlighted item's label is whole, its second row too.
  // Each screen is read once the program has taken the key and gone still.
  PaneControl control(pane);
  control.resize(30, 10);
  ASSERT_TRUE(control.settle_after_resize(30, 10));
  bool two_rows_seen = false;
  for (int press = 0; press < 16; ++press) {
    const PaneControl::Mark before = control.mark();
    pane.keys("Down");
    ASSERT_TRUE(control.settle_after_input(before));
    const std::string shown = control.screen();
    const auto rows = screen_rows(shown);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (rows[r].find("Post-Quantum File") == std::string::npos || rows[r].find(">") == std::string::npos) continue;
      two_rows_seen = true;
      ASSERT_LT(r + 1, rows.size()) << shown;
      EXPECT_NE(rows[r + 1].find("Encryption"), std::string::npos) << "the highlighted label is cut\n" << shown;
    }
  }
  EXPECT_TRUE(two_rows_seen) << "the two-row item was never highlighted";
  pane.terminate_program();
}

// First run at 80x24 through the profile key, then the key shown at 30x14, 30x10, 36x14 and 36x10,
// once by a resize and once drawn anew there: whole, or not at all. Back at 80x24 the screen is
// the one first drawn there, row for row.
TEST(ScreenModelE2E, AKeyIsWholeOrNotShownAndTheWideLayoutComesBack) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  ASSERT_NO_FATAL_FAILURE(first_run_up_to_the_profile_key(pane, node, "model-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Show key", "1"));
  ASSERT_TRUE(pane.waits_for_key_at("zubprf1")) << pane.screen();
  const std::string wide = pane.screen();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(wide, m, std::regex("zubprf1[02-9ac-hj-np-z]{50,}"))) << wide;
  const std::string key = m[0];

  for (const Size size : {Size{30, 14}, Size{30, 10}, Size{36, 14}, Size{36, 10}}) {
    SCOPED_TRACE(name_of(size));
    auto ready = [](const std::string& s) { return s.starts_with("PROFILE KEY") && s.find("Show key") != std::string::npos; };
    const std::string resized = resize_to(pane, size, ready);
    std::cout << "the profile key resized to " << name_of(size) << ":\n" << resized << "\n";
    EXPECT_TRUE(resized.starts_with("PROFILE KEY")) << resized;
    expect_whole_or_absent(resized, key, "resized to " + name_of(size));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Show key", "1"));
    ASSERT_TRUE(pane.waits_for_key_when(ready)) << pane.screen();
    const std::string drawn = pane.screen();
    expect_whole_or_absent(drawn, key, "drawn at " + name_of(size));
  }
  const std::string back = resize_to(pane, {80, 24}, [&](const std::string& s) { return s == wide; });
  EXPECT_EQ(back, wide) << "the screen at 80x24 again is not the one first drawn there";
  pane.terminate_program();
}

// A new Multi Wallet's 24 words at 30x20, a window that holds the words (two a row) but not the
// whole head: the head keeps its title, counts what it leaves out, and PgDn reaches every word;
// the rows shown and counted always add up to the same head.
TEST(ScreenModelE2E, EverySeedWordIsReachedAndTheRestCounted) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(open_multi_wallet_with_a_new_profile(pane, "seed-model-pw"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Not created", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Set wallet password (min 8 chars):", "bip-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Confirm password:", "bip-password"));
  ASSERT_TRUE(pane.waits_for_key_at("Show seed")) << pane.screen();
  (void)resize_to(pane, {30, 20}, [](const std::string& s) { return s.find("Show seed") != std::string::npos; });
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Show seed", "1"));
  // The words are one block: shown whole in the first view, or left out whole and counted below.
  // Each view is read once the program has drawn it and waits for a key.
  ASSERT_TRUE(pane.waits_for_key_when(
      [](const std::string& s) { return s.find(" 1. ") != std::string::npos || counted(s, "↓") > 0; }))
      << pane.screen();
  std::string shown = pane.screen();

  std::map<int, std::string> words;
  std::optional<std::size_t> head_rows;
  const std::regex word("([0-9]{1,2})\\. ([a-z]+)");
  for (int page = 0; page < 30; ++page) {
    SCOPED_TRACE(page);
    const auto rows = screen_rows(shown);
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows[0].starts_with("ZUB — NEW BIP MULTI")) << shown;
    // The head's rows: between the title and the menu's first item, counts aside.
    // The last page starts at the first row not shown and may leave blank rows above the menu.
    std::size_t in_view = 0, blank_run = 0;
    for (std::size_t r = 1; r < rows.size() && rows[r].find("1  Show seed") == std::string::npos; ++r) {
      if (rows[r].starts_with("  ↑ ") || rows[r].starts_with("  ↓ ")) continue;
      blank_run = rows[r].find_first_not_of(' ') == std::string::npos ? blank_run + 1 : 0;
      ++in_view;
      for (auto it = std::sregex_iterator(rows[r].begin(), rows[r].end(), word); it != std::sregex_iterator(); ++it)
        words[std::stoi((*it)[1])] = (*it)[2];
    }
    const std::size_t total = in_view - blank_run + counted(shown, "↑") + counted(shown, "↓");
    if (head_rows) {
      EXPECT_EQ(total, *head_rows) << shown;
    }
    head_rows = total;
    if (counted(shown, "↓") == 0) break;
    const std::string before = shown;
    pane.keys("PageDown");
    ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
    shown = pane.screen();
    ASSERT_NE(shown, before) << "PgDn with rows counted below did not move\n" << shown;
  }
  EXPECT_EQ(words.size(), 24u) << shown;
  for (int n = 1; n <= 24; ++n) EXPECT_TRUE(words.contains(n)) << "word " << n << " never shown";
  pane.terminate_program();
}

// How many times `what` is in `shown`.
std::size_t occurrences(const std::string& shown, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = shown.find(what); at != std::string::npos; at = shown.find(what, at + what.size())) ++n;
  return n;
}

// A menu answered stays on the screen once, as it stood when it was answered (the highlight where
// the keys left it, the answer's row under it), with the prompt that came next under it: the
// screen, and a resize after it, show that, not the menu's redraws one under another. Back at
// 80x24 the screen is the one first drawn there.
TEST(ScreenModelE2E, AnAnsweredMenuIsLaidOutOnceAfterAResize) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  pane.tmux("resize-window -t e2e -x 80 -y 24");
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "settle-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "ZUB — WALLET", "1"));
  ASSERT_NO_FATAL_FAILURE(create_zub_wallet_at_its_menu(pane, "wallet-password"));
  // Down to "Change password", whose first prompt is written under the menu.
  for (const std::string highlighted : {">  2  Send ZUB", ">  3  Recovery key", ">  4  Change password"}) {
    pane.keys("Down");
    (void)wait_screen(pane, [&](const std::string& s) { return s.find(highlighted) != std::string::npos; });
  }
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("Current ZUB Wallet password:")) << pane.screen();
  const std::string wide = pane.screen();
  auto expect_once = [](const std::string& shown) {
    EXPECT_EQ(occurrences(shown, "ZUB — ZUB WALLET POST-QUANTUM"), 1u) << shown;
    EXPECT_EQ(occurrences(shown, "Refresh balance"), 1u) << shown;
    EXPECT_EQ(occurrences(shown, "ESC < Back"), 1u) << shown;
    EXPECT_EQ(occurrences(shown, ">  4  Change password"), 1u) << shown;
    EXPECT_EQ(occurrences(shown, "rows"), 0u) << shown;
    EXPECT_LT(shown.find("Change password"), shown.find("Current ZUB Wallet password:")) << shown;
  };
  expect_once(wide);
  // Each screen is read once the program has taken the resize and gone still: a screen of the
  // size before may fit the window too.
  PaneControl control(pane);
  for (const Size size : {Size{36, 24}, Size{100, 40}, Size{80, 24}}) {
    SCOPED_TRACE(name_of(size));
    control.resize(size.cols, size.rows);
    ASSERT_TRUE(control.settle_after_resize(size.cols, size.rows));
    const std::string shown = control.screen();
    std::cout << "the answered menu resized to " << name_of(size) << ":\n" << shown << "\n";
    expect_once(shown);
  }
  EXPECT_EQ(control.screen(), wide) << "the answered menu at 80x24 again is not the screen first drawn there";
  pane.terminate_program();
}

// Send ZUB's confirmation and the node's reply, each drawn at 80x24, resized to 30x10 and back: at
// 30x10 the title, the recipient and the amount (then the transaction hash) stay whole in view;
// back at 80x24 the screen is the one first drawn there, row for row: the wide layout is back and
// nothing of the narrow one is left.
// First run at 80x24 against `node`, a ZUB Wallet made, and Send ZUB answered up to its
// confirmation (12.5 ZUB to `recipient`).
// First run at 80x24 against `node` and a ZUB Wallet made, at its menu.
void zub_wallet_made(const Pane& pane, const FakeZubNode& node, const std::string& profile_password) {
  pane.tmux("resize-window -t e2e -x 80 -y 24");
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, profile_password));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Transaction history", "1"));
  ASSERT_NO_FATAL_FAILURE(create_zub_wallet_at_its_menu(pane, "wallet-password"));
}

void send_zub_up_to_confirmation(const Pane& pane, const FakeZubNode& node, const std::string& recipient,
                                 const std::string& profile_password) {
  ASSERT_NO_FATAL_FAILURE(zub_wallet_made(pane, node, profile_password));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Refresh balance", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Recipient (zub1...):", recipient));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Amount ZUB:", "12.5"));
}

// What a send confirms is in view whenever Confirm can be chosen: the recipient and the amount
// stand whole in the first view with the menu under them, in Russian after a resize from 80x24 to
// 30x10 and in English drawn at 30x10 itself; the sender's rows above them are counted and PgUp
// reaches them; a window too low for what is confirmed says the rows its Confirm waits for, and
// Enter on it then sends nothing.
TEST(ScreenModelE2E, WhatASendConfirmsIsInTheFirstViewAtAnySize) {
  REQUIRE_TMUX();
  const std::string recipient = "zub15c0ffee1d2e3f40a9b8c7d6e5f4a3b2c1d0e9f8a";
  const std::string tx_hash = "0x7d3f9a0c5b2e8d41a6c0e9f7b3d5182c4e6a8b0d2f4c6e8a0b2d4f6a8c0e2b4d";
  const struct {
    bool russian;
    Size drawn;     // the window the confirmation is drawn in
    Size resized;   // the window it is then looked at in
  } cases[] = {{true, {80, 24}, {30, 10}}, {false, {30, 10}, {30, 10}}, {false, {80, 24}, {30, 8}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.russian ? "RU " : "EN ") + name_of(c.drawn) + " -> " + name_of(c.resized));
    FakeZubNode node;
    node.fix_balance(FakeZubNode::FixedReply{200, nlohmann::json{{"balance", "1250000.500000"}}.dump()});
    node.fix_transfer(FakeZubNode::FixedReply{200, nlohmann::json{{"ok", true}, {"tx_hash", tx_hash}}.dump()});
    Pane pane;
    ASSERT_NO_FATAL_FAILURE(zub_wallet_made(pane, node, "confirm-view-pw"));
    if (c.russian) {
      pane.keys("Escape");
      ASSERT_TRUE(pane.waits_for_key_at("My ZUB Wallet")) << pane.screen();
      pane.keys("Escape");
      ASSERT_TRUE(pane.waits_for_key_at("Transaction history")) << pane.screen();
      pane.keys("Escape");
      ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "9"));
      ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Russian (RU)", "3"));
      ASSERT_TRUE(pane.waits_for_key_at("Язык: RU")) << pane.screen();
      pane.keys("Escape");
      ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "выбери раздел:", "2"));
      ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "История операций", "1"));
      ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Мой ZUB Wallet", "1"));
      ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Введите пароль ZUB Wallet:", "wallet-password"));
      ASSERT_TRUE(pane.waits_for_key_at("Обновить баланс")) << pane.screen();
    }
    (void)resize_to(pane, c.drawn, [](const std::string& s) { return s.find("> ") != std::string::npos; });
    const std::string to_label = c.russian ? "Получатель: " : "Recipient: ";
    const std::string amount_label = c.russian ? "Сумма ZUB:  12.5" : "Amount ZUB: 12.5";
    const std::string from_label = c.russian ? "С адреса: " : "From:      ";
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, c.russian ? "Обновить баланс" : "Refresh balance", "2"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, c.russian ? "Получатель (zub1...):" : "Recipient (zub1...):", recipient));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, c.russian ? "Сумма ZUB:" : "Amount ZUB:", "12.5"));
    const std::string confirm = c.russian ? "1  Подтвердить" : "1  Confirm and";
    const std::string waits = c.russian ? "(нужно " : "(needs ";
    auto ready = [&](const std::string& s) {
      return s.find("> ") != std::string::npos && (s.find(confirm) != std::string::npos || s.find(waits) != std::string::npos);
    };
    ASSERT_TRUE(pane.waits_for_key_when(ready)) << pane.screen();
    const std::string shown = resize_to(pane, c.resized, ready);
    std::cout << "the confirmation drawn at " << name_of(c.drawn) << ", seen at " << name_of(c.resized) << ":\n"
              << shown << "\n";
    const bool confirmable = shown.find(confirm) != std::string::npos;
    if (confirmable) {
      EXPECT_NE(joined(shown).find(to_label + recipient), std::string::npos) << shown;
      EXPECT_NE(shown.find(amount_label), std::string::npos) << shown;
    } else {
      EXPECT_NE(shown.find(waits), std::string::npos) << shown;
      EXPECT_EQ(joined(shown).find(recipient.substr(0, 12)), std::string::npos) << "a part of what is confirmed\n" << shown;
      // Enter on the waiting Confirm sends nothing: the screen stays.
      pane.keys("Enter");
      ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
      EXPECT_NE(pane.screen().find(waits), std::string::npos) << pane.screen();
      EXPECT_TRUE(node.transfers().empty());
    }
    if (counted(shown, "↑") > 0) {
      const std::string up = page_to_the_end(pane, "PageUp");
      EXPECT_NE(joined(up).find(from_label), std::string::npos) << "the sender's rows never reached\n" << up;
    }
    pane.terminate_program();
  }
}

TEST(ScreenModelE2E, SendZubIsLaidOutAgainNarrowerAndWider) {
  REQUIRE_TMUX();
  const std::string recipient = "zub15c0ffee1d2e3f40a9b8c7d6e5f4a3b2c1d0e9f8a";
  const std::string tx_hash = "0x7d3f9a0c5b2e8d41a6c0e9f7b3d5182c4e6a8b0d2f4c6e8a0b2d4f6a8c0e2b4d";
  FakeZubNode node;
  node.fix_balance(FakeZubNode::FixedReply{200, nlohmann::json{{"balance", "1250000.500000"}}.dump()});
  node.fix_transfer(FakeZubNode::FixedReply{200, nlohmann::json{{"ok", true}, {"tx_hash", tx_hash}}.dump()});
  Pane pane;
  ASSERT_NO_FATAL_FAILURE(send_zub_up_to_confirmation(pane, node, recipient, "send-model-pw"));
  ASSERT_TRUE(pane.waits_for_key_when([](const std::string& s) {
    return s.find("> ") != std::string::npos && s.find("Confirm and send") != std::string::npos;
  })) << pane.screen();
  const std::string wide_confirm = pane.screen();
  {
    const std::string narrow = resize_to(pane, {30, 10}, [](const std::string& s) { return s.find("Confirm and") != std::string::npos; });
    std::cout << "the confirmation resized to 30x10:\n" << narrow << "\n";
    EXPECT_TRUE(narrow.starts_with("SEND ZUB")) << narrow;
    EXPECT_NE(joined(narrow).find("Recipient: " + recipient), std::string::npos) << narrow;
    EXPECT_NE(narrow.find("Amount ZUB: 12.5"), std::string::npos) << narrow;
    const std::string back = resize_to(pane, {80, 24}, [&](const std::string& s) { return s == wide_confirm; });
    EXPECT_EQ(back, wide_confirm) << "the confirmation at 80x24 again is not the one first drawn there";
  }
  ASSERT_NO_FATAL_FAILURE(confirm_prompt(pane, "Confirm and send", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "ZUB Wallet password:", "wallet-password"));
  ASSERT_TRUE(pane.waits_for_key_at("Enter to continue")) << pane.screen();
  const std::string wide_reply = pane.screen();
  {
    const std::string narrow = resize_to(pane, {30, 10}, [](const std::string& s) { return s.find("SEND ZUB") != std::string::npos; });
    std::cout << "the reply resized to 30x10:\n" << narrow << "\n";
    EXPECT_TRUE(narrow.starts_with("SEND ZUB")) << narrow;
    const std::string back = resize_to(pane, {80, 24}, [&](const std::string& s) { return s == wide_reply; });
    EXPECT_EQ(back, wide_reply) << "the reply at 80x24 again is not the one first drawn there";
  }
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Refresh balance")) << pane.screen();
  pane.terminate_program();
}

// A node whose reply to a send is 340 kB: the screen keeps its title, the recipient and the amount
// above a reply of a few rows and a count of what it leaves out, and the hash under it whole.
TEST(ScreenModelE2E, ANodesLongReplyToASendTakesAFewRows) {
  REQUIRE_TMUX();
  const std::string recipient = "zub15c0ffee1d2e3f40a9b8c7d6e5f4a3b2c1d0e9f8a";
  const std::string tx_hash = "0x3e5c7b9d1f0a2c4e6b8d0f1a3c5e7b9d9f1c4e7a2b8d03f65e1a7c9b4d2f806a";
  const std::string message(340000, 'w');
  FakeZubNode node;
  node.fix_balance(FakeZubNode::FixedReply{200, nlohmann::json{{"balance", "1250000.500000"}}.dump()});
  node.fix_transfer(
      FakeZubNode::FixedReply{200, nlohmann::json{{"ok", true}, {"tx_hash", tx_hash}, {"message", message}}.dump()});
  Pane pane;
  ASSERT_NO_FATAL_FAILURE(send_zub_up_to_confirmation(pane, node, recipient, "send-reply-pw"));
  ASSERT_NO_FATAL_FAILURE(confirm_prompt(pane, "Confirm and send", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "ZUB Wallet password:", "wallet-password"));
  const std::string shown = wait_screen(pane, [](const std::string& s) { return s.find("Enter to continue") != std::string::npos; });
  std::cout << "the screen after a 340 kB reply:\n" << shown << "\n";
  EXPECT_TRUE(shown.starts_with("SEND ZUB")) << shown;
  EXPECT_NE(joined(shown).find("Recipient: " + recipient), std::string::npos) << shown;
  EXPECT_NE(shown.find("Amount ZUB: 12.5"), std::string::npos) << shown;
  EXPECT_NE(joined(shown).find(tx_hash), std::string::npos) << shown;
  const std::regex left_out("\\(and ([0-9]+) more characters of the node's reply\\)");
  std::smatch m;
  const std::string rows = joined(shown);
  ASSERT_TRUE(std::regex_search(rows, m, left_out)) << shown;
  EXPECT_GT(std::stoul(m[1]), 339000u);
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Refresh balance")) << pane.screen();
  pane.terminate_program();
}

// What a screen wrote under its table, in a small window: shown (between the table's Back row and
// the input line), or counted as rows of the view above the table ("↓ 4 rows"), where PgDn reaches
// them.
bool rows_under_shown_or_counted(const std::string& shown, const std::string& under) {
  const auto rows = screen_rows(shown);
  for (const auto& row : rows) {
    if (row.find("ESC < ") != std::string::npos) break;
    if (std::regex_search(row, std::regex("^  ↓ [0-9]+ rows?$"))) return true;
  }
  bool after_back = false;
  for (const auto& row : rows) {
    if (row.find("ESC < ") != std::string::npos) {
      after_back = true;
      continue;
    }
    if (!after_back) continue;
    if (row.starts_with(">")) break;
    if (row.find(under) != std::string::npos) return true;
  }
  return false;
}

// A screen drawn in a 30x10 window and then grown to 80x24 is the screen drawn at 80x24, row for
// row: no screen decides by the window what it writes (the start screen's blank rows, rules and
// advice, the device binding's advice, Settings' notice), and what it writes is laid out again at
// the new width (a paragraph, the Multi Wallet's chain rows). In the small window what a screen
// writes under its table is shown or counted.
TEST(ScreenModelE2E, AScreenDrawnLowAndGrownIsTheScreenDrawnWide) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  const std::string link = shell_quote(node.base_url() + "/chat/?node=node1");
  auto grown_is_wide = [&](const std::string& what, const std::string& wide) {
    const std::string grown = resize_to(pane, {80, 24}, [&](const std::string& s) { return s == wide; });
    EXPECT_EQ(grown, wide) << what << ": drawn at 30x10 and grown to 80x24 is not the screen drawn at 80x24\n"
                           << "drawn at 80x24:\n" << wide << "\ngrown:\n" << grown;
  };

  // The start screen, drawn at 80x24 in one run and at 30x10 in the next.
  pane.tmux("resize-window -t e2e -x 80 -y 24");
  pane.start(ZUB_E2E_CLI, link);
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "1 · EN      2 · RU", ""));
  ASSERT_TRUE(pane.waits_for_key_at("Local profile not found")) << pane.screen();
  const std::string start_wide = pane.screen();
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.tmux("resize-window -t e2e -x 30 -y 10");
  pane.start(ZUB_E2E_CLI, link);
  const std::string start_low = wait_screen(pane, [](const std::string& s) {
    return s.find("1 · EN") != std::string::npos || s.find("Create new") != std::string::npos;
  });
  if (start_low.find("1 · EN") != std::string::npos) {
    ASSERT_TRUE(pane.waits_for_key_at("1 · EN")) << pane.screen();
    pane.keys("Enter");
  }
  ASSERT_TRUE(pane.waits_for_key_at("Create new")) << pane.screen();
  std::cout << "the start screen drawn at 30x10:\n" << pane.screen() << "\n";
  grown_is_wide("the start screen", start_wide);
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Local profile not found", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Create profile password:", "grown-password"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Confirm profile password:", "grown-password"));
  ASSERT_TRUE(pane.waits_for_key_at("Show key")) << pane.screen();
  pane.keys("Escape");
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "choose section:", "2"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Multi Wallet BIP", "2"));
  ASSERT_NO_FATAL_FAILURE(create_multi_wallet_at_its_menu(pane, "bip-password"));
  pane.keys("Escape");
  ASSERT_TRUE(pane.waits_for_key_at("My Multi Wallet")) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.waits_for_key_at("Multi Wallet BIP")) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.waits_for_key_at("choose section:")) << pane.screen();

  // From the main menu: the keys that open a screen (each answered once its screen shows `asked`)
  // and, once open, what shows it is drawn; Escapes lead back to the main menu.
  struct Step {
    std::string asked;
    std::string typed;
  };
  struct Screen {
    std::string name;
    std::vector<Step> open;
    std::string drawn;  // shown once the screen is drawn, at 80x24 and at 30x10 alike
    std::string under;  // what the screen writes under its table, if anything
    int escapes;
  };
  const Screen screens[] = {
      {"profile security", {{"choose section:", "1"}, {"ZUB — MY PROFILE", "6"}}, "Enable binding", "", 2},
      {"Settings", {{"choose section:", "9"}}, "Russian (RU)", "Seed phrase is not translated", 1},
      {"the Multi Wallet",
       {{"choose section:", "2"}, {"Multi Wallet BIP", "2"}, {"My Multi Wallet", "1"}, {"password:", "bip-password"}},
       "Refresh balances",
       "",
       3},
  };
  auto open = [&](const Screen& screen) {
    for (const Step& step : screen.open) {
      const std::string at = wait_screen(pane, [&](const std::string& s) { return s.find(step.asked) != std::string::npos; });
      if (at.find(step.asked) == std::string::npos || !pane.waits_for_key_at(step.asked)) return std::string();
      pane.literal(step.typed);
      pane.keys("Enter");
    }
    if (!pane.waits_for_key_at(screen.drawn)) return std::string();
    return pane.screen();
  };
  auto leave = [&](const Screen& screen) {
    for (int i = 0; i < screen.escapes; ++i) {
      ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
      pane.keys("Escape");
    }
    ASSERT_TRUE(pane.waits_for_key_at("choose section:")) << pane.screen();
  };
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.name);
    const std::string wide = open(screen);
    ASSERT_NE(wide.find(screen.drawn), std::string::npos) << wide;
    ASSERT_NO_FATAL_FAILURE(leave(screen));
    (void)resize_to(pane, {30, 10}, [](const std::string& s) { return s.find("> ") != std::string::npos; });
    const std::string low = open(screen);
    std::cout << screen.name << " drawn at 30x10:\n" << low << "\n";
    ASSERT_NE(low.find(screen.drawn), std::string::npos) << low;
    if (!screen.under.empty()) {
      EXPECT_TRUE(rows_under_shown_or_counted(low, screen.under)) << "the rows under the table neither shown nor counted\n" << low;
      for (const Size size : {Size{36, 10}, Size{36, 11}}) {
        const std::string other = resize_to(pane, size, [&](const std::string& s) { return s.find(screen.drawn) != std::string::npos; });
        EXPECT_TRUE(rows_under_shown_or_counted(other, screen.under))
            << name_of(size) << ": the rows under the table neither shown nor counted\n" << other;
      }
      (void)resize_to(pane, {30, 10}, [&](const std::string& s) { return s.find(screen.drawn) != std::string::npos; });
    }
    grown_is_wide(screen.name, wide);
    ASSERT_NO_FATAL_FAILURE(leave(screen));
  }
  pane.terminate_program();
}

// The screen's letters: its rows one after the other with every blank left out, so that a value
// broken where a row ends (its rows indented or not) reads as the value it is.
std::string letters_of(const std::string& screen) {
  std::string out;
  for (const char c : screen)
    if (c != ' ' && c != '\n') out += c;
  return out;
}

// Send ZUB's reply drawn at 80x24 and narrowed is broken again from its text, never cut with "…";
// drawn at 30x10 (its recipient answered on the row under the prompt, which a wider window shows
// after the prompt) and grown to 80x24 it is the reply drawn at 80x24.
TEST(ScreenModelE2E, SendZubsReplyIsLaidOutAgainAtEveryWidth) {
  REQUIRE_TMUX();
  const std::string recipient = "zub15c0ffee1d2e3f40a9b8c7d6e5f4a3b2c1d0e9f8a";
  const std::string tx_hash = "0x7d3f9a0c5b2e8d41a6c0e9f7b3d5182c4e6a8b0d2f4c6e8a0b2d4f6a8c0e2b4d";
  FakeZubNode node;
  node.fix_balance(FakeZubNode::FixedReply{200, nlohmann::json{{"balance", "1250000.500000"}}.dump()});
  node.fix_transfer(FakeZubNode::FixedReply{
      200, nlohmann::json{{"ok", true}, {"tx_hash", tx_hash}, {"note", "accepted into the pool of node one"}}.dump()});
  Pane pane;
  ASSERT_NO_FATAL_FAILURE(send_zub_up_to_confirmation(pane, node, recipient, "send-grown-pw"));
  ASSERT_NO_FATAL_FAILURE(confirm_prompt(pane, "Confirm and send", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "ZUB Wallet password:", "wallet-password"));
  ASSERT_TRUE(pane.waits_for_key_at("Enter to continue")) << pane.screen();
  const std::string wide = pane.screen();
  ASSERT_NE(joined(wide).find("accepted into the pool of node one"), std::string::npos) << wide;
  {
    const std::string narrow = resize_to(pane, {30, 10}, [](const std::string& s) { return s.find("SEND ZUB") != std::string::npos; });
    std::string seen = narrow + page_to_the_end(pane, "PageUp");
    // The views paged down from the top hold the screen's rows in order, each once: their rows
    // without the title, the counts and the prompt's row read as the reply's text, whichever
    // view each of its rows stands in.
    std::string body;
    seen += page_to_the_end(pane, "PageDown", [&](const std::string& shown) {
      const auto rows = screen_rows(shown);
      for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i].find("Enter to continue") == std::string::npos && counted(rows[i], "↑") + counted(rows[i], "↓") == 0)
          body += rows[i];
    });
    std::cout << "the reply narrowed to 30x10:\n" << seen << "\n";
    EXPECT_EQ(seen.find("…"), std::string::npos) << "the reply is cut where it should be broken again\n" << seen;
    EXPECT_NE(letters_of(body).find("acceptedintothepoolofnodeone"), std::string::npos) << seen;
  }
  (void)resize_to(pane, {80, 24}, [&](const std::string& s) { return s == wide; });
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("Refresh balance")) << pane.screen();

  (void)resize_to(pane, {30, 10}, [](const std::string& s) { return s.find("> ") != std::string::npos; });
  pane.literal("2");
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "(zub1...):", recipient));
  ASSERT_TRUE(pane.waits_for_key_at("Amount ZUB:")) << pane.screen();
  {
    // The recipient typed on the row under its prompt stands after the prompt in a wider window.
    const std::string wider = resize_to(pane, {80, 24}, [](const std::string& s) { return s.find("Amount ZUB:") != std::string::npos; });
    EXPECT_NE(wider.find("Recipient (zub1...): " + recipient), std::string::npos) << wider;
    (void)resize_to(pane, {30, 10}, [](const std::string& s) { return s.find("Amount ZUB:") != std::string::npos; });
  }
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Amount ZUB:", "12.5"));
  ASSERT_NO_FATAL_FAILURE(confirm_prompt(pane, "Confirm and", "1"));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "password:", "wallet-password"));
  ASSERT_TRUE(pane.waits_for_key_at("Enter to continue")) << pane.screen();
  std::cout << "the reply drawn at 30x10:\n" << pane.screen() << "\n";
  const std::string grown = resize_to(pane, {80, 24}, [&](const std::string& s) { return s == wide; });
  EXPECT_EQ(grown, wide) << "the reply drawn at 30x10 and grown is not the one drawn at 80x24";
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Refresh balance")) << pane.screen();
  pane.terminate_program();
}


// Each of `values` in the view is whole or not there at all: once its whole occurrences are taken
// out, no piece of it is left. Gives how many whole ones there were of each.
std::vector<std::size_t> expect_whole_or_none(const std::string& shown, const std::vector<std::string>& values) {
  std::string rest = letters_of(shown);
  std::vector<std::size_t> whole;
  for (const std::string& value : values) {
    std::size_t n = 0;
    for (std::size_t at = rest.find(value); at != std::string::npos; at = rest.find(value, at)) {
      rest.erase(at, value.size());
      ++n;
    }
    whole.push_back(n);
  }
  for (const std::string& value : values)
    for (std::size_t at = 0; at + 8 <= value.size(); ++at)
      if (rest.find(value.substr(at, 8)) != std::string::npos) {
        ADD_FAILURE() << "a view shows " << value << " in part (" << value.substr(at, 8) << ")\n" << shown;
        return whole;
      }
  return whole;
}

// Send ZUB's reply at 30x10: every view PgUp and PgDn reach shows each value of the node's reply
// the user copies (its transaction hash, an id) whole or not at all, in the node's reply and under
// it alike, and each of them is reached whole in the reply; drawn at 30x10, and drawn at 80x24
// then narrowed.
TEST(ScreenModelE2E, SendZubsReplyShowsItsValuesWholeOrNotAtAllInEveryView) {
  REQUIRE_TMUX();
  const std::string recipient = "zub15c0ffee1d2e3f40a9b8c7d6e5f4a3b2c1d0e9f8a";
  const std::string hash = "3e5c7b9d1f0a2c4e6b8d0f1a3c5e7b9d9f1c4e7a2b8d03f65e1a7c9b4d2f806a";
  const std::string block_id = "blk-9c41e07f2b8d5a36e1f0a7c9b3d42e8a";
  const struct {
    std::string reply;
    std::vector<std::string> values;  // the reply's values to copy
    Size drawn;
  } cases[] = {
      {nlohmann::json{{"ok", true}, {"tx_hash", hash}}.dump(), {hash}, {30, 10}},
      {nlohmann::json{{"ok", true}, {"tx_hash", hash}}.dump(), {hash}, {80, 24}},
      {nlohmann::json{{"ok", true}, {"note", "accepted into the pool"}, {"block_id", block_id}, {"tx_hash", "0x" + hash}}.dump(),
       {hash, block_id}, {30, 10}},
  };
  FakeZubNode node;
  node.fix_balance(FakeZubNode::FixedReply{200, nlohmann::json{{"balance", "1250000.500000"}}.dump()});
  Pane pane;
  ASSERT_NO_FATAL_FAILURE(zub_wallet_made(pane, node, "send-views-pw"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply + " drawn at " + name_of(c.drawn));
    node.fix_transfer(FakeZubNode::FixedReply{200, c.reply});
    (void)resize_to(pane, c.drawn, [](const std::string& s) { return s.find("> ") != std::string::npos; });
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Refresh balance", "2"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "(zub1...):", recipient));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Amount ZUB:", "12.5"));
    ASSERT_NO_FATAL_FAILURE(confirm_prompt(pane, "Confirm and", "1"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "password:", "wallet-password"));
    ASSERT_TRUE(pane.waits_for_key_at("Enter to continue")) << pane.screen();
    (void)resize_to(pane, {30, 10}, [](const std::string& s) { return s.find("Enter to continue") != std::string::npos; });
    std::vector<std::size_t> most(c.values.size(), 0);  // the most whole ones of each in one view
    std::string views;
    auto look = [&](const std::string& shown) {
      views += shown + "\n";
      const std::vector<std::size_t> whole = expect_whole_or_none(shown, c.values);
      for (std::size_t i = 0; i < whole.size(); ++i) most[i] = std::max(most[i], whole[i]);
    };
    (void)page_to_the_end(pane, "PageUp", look);
    (void)page_to_the_end(pane, "PageDown", look);
    std::cout << "the reply's views at 30x10, from the top:\n" << views;
    // The reply's own values are reached whole (the hash is also under the reply).
    for (std::size_t i = 0; i < c.values.size(); ++i)
      EXPECT_GE(most[i], 1u) << c.values[i] << " never shown whole\n" << views;
    EXPECT_NE(letters_of(views).find("\"tx_hash\":\"" + std::string(c.reply.find("0x") != std::string::npos ? "0x" : "") + hash + "\""),
              std::string::npos)
        << "the reply's hash never shown whole\n" << views;
    (void)resize_to(pane, {80, 24}, [](const std::string& s) { return s.find("Enter to continue") != std::string::npos; });
    ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
    pane.keys("Enter");
    ASSERT_TRUE(pane.waits_for_key_at("Refresh balance")) << pane.screen();
  }
  pane.terminate_program();
}

// A refusal that stands on the start screen for a moment (an unknown choice) is laid out again
// when the window is resized meanwhile: the screen grown from 30x10 to 80x24 shows its title on
// one row under the refusal's moment, not the narrow rows it was drawn in, and an Esc pressed
// meanwhile is not echoed over it. The moment is short, so the choice is refused again until the
// grown screen is seen while the refusal stands.
TEST(ScreenModelE2E, TheStartScreensRefusalIsLaidOutAgainWhenTheWindowGrows) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  pane.tmux("resize-window -t e2e -x 30 -y 10");
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  const std::string first = wait_screen(pane, [](const std::string& s) {
    return s.find("1 · EN") != std::string::npos || s.find("Create new") != std::string::npos;
  });
  if (first.find("1 · EN") != std::string::npos) {
    ASSERT_TRUE(pane.waits_for_key_at("1 · EN")) << pane.screen();
    pane.keys("Enter");
  }
  int seen = 0;
  for (int attempt = 0; attempt < 5 && seen == 0; ++attempt) {
    SCOPED_TRACE(attempt);
    pane.tmux("resize-window -t e2e -x 30 -y 10");
    ASSERT_TRUE(pane.waits_for_key_at("Create new")) << pane.screen();
    pane.literal("4");
    pane.keys("Enter");
    const std::string refused =
        wait_screen(pane, [](const std::string& s) { return s.find("unknown command") != std::string::npos; });
    // A key pressed meanwhile waits for the menu; the terminal does not echo it over the screen.
    ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
    pane.keys("Escape");
    std::this_thread::sleep_for(100ms);
    const std::string pressed = pane.screen();
    if (pressed.find("unknown command") != std::string::npos) {
      EXPECT_EQ(pressed.find("^["), std::string::npos) << "a key pressed meanwhile was echoed\n" << pressed;
    }
    pane.tmux("resize-window -t e2e -x 80 -y 24");
    // The resize may still be on its way: the screen is looked at until it shows the new width or
    // the refusal's moment is over.
    std::string grown = pane.screen();
    for (int look = 0; look < 100 && grown.find("unknown command") != std::string::npos &&
                       grown.find("Trust: none pinned · RNG ok") == std::string::npos;
         ++look) {
      std::this_thread::sleep_for(10ms);
      grown = pane.screen();
    }
    if (grown.find("unknown command") == std::string::npos) continue;  // the moment was over
    ++seen;
    std::cout << "30x10, an unknown choice refused:\n" << refused << "\ngrown to 80x24 meanwhile:\n" << grown << "\n";
    EXPECT_NE(grown.find("Trust: none pinned · RNG ok"), std::string::npos)
        << "not laid out again at the new width\n" << grown;
  }
  EXPECT_GT(seen, 0) << "the refusal was never seen after the resize";
  pane.terminate_program();
  pane.expect_sane_terminal();
}

}  // namespace screen_model
}  // namespace zub::test
