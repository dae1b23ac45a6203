// What the crawl holds a screen to, on screens written out here: a small window's screen against
// the same screen in a tall window (rows shown or counted, in both languages, a whole value
// replaced by the window it needs, rows left over, labels cut, items hidden), and the short forms
// bound to their screens. The crawl itself runs against the real binary; these cases keep its
// reading honest when the console's layout is right, and strict when it is not.

#include <gtest/gtest.h>

#include "e2e/crawl/layout.hpp"
#include "e2e/crawl/screen_reading.hpp"

namespace zub::test::crawl {
namespace {

const std::string kTallScreen =
    "ZUB — PROFILE RECOVERY KEY\n"
    "-----------------------------\n"
    "zubprf1q8edufkxlzvprp0nd0xxr39\n"
    "tcrutvshyq7jkftth94lncq2rajmsv\n"
    "l0a69y\n"
    "-----------------------------\n"
    "  >  1  Show key\n"
    "     2  Hide key\n"
    "     3  Постквантовое\n"
    "        шифрование файлов\n"
    "     4  Settings\n"
    "  ESC < Back\n"
    ">\n";

struct Case {
  const char* what;
  std::string small;
  std::size_t rows;
  std::vector<std::string> found;  // the start of each finding, in order
};

TEST(CrawlReading, SmallWindowAgainstTheTallOne) {
  const std::vector<Case> cases = {
      {"every row shown", kTallScreen, 24, {}},
      {"rows counted below the title",
       "ZUB — PROFILE RECOVERY KEY\n  ↓ 5 rows\n  >  1  Show key\n     2  Hide key\n     3  Постквантовое\n"
       "        шифрование файлов\n     4  Settings\n  ESC < Back\n>\n",
       10,
       {}},
      {"rows counted above and below, in Russian",
       "ZUB — PROFILE RECOVERY KEY\n  ↑ строк: 2\ntcrutvshyq7jkftth94lncq2rajmsv\n  ↓ строк: 2\n  >  1  Show key\n"
       "     2  Hide key\n  ↓ ещё 2\n  ESC < Back\n>\n",
       10,
       {}},
      {"a key replaced by the window it needs",
       "ZUB — PROFILE RECOVERY KEY\n(needs a window of 14 rows)\n  >  1  Show key\n     2  Hide key\n"
       "  ↓ 2 more\n  ESC < Back\n>\n",
       10,
       {}},
      {"a key's last row drawn over by the menu",
       "ZUB — PROFILE RECOVERY KEY\n-----------------------------\nzubprf1q8edufkxlzvprp0nd0xxr39\n"
       "tcrutvshyq7jkftth94lncq2rajmsv\n  >  1  Show key\n     2  Hide key\n  ↓ 2 more\n  ESC < Back\n>\n",
       10,
       {"the head hides 2 rows, counts 0"}},
      {"the title scrolled away",
       "zubprf1q8edufkxlzvprp0nd0xxr39\ntcrutvshyq7jkftth94lncq2rajmsv\nl0a69y\n-----------------------------\n"
       "  >  1  Show key\n     2  Hide key\n  ↓ 2 more\n  ESC < Back\n>\n",
       10,
       {"the head lost its title", "the head hides 2 rows, counts 0"}},
      {"a count that says more than is hidden",
       "ZUB — PROFILE RECOVERY KEY\n  ↓ 6 rows\n  >  1  Show key\n     2  Hide key\n  ↓ 2 more\n  ESC < Back\n>\n",
       10,
       {"the head hides 5 rows, counts 6"}},
      {"a window asked for that the screen has",
       "ZUB — PROFILE RECOVERY KEY\n(needs a window of 14 rows)\n  >  1  Show key\n     2  Hide key\n"
       "  ↓ 2 more\n  ESC < Back\n>\n",
       14,
       {"asks for a window it has"}},
      {"a rule left over from a wider layout",
       "ZUB — PROFILE RECOVERY KEY\n-----------------------------\n-----\n  ↓ 4 rows\n  >  1  Show key\n"
       "     2  Hide key\n  ↓ 2 more\n  ESC < Back\n>\n",
       10,
       {"a row not in the tall window's layout"}},
      {"a label's second row hidden",
       "ZUB — PROFILE RECOVERY KEY\n  ↓ 5 rows\n  >  1  Show key\n     2  Hide key\n     3  Постквантовое\n"
       "  ↓ 1 more\n  ESC < Back\n>\n",
       10,
       {"a label not whole"}},
      {"items hidden and not counted",
       "ZUB — PROFILE RECOVERY KEY\n  ↓ 5 rows\n  >  1  Show key\n     2  Hide key\n  ESC < Back\n>\n",
       10,
       {"the menu hides 2 items, counts 0"}},
  };
  const Layout truth = layout_of(kTallScreen, true);
  ASSERT_EQ(truth.head.size(), 6u);
  ASSERT_EQ(truth.items.size(), 4u);
  EXPECT_EQ(truth.items[2].label, "Постквантовое шифрование файлов");
  for (const Case& c : cases) {
    const std::vector<std::string> found = against_truth(layout_of(c.small, true), truth, c.rows);
    std::string all;
    for (const std::string& f : found) all += "\n  " + f;
    ASSERT_EQ(found.size(), c.found.size()) << c.what << all;
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_TRUE(found[i].starts_with(c.found[i])) << c.what << all;
  }
}

// A tall window pads a head with blank rows down to its menu: a count owes them nothing, but a
// row with text left out is counted.
TEST(CrawlReading, BlankRowsOfATallWindowAreNoRowsLeftOut) {
  const Layout truth = layout_of("ZUB — WALLET\nBalance: 12.5 ZUB\n\n\n\n\n  >  1  Refresh\n  ESC < Back\n>\n", true);
  EXPECT_TRUE(against_truth(layout_of("ZUB — WALLET\nBalance: 12.5 ZUB\n  >  1  Refresh\n  ESC < Back\n>\n", true),
                            truth, 10)
                  .empty());
  EXPECT_TRUE(against_truth(layout_of("ZUB — WALLET\n  ↓ 2 rows\n  >  1  Refresh\n  ESC < Back\n>\n", true), truth, 10)
                  .empty());
  const auto uncounted = against_truth(layout_of("ZUB — WALLET\n  >  1  Refresh\n  ESC < Back\n>\n", true), truth, 10);
  ASSERT_EQ(uncounted.size(), 1u);
  EXPECT_TRUE(uncounted[0].starts_with("the head hides 1 rows, counts 0"));
}

// A pager's page is laid out by the window's height: a tall window's pages are no truth for it.
TEST(CrawlReading, APagerIsHeldToNoTallWindow) {
  const Layout tall = layout_of("ZUB — GUIDE\n1.1 Wallets\n1.2 Keys\n1.3 Vaults\nESC < Back  page 1/1\n", false);
  const Layout small = layout_of("ZUB — GUIDE\n1.1 Wallets\nESC < Back  page 1/3 · Enter / PgDn next\n", false);
  EXPECT_TRUE(small.paged);
  EXPECT_TRUE(against_truth(small, tall, 4).empty());
  EXPECT_FALSE(layout_of("ZUB — GUIDE\n1.1 Wallets\n  ESC < Back\n", false).paged);
}

// A menu answered above a prompt is the way the screen came, not its menu: its items, counts and
// rows are the screen's head.
TEST(CrawlReading, AMenuAnsweredAboveIsNotTheScreensMenu) {
  const std::string prompt =
      "ZUB — FILES\n  >  1  Sign file\n     2  Verify\n  ↓ 2 more\n  ESC < Back\n> 1\nSignature file\n"
      "Default: contract.pdf.zubsig\n>\n";
  EXPECT_TRUE(items_of(prompt).empty());
  EXPECT_FALSE(hidden_counts(prompt).counted);
  const std::string menu = prompt + "x.zubsig\nZUB — SIGNED\n  >  1  Show signature\n  ESC < Back\n>\n";
  ASSERT_EQ(items_of(menu).size(), 1u);
  EXPECT_EQ(items_of(menu)[0].label, "Show signature");
  const Layout layout = layout_of(menu, true);
  EXPECT_EQ(layout.head.size(), 11u);
  EXPECT_EQ(layout.head[6], "Signature file");
}

TEST(CrawlReading, ShortFormsOnlyOnTheirScreenAndWhole) {
  struct Form {
    const char* title;
    const char* row;
    bool short_form;
  };
  const std::vector<Form> cases = {
      {"ZUB — HISTORY", "    hash: 0xa1b3d5f6...c4f2e7", true},
      {"ZUB — STORAGE", "    hash: 0xa1b3d5f6...c4f2e7", false},
      {"ZUB — HISTORY", "    hash: 0xa1b3d5f6...c4f2e7 and more", false},
      {"ZUB - My NFT", "http://127.0.0.1:44519…", true},
      {"ZUB - My NFT", "http://127.0.0.1:44519/zub-cloud/eu-central…", false},
      {"ZUB — STORAGE", "http://127.0.0.1:44519…", false},
      {"ZUB Mining Start", "  Genesis:              9f1c4e7a2b8d…", true},
      {"ZUB — MINING", "  9f1c4e7a2b8d…", false},
      {"ZUB — EXTRACT FILE FROM VAULT", ">  1. contract-draft-…oth-partners.pdf 35", true},
      {"ZUB — LOCAL VAULT", "epoch: 1  sha256: 02077f70a9bb...", true},
      {"ZUB — LOCAL VAULT", "02077f70a9bb...", true},
      {"ZUB — ADD FILE TO VAULT", "02077f70a9bb...", true},
      {"ZUB — STORAGE", "02077f70a9bb...", false},
      {"ZUB — ИСТОРИЯ", "    хеш: 0xa1b3d5f6...c4f2e7", true},
      {"ZUB — MY PROFILE", "  >  1  Profile address .. zubi1...", true},
      {"SEND ZUB", "Press Enter to continue...", true},
      {"SEND ZUB", "12.5 ZUB sent to zub15c0ffee1d...", false},
      {"ОТПРАВИТЬ ZUB", "  {\"ok\":true,\"tx_hash\":\"25db0…", true},
      {"ОТПРАВИТЬ ZUB", "  57278353409f364be1f88a29384…", true},
      {"ZUB — WALLET", "  57278353409f364be1f88a29384…", false},
      {"ZUB — MY PROFILE", "zubi1...", true},
      {"ZUB — MY PROFILE", "zubi1a8f3...", false},
  };
  for (const Form& c : cases) EXPECT_EQ(is_short_form(c.row, c.title), c.short_form) << c.title << " | " << c.row;
}

TEST(CrawlReading, CutMarks) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Press Enter...", true},          {"zubwlt1...", true},      {"node: ...abc12345", true},
      {"Квартальный отч...", true},      {"…", true},               {"Sessions & Chat ...... files", false},
      {"Wallet .. ZUB PQ / ETH", false}, {"(0.0 MB)...", false},    {"Notes .......... local", false},
  };
  for (const auto& [row, cut] : cases) EXPECT_EQ(has_cut_mark(row), cut) << row;
}

}  // namespace
}  // namespace zub::test::crawl
