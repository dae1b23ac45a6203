// What the crawl holds a screen to, on screens written out here: a small window's screen against
// the same screen in a tall window (rows shown or counted, in both languages, a whole value
// replaced by the window it needs, rows left over, labels cut, items hidden), and the short forms
// bound to their screens. The crawl itself runs against the real binary; these cases keep its
// reading honest when the console's layout is right, and strict when it is not.

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "e2e/crawl/layout.hpp"
#include "e2e/crawl/screen_reading.hpp"
#include "support/env.hpp"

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
       {"a value in part (1 of its 3 rows)"}},
      {"a key replaced by the window it needs",
       "ZUB — PROFILE RECOVERY KEY\n(needs a window of 14 rows)\n  >  1  Show key\n     2  Hide key\n"
       "  ↓ 2 more\n  ESC < Back\n>\n",
       10,
       {}},
      {"a key's last row drawn over by the menu",
       "ZUB — PROFILE RECOVERY KEY\n-----------------------------\nzubprf1q8edufkxlzvprp0nd0xxr39\n"
       "tcrutvshyq7jkftth94lncq2rajmsv\n  >  1  Show key\n     2  Hide key\n  ↓ 2 more\n  ESC < Back\n>\n",
       10,
       {"a view that is no window"}},
      {"the title scrolled away",
       "zubprf1q8edufkxlzvprp0nd0xxr39\ntcrutvshyq7jkftth94lncq2rajmsv\nl0a69y\n-----------------------------\n"
       "  >  1  Show key\n     2  Hide key\n  ↓ 2 more\n  ESC < Back\n>\n",
       10,
       {"the head lost its title", "a view that is no window"}},
      {"a count that says more than is hidden",
       "ZUB — PROFILE RECOVERY KEY\n  ↓ 6 rows\n  >  1  Show key\n     2  Hide key\n  ↓ 2 more\n  ESC < Back\n>\n",
       10,
       {"a view that is no window"}},
      {"a window asked for that the screen has",
       "ZUB — PROFILE RECOVERY KEY\n(needs a window of 14 rows)\n  >  1  Show key\n     2  Hide key\n"
       "  ↓ 2 more\n  ESC < Back\n>\n",
       14,
       {"asks for a window it has"}},
      {"a rule left over from a wider layout",
       "ZUB — PROFILE RECOVERY KEY\n-----------------------------\n-----\n  ↓ 4 rows\n  >  1  Show key\n"
       "     2  Hide key\n  ↓ 2 more\n  ESC < Back\n>\n",
       10,
       {"a row not in the tall window's layout", "a view that is no window"}},
      {"a label's second row hidden",
       "ZUB — PROFILE RECOVERY KEY\n  ↓ 5 rows\n  >  1  Show key\n     2  Hide key\n     3  Постквантовое\n"
       "  ↓ 1 more\n  ESC < Back\n>\n",
       10,
       {"a label not whole"}},
      {"rows counted on one side by a count of both",
       "ZUB — PROFILE RECOVERY KEY\n  ↑ 0 ↓ 5 rows\n  >  1  Show key\n     2  Hide key\n  ↓ 2 more\n  ESC < Back\n>\n",
       10,
       {"a count of no rows"}},
      {"rows counted on one side by a count of both, in Russian",
       "ZUB — PROFILE RECOVERY KEY\n  строк: ↑ 0 ↓ 5\n  >  1  Show key\n     2  Hide key\n  ↓ 2 more\n  ESC < Back\n>\n",
       10,
       {"a count of no rows"}},
      {"a head too tall for a window of 6 rows keeps one of its rows and counts the rest",
       "  ↑ 1 ↓ 4 rows\n-----------------------------\n  >  1  Show key\n  ↓ 3 more\n  ESC < Back\n>\n",
       6,
       {}},
      {"in a taller window the same view lost its title",
       "  ↑ 1 ↓ 4 rows\n-----------------------------\n  >  1  Show key\n  ↓ 3 more\n  ESC < Back\n>\n",
       7,
       {"the head lost its title"}},
      {"items hidden and not counted",
       "ZUB — PROFILE RECOVERY KEY\n  ↓ 5 rows\n  >  1  Show key\n     2  Hide key\n  ESC < Back\n>\n",
       10,
       {"the menu hides 2 items, counts 0"}},
  };
  const Layout truth = layout_of(kTallScreen, true);
  ASSERT_EQ(truth.head.size(), 6u);
  ASSERT_EQ(truth.items.size(), 4u);
  EXPECT_EQ(truth.items[2].label, "Постквантовое шифрование файлов");
  const std::vector<Value> values = values_in(truth.view, 30, {});
  for (const Case& c : cases) {
    std::vector<std::string> found = against_truth(layout_of(c.small, true), truth, c.rows);
    for (const std::string& f : view_against_truth(layout_of(c.small, true), truth, values)) found.push_back(f);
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
  EXPECT_TRUE(place_in_truth(layout_of("ZUB — WALLET\n  ↓ 2 rows\n  >  1  Refresh\n  ESC < Back\n>\n", true), truth));
  EXPECT_TRUE(place_in_truth(layout_of("ZUB — WALLET\n  ↓ 1 row\n  >  1  Refresh\n  ESC < Back\n>\n", true), truth));
  EXPECT_FALSE(place_in_truth(layout_of("ZUB — WALLET\n  >  1  Refresh\n  ESC < Back\n>\n", true), truth));
  // The blank rows that pad a view down to its menu show none of the rows with text under it: a
  // count below them owes every one of those, and the head's own blank rows it shows no more.
  const Layout rows = layout_of(
      "ZUB — WALLET\nBalance: 12.5 ZUB\nPending: 0 ZUB\n\nStaked: 0 ZUB\nLocked: 0 ZUB\n\n  >  1  Refresh\n  ESC < Back\n>\n",
      true);
  struct Count {
    const char* what;
    std::string view;
    bool placed;
  };
  const std::vector<Count> counts = {
      {"every row under the view counted", "ZUB — WALLET\nBalance: 12.5 ZUB\n\n\n  ↓ 4 rows\n", true},
      {"the trailing blank row counted too", "ZUB — WALLET\nBalance: 12.5 ZUB\n\n  ↓ 5 rows\n", true},
      {"short by the view's padding rows", "ZUB — WALLET\nBalance: 12.5 ZUB\n\n\n  ↓ 2 rows\n", false},
      {"short by the one padding row", "ZUB — WALLET\nBalance: 12.5 ZUB\n\n  ↓ 3 rows\n", false},
      {"the head's blank row shown under the view", "ZUB — WALLET\n  ↑ 1 row\nPending: 0 ZUB\n\n  ↓ 2 rows\n", true},
      {"short by more than the blank row it shows", "ZUB — WALLET\n  ↑ 1 row\nPending: 0 ZUB\n\n\n  ↓ 1 row\n", false},
  };
  for (const Count& c : counts)
    EXPECT_EQ(place_in_truth(layout_of(c.view + "  >  1  Refresh\n  ESC < Back\n>\n", true), rows).has_value(), c.placed)
        << c.what;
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
  // A confirming item that waits for its window: its label's second row left blank is the
  // table's, and the key typed on the input row ends the rows under it.
  const Layout tall_confirm = layout_of(
      "SEND ETH\nFrom: 0xa8\n─────\n  > 1  Confirm and\n       send\n  ESC < Back\n> 1\n" + std::string(30, '\n'), true);
  const Layout waits_confirm = layout_of("SEND ETH\n  ↑ 2 rows\n\n  > 1  (needs 12 rows)\n\n  ESC < Back\n> 1\n\n", true);
  EXPECT_EQ(waits_confirm.foot, tall_confirm.foot);
  // A key typed into the menu's own input row that did nothing is no answer.
  const std::string waits = "SEND ZUB\n  ↑ 4 rows\n(needs a window of 11 rows)\n\n  > 1  (needs 11 rows)\n  ESC < Back\n> 1\n\n";
  ASSERT_EQ(items_of(waits).size(), 1u);
  EXPECT_EQ(items_of(waits)[0].label, "(needs 11 rows)");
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
      {"ZUB — EXTRACT FILE FROM VAULT", ">  1. contract-draft-…oth-partners.pdf 35", false},
      {"ZUB — LOCAL VAULT", "epoch: 1  sha256: 02077f70a9bb...", true},
      {"ZUB — LOCAL VAULT", "02077f70a9bb...", true},
      {"ZUB — ADD FILE TO VAULT", "02077f70a9bb...", true},
      {"ZUB — ДОБАВИТЬ ФАЙЛ В VAULT", "02077f70a9bb...", true},
      {"ZUB — STORAGE", "02077f70a9bb...", false},
      {"ZUB — ИСТОРИЯ", "    хеш: 0xa1b3d5f6...c4f2e7", true},
      {"ZUB — ИСТОРИЯ MULTI WALLET", "N/A 12.501000 ZUB 2026-01-01 01:00:00 transfer confirmed 0xa1b3d5f6...c4f2e7", true},
      {"ZUB — HISTORY", "IN  12.500000 ZUB 2026-01-01 00:00:00 transfer pending 5380e947e0...f80950", true},
      {"ZUB — HISTORY", "IN  12.500000 ZUB 2026-01-01 00:00:00 transf… pending 5380e947e0...f80950", false},
      {"ZUB — MY PROFILE", "  >  1  Profile address .. zubi1...", true},
      {"SEND ZUB", "Press Enter to continue...", true},
      {"SEND ZUB", "12.5 ZUB sent to zub15c0ffee1d...", false},
      {"ОТПРАВИТЬ ZUB", "  {\"ok\":true,\"tx_hash\":\"25db0…", false},
      {"ОТПРАВИТЬ ZUB", "  57278353409f364be1f88a29384…", false},
      {"SEND ZUB", "  …", false},
      {"SEND ZUB", "  {\"ok\":true,\"tx_hash\":\"25db0…", false},
      {"ZUB — WALLET", "Recipient (zub1…):", true},
      {"ZUB — WALLET", "  9f1c4e7a2b8d03f6… (zub1…)", false},
      {"ZUB  v0.2.0", "  node\xC2\xA0" "9f1c4e7a… (this build pins no", true},
      {"ZUB  v0.2.0", "  node\xC2\xA0" "9f1c4e7a… zub15c0ffee1d…", false},
      {"ZUB — WALLET", "  57278353409f364be1f88a29384…", false},
      {"ZUB — MY PROFILE", "zubi1...", true},
      {"ZUB — MY PROFILE", "zubi1a8f3...", false},
  };
  for (const Form& c : cases) EXPECT_EQ(is_short_form(c.row, c.title), c.short_form) << c.title << " | " << c.row;
}

// Each view of a small window is a window of the tall window's rows: its counts exact, every
// value in it whole or left out whole; and a value in the tall window has its whole form.
TEST(CrawlReading, ViewsAreWindowsOfTheTallOne) {
  struct View {
    const char* what;
    std::string small;
    std::vector<std::string> found;
  };
  const std::vector<View> cases = {
      {"rows counted below the title",
       "ZUB — PROFILE RECOVERY KEY\n  ↓ 5 rows\n  >  1  Show key\n     2  Hide key\n  ↓ 2 more\n  ESC < Back\n>\n", {}},
      {"the key whole between counts",
       "ZUB — PROFILE RECOVERY KEY\n  ↑ 1 row\nzubprf1q8edufkxlzvprp0nd0xxr39\ntcrutvshyq7jkftth94lncq2rajmsv\nl0a69y\n"
       "  ↓ 1 row\n  >  1  Show key\n  ↓ 3 more\n  ESC < Back\n>\n",
       {}},
      {"a count one short",
       "ZUB — PROFILE RECOVERY KEY\n  ↓ 4 rows\n  >  1  Show key\n     2  Hide key\n  ↓ 2 more\n  ESC < Back\n>\n",
       {"a view that is no window"}},
      {"a count one short above, in Russian",
       "ZUB — PROFILE RECOVERY KEY\n  ↑ строк: 3\n-----------------------------\n  >  1  Show key\n  ↓ ещё 3\n"
       "  ESC < Back\n>\n",
       {"a view that is no window"}},
      {"the key in part",
       "ZUB — PROFILE RECOVERY KEY\n  ↑ строк: 2\ntcrutvshyq7jkftth94lncq2rajmsv\n  ↓ строк: 2\n  >  1  Show key\n"
       "  ↓ ещё 3\n  ESC < Back\n>\n",
       {"a value in part (1 of its 3 rows)"}},
      {"the key replaced by its notice",
       "ZUB — PROFILE RECOVERY KEY\n-----------------------------\n(needs a window of 14 rows)\n"
       "-----------------------------\n  >  1  Show key\n  ↓ 3 more\n  ESC < Back\n>\n",
       {}},
      {"a row under the table left over",
       "ZUB — PROFILE RECOVERY KEY\n  ↓ 5 rows\n  >  1  Show key\n  ↓ 3 more\n  ESC < Back\n  -----\n>\n",
       {"rows under the table that are no window"}},
  };
  const Layout truth = layout_of(kTallScreen, true);
  const KnownValues known;
  const std::vector<Value> values = values_in(truth.view, 30, known);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_TRUE(values[0].whole);
  EXPECT_EQ(values[0].form, "profile key");
  EXPECT_EQ(values[0].first, 2u);
  EXPECT_EQ(values[0].last, 4u);
  for (const View& c : cases) {
    const std::vector<std::string> found = view_against_truth(layout_of(c.small, true), truth, values);
    std::string all;
    for (const std::string& f : found) all += "\n  " + f;
    ASSERT_EQ(found.size(), c.found.size()) << c.what << all;
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_TRUE(found[i].starts_with(c.found[i])) << c.what << all;
  }
  // Values cut in the tall window itself: to the window with no mark, or a part of an address.
  const Layout cut = layout_of(
      "ZUB — KEY\nzubprf1q8edufkxlzvprp0nd0xxr39\n-----------------------------\nTo: zub15c0ffee1d2e3f40a9b8c7d\n"
      "Hash: 0x9c4f2e7a1b3d5f608e2a4c6b8d0f1e3a5c7b9d2f4a6c8e0b1d3f5a7c9e2b4d6f\nNode: http://127.0.0.1:4451\n",
      false);
  const std::vector<Value> found = values_in(cut.view, 30, {{"http://127.0.0.1:44519/api"}, ""});
  std::vector<std::string> cuts;
  for (const Value& v : found)
    if (!v.whole) cuts.push_back(v.form);
  // A value that ends at the window's edge, the next row's text right under it.
  const Layout edge = layout_of("0x5aAeb6053F3E94C9b9A\n09f33669435E7Ef1BeAed\nAmount: 12.5\n", false);
  const std::vector<Value> at_edge = values_in(edge.view, 21, {});
  ASSERT_EQ(at_edge.size(), 1u);
  EXPECT_TRUE(at_edge[0].whole);
  EXPECT_EQ(at_edge[0].text, "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");
  std::sort(cuts.begin(), cuts.end());
  EXPECT_EQ(cuts, (std::vector<std::string>{"profile key", "url", "zub address"}));
  // A path with a blank in it, on rows as the capture keeps them (the blanks written at a row's
  // end too): broken by the window at its edge next to its blank it is read whole, with the blank;
  // broken at its blank before the edge (a row that ends short of the window) it is read cut.
  {
    TempDir dir;
    const std::filesystem::path folder = dir.path() / "q" / "Квартальный отчёт 2026";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "c.pdf") << "x";
    const std::string path = (folder / "c.pdf").string();
    const std::size_t blank = path.find(' ');
    const std::string head = path.substr(0, blank);   // ".../Квартальный"
    const std::string tail = path.substr(blank + 1);  // "отчёт 2026/c.pdf"
    const std::size_t edge = row_columns("File: " + head);  // the head ends on the last column
    struct PathCase {
      const char* what;
      std::string screen;
      std::size_t cols;
      std::string text;  // "": not looked at
      bool whole;
      std::size_t rows = 2;  // those of a whole path
    };
    const std::vector<PathCase> path_cases = {
        {"its blank on the window's last column", "File: " + head + " \n" + tail + "\nDone.\n", edge + 1, path, true},
        {"its blank past the edge, at the next row's start", "File: " + head + "\n " + tail + "\nDone.\n", edge, path,
         true},
        {"in an indented row, its blank at the next row's start", "  File: " + head + "\n " + tail + "\nDone.\n",
         edge + 2, path, true},
        {"a folder ending at the window's edge, the next row's text under it",
         "Folder: " + folder.string() + "\nsession created\n", row_columns("Folder: " + folder.string()),
         folder.string(), true, 1},
        {"broken at its blank one column before the edge", "File: " + head + " \n" + tail + "\nDone.\n", edge + 2,
         head, false},
        {"broken at its blank a few columns before the edge", "File: " + head + " \n" + tail + "\nDone.\n", edge + 5,
         head, false},
        {"broken at its blank, the row one column short with no blank written",
         "File: " + head + "\n" + tail + "\nDone.\n", edge + 1, head, false},
        // A paragraph's break at a blank past the edge: the blank is dropped and the next row goes
        // on at the row's indent, so its rows copied together lose the blank.
        {"broken at its blank past the edge as a paragraph is", "  File: " + head + "\n  " + tail + "\nDone.\n",
         edge + 2, "", false},
    };
    for (const PathCase& c : path_cases) {
      const std::vector<Value> paths = values_in(layout_of(c.screen, false).view, c.cols, {{}, dir.path().string()});
      ASSERT_EQ(paths.size(), 1u) << c.what;
      EXPECT_EQ(paths[0].whole, c.whole) << c.what << ": " << paths[0].text;
      if (!c.text.empty()) {
        EXPECT_EQ(paths[0].text, c.text) << c.what;
      }
      if (c.whole) {
        EXPECT_EQ(paths[0].last + 1 - paths[0].first, c.rows) << c.what;
      }
    }
    // A path quoted in an error ends at its quote: the words after it are none of it.
    const std::vector<Value> quoted =
        values_in(layout_of("error: '" + path + "' is not a .zubf file\n", false).view, 200, {{}, dir.path().string()});
    ASSERT_EQ(quoted.size(), 1u);
    EXPECT_EQ(quoted[0].text, path);
    // A default path that fills its row, the prompt's mark on the row under it: the mark is none
    // of it.
    const std::string offered = "Default: " + path + ".zubf";
    const std::vector<Value> defaults =
        values_in(layout_of(offered + "\n>\n", false).view, row_columns(offered), {{}, dir.path().string()});
    ASSERT_EQ(defaults.size(), 1u);
    EXPECT_EQ(defaults[0].text, path + ".zubf");
    EXPECT_EQ(defaults[0].last, 0u);
  }
  // A long word broken at the edge in an indented row goes on at that indent (a paragraph's, or
  // two more for a peer's value of plain form): the indent is none of the value's.
  for (const std::string& indent : {std::string("  "), std::string("    ")}) {
    const std::string first = "  \"hash\": \"9c4f2e7a1b3d5f608e2a4c";
    const Layout json = layout_of(first + "\n" + indent + "6b8d0f1e3a5c7b9d2f4a6c8e0b1d3f5a7c9e2b4d6f\",\n", false);
    const std::vector<Value> hashes = values_in(json.view, row_columns(first), {});
    ASSERT_EQ(hashes.size(), 1u) << indent.size();
    EXPECT_TRUE(hashes[0].whole) << hashes[0].text;
    EXPECT_EQ(hashes[0].text.size(), 64u);
  }
  // A typed URL that ends a row at the window's edge, and the next question's row: the URL ends
  // there, in its row; a default in brackets ends at its bracket.
  const Layout typed = layout_of(
      "  > Node URL [http://127.0.0.1\n:9091]: http://127.0.0.1:44519\n  > Admin URL [http://127.0.0.\n1:44519]:\n", false);
  const std::vector<Value> urls = values_in(typed.view, 30, {{"http://127.0.0.1:44519"}, ""});
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(urls[0].text, "http://127.0.0.1:44519");
  EXPECT_EQ(urls[0].first, 1u);
  EXPECT_EQ(urls[0].last, 1u);
  EXPECT_EQ(urls[1].text, "http://127.0.0.1:44519");
  EXPECT_EQ(urls[1].first, 2u);
  EXPECT_EQ(urls[1].last, 3u);
}

// The rows a screen wrote under a menu's table: shown, or counted where they are left out, each
// count exact; the main menu's node line only where the window is tall enough for it.
TEST(CrawlReading, RowsUnderTheTableShownOrCountedExactly) {
  const Layout truth = layout_of(
      "ZUB — Settings & Help\n━━━━━━━━━━━━━━━━━━━━━━━━━━━━━\nLanguage: EN\n\n  > 1  Menu guide\n    2  Storage vs Secure\n"
      "       Files\n    3  Russian (RU)\n  ESC < Back\nSeed phrase is not translated:\nBIP39 words always stay\n"
      "English.\n\n>\n" + std::string(20, '\n'),
      true);
  ASSERT_EQ(truth.foot.size(), 5u);
  EXPECT_EQ(truth.foot[0].text, "ESC < Back");
  EXPECT_EQ(truth.foot[4].text, "");
  const std::string menu =
      "ZUB — Settings & Help\n  ↑ 2 ↓ 0 rows\n\n  > 1  Menu guide\n    2  Storage vs Secure\n       Files\n"
      "    3  Russian (RU)\n  ESC < Back\n";
  struct Foot {
    const char* what;
    std::string rows;  // under the back row
    bool held;
  };
  const std::vector<Foot> cases = {
      {"all of them counted", "  ↓ 4 rows\n", true},
      {"all of them counted, in Russian", "  ↓ строк: 4\n", true},
      {"the first shown, the rest counted", "Seed phrase is not translated:\n  ↓ 3 rows\n", true},
      {"the last shown, the rest counted above", "  ↑ строк: 2\nEnglish.\n\n", true},
      {"one between counts on one row", "  ↑ 1 ↓ 2 rows\nBIP39 words always stay\n", true},
      {"one between counts on one row, in Russian", "BIP39 words always stay\n  строк: ↑ 1 ↓ 2\n", true},
      {"a count one short", "Seed phrase is not translated:\n  ↓ 2 rows\n", false},
      {"a count one over", "  ↓ 5 rows\n", false},
      {"a row left out uncounted", "Seed phrase is not translated:\nBIP39 words always stay\n", false},
      {"a row not the tall window's", "Seed phrase is not\n  ↓ 3 rows\n", false},
      {"a row shown twice", "  ↑ 1 row\nSeed phrase is not translated:\n  ↓ 3 rows\n", false},
  };
  for (const Foot& c : cases) {
    const std::vector<std::string> found = view_against_truth(layout_of(menu + c.rows + ">\n", true), truth, {});
    const bool foot_found = std::any_of(found.begin(), found.end(), [](const std::string& f) {
      return f.starts_with("rows under the table that are no window");
    });
    EXPECT_EQ(foot_found, !c.held) << c.what;
  }
  // The main menu's node line and the rule over it: in a window of more than 27 rows only.
  const Layout main = layout_of(
      "  ZUB  v0.2.0\n  >_ choose section:\n  > 1  My profile\n    0  Exit\n  ─────────\n  node: ...5T4p6jy/  · burner:\n"
      "  🟣 Purple-9\n  lang: EN  >\n",
      true);
  EXPECT_TRUE(view_against_truth(layout_of("  ZUB  v0.2.0\n  >_ choose section:\n  > 1  My profile\n    0  Exit\n  lang: EN  >\n", true),
                                 main, {})
                  .empty());
  EXPECT_FALSE(view_against_truth(layout_of("  ZUB  v0.2.0\n  >_ choose section:\n  > 1  My profile\n    0  Exit\n  ─────────\n"
                                            "  node: ...5T4p6jy/  · burner:\n  lang: EN  >\n",
                                            true),
                                  main, {})
                   .empty());
}

// PgUp and PgDn move the view while a count says there are rows on their side.
TEST(CrawlReading, APageThatDoesNotMove) {
  const std::string first = "ZUB — PROFILE RECOVERY KEY\n  ↓ 5 rows\n  >  1  Show key\n  ↓ 3 more\n  ESC < Back\n>\n";
  const std::string next =
      "ZUB — PROFILE RECOVERY KEY\n  ↑ 1 row\nzubprf1q8edufkxlzvprp0nd0xxr39\ntcrutvshyq7jkftth94lncq2rajmsv\nl0a69y\n"
      "  ↓ 1 row\n  >  1  Show key\n  ↓ 3 more\n  ESC < Back\n>\n";
  const Layout at_top = layout_of(first, true);
  EXPECT_FALSE(page_that_does_not_move(first, at_top, next, true));
  // The same rows (blanks at a row's end aside) after PgDn with rows counted below.
  const auto stuck = page_that_does_not_move(first, at_top, "ZUB — PROFILE RECOVERY KEY   \n  ↓ 5 rows\n  >  1  Show key\n"
                                                             "  ↓ 3 more\n  ESC < Back\n>\n",
                                             true);
  ASSERT_TRUE(stuck);
  EXPECT_TRUE(stuck->starts_with("a page that does not move (PgDn, ↑ 0 ↓ 5)")) << *stuck;
  // PgUp at the top has nothing to move to.
  EXPECT_FALSE(page_that_does_not_move(first, at_top, first, false));
}

// A confirmation shows whole the addresses its flow showed (the sender's) and was given (the
// recipient), an EVM address in its checksum's case or not.
TEST(CrawlReading, AConfirmationShowsWhatItsFlowShowed) {
  const std::set<std::string> flow = {"zub1a7fcd97a8564a88bb35b185554f20342e85d2774",
                                      "zub15c0ffee1d2e3f40a9b8c7d6e5f4a3b2c1d0e9f8a"};
  auto findings = [&](const std::string& screen, const std::set<std::string>& given) {
    const Layout laid = layout_of(screen, true);
    return confirmation_against_flow(laid, values_in(laid.view, 30, {}), given);
  };
  const std::string confirm_rows = "  > 1  Подтвердить и\n       отправить\n  ESC < Назад\n>\n";
  EXPECT_TRUE(findings("ОТПРАВИТЬ ZUB\n─────────────────────────────\nС адреса:\nzub1a7fcd97a8564a88bb35b185554f20342e85d2774\n"
                       "Получатель:\nzub15c0ffee1d2e3f40a9b8c7d6e5f4a3b2c1d0e9f8a\nСумма: 12.5 ZUB\n" +
                           confirm_rows,
                       flow)
                  .empty());
  // Drawn in a window of 10 rows without its first rows, and never written again.
  const auto lost = findings("ОТПРАВИТЬ ZUB\n─────────────────────────────\nПолучатель:\n"
                             "zub15c0ffee1d2e3f40a9b8c7d6e5f4a3b2c1d0e9f8a\nСумма: 12.5 ZUB\n" +
                                 confirm_rows,
                             flow);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0], "a confirmation without an address its flow showed | zub1a7fcd97a8564a88bb35b185554f20342e85d2774");
  // The confirming item waiting for its window is a confirmation too.
  EXPECT_EQ(findings("SEND ETH\n  ↑ 9 rows\n  >  1  (needs 18 rows)\n  ESC < Back\n>\n", {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"})
                .size(),
            1u);
  EXPECT_TRUE(findings("SEND ETH\nFrom:      0xf956154aEA6873B81\n29aC3fc58838034258f37C5\n  >  1  Confirm and send\n"
                       "  ESC < Back\n>\n",
                       {"0xf956154aea6873b8129ac3fc58838034258f37c5"})
                  .empty());
}

// A prompt's question and its answer's row stay at the window's bottom under the view; a screen
// drawn at the window's bottom has blank rows above it in either window.
TEST(CrawlReading, PinnedRowsAndScreensAtTheBottom) {
  const Layout prompt = layout_of("ZUB — SEND\nFrom: a\nBalance: 1\nTo: b\nAmount: 2\nFile path\n(Enter = none):\n", false);
  EXPECT_TRUE(place_in_truth(layout_of("ZUB — SEND\nFrom: a\n  ↓ 3 rows\n\nFile path\n(Enter = none):\n", false), prompt));
  EXPECT_TRUE(place_in_truth(layout_of("ZUB — SEND\n  ↑ 2 rows\nTo: b\n  ↓ 2 rows\n(Enter = none):\n", false), prompt));
  EXPECT_FALSE(place_in_truth(layout_of("ZUB — SEND\nFrom: a\n  ↓ 2 rows\nFile path\n(Enter = none):\n", false), prompt));
  // The main menu's blank first row left out above its title, and a blank row at the view's end.
  const Layout menu = layout_of("\n  ZUB  v0.2.0\n  pinned\n  RNG ok\n\n  ---\n  Local\n  ---\n  >  1  Create new\n>\n", true);
  EXPECT_TRUE(place_in_truth(layout_of("  ZUB  v0.2.0\n  ↑ 2 rows\n\n  ↓ 3 rows\n  >  1  Create new\n>\n", true), menu));
  EXPECT_FALSE(place_in_truth(layout_of("  ZUB  v0.2.0\n  ↑ 2 rows\n\n  ↓ 2 rows\n  >  1  Create new\n>\n", true), menu));
  // A question of four rows whole under a view whose counts share a row, but not under one whose
  // count below is one short.
  const Layout asked = layout_of(
      "ZUB Files\n  ESC < Back\n> 8\nFile path: /a\nb/c\nOutput [/a\nb/c\nd/e\nf.qip]: \n", false);
  EXPECT_TRUE(place_in_truth(layout_of("ZUB Files\n  ↑ 1 ↓ 2 rows\n> 8\nOutput [/a\nb/c\nd/e\nf.qip]: \n", false), asked));
  EXPECT_FALSE(place_in_truth(layout_of("ZUB Files\n  ↑ 1 ↓ 1 rows\n> 8\nOutput [/a\nb/c\nd/e\nf.qip]: \n", false), asked));
  // The question replaced by the window it needs stands for the tall window's last rows, not for
  // rows of the head: the path the head asked for first is whole in no view of it.
  const std::optional<ViewMatch> noticed = place_in_truth(
      layout_of("ZUB Files\n  ↑ 1 row\n> 8\n  ↓ 2 rows\n(needs a window of 11 rows)\n", false), asked);
  ASSERT_TRUE(noticed);
  const auto shows = [&](std::size_t row) { return std::ranges::find(noticed->rows, row) != noticed->rows.end(); };
  EXPECT_TRUE(shows(5) && shows(8));
  EXPECT_FALSE(shows(3) || shows(4));
  const Layout tall = layout_of(std::string(40, '\n') + "  1 · EN      2 · RU\n  ›\n", false);
  EXPECT_TRUE(place_in_truth(layout_of(std::string(8, '\n') + "  1 · EN      2 · RU\n  ›\n", false), tall));
}

// A prompt's question is read whole over the rows the window broke it into.
TEST(CrawlReading, TheQuestionOverTheRowsItWasBrokenInto) {
  const std::string prompt =
      "ZUB — ВОССТАНОВИТЬ BIP MULTI\nWALLET\n-----------------------------\nESC < Назад\nВставьте 24 слова seed:\n"
      "✓ принято\nСоздайте пароль кошелька (мин.\n8 символов):\n";
  EXPECT_EQ(question_of(prompt, 30), "✓ принято Создайте пароль кошелька (мин. 8 символов):");
  // The title and a count of rows over it are no part of it.
  EXPECT_EQ(question_of("ZUB - File NFT\n  ↑ строк: 13\nИмя NFT [contract-draft-final-\nv3-signed-by-both-partners]:\n", 30),
            "Имя NFT [contract-draft-final- v3-signed-by-both-partners]:");
  // A row of its own that ends a sentence is no part of it.
  EXPECT_EQ(question_of("ZUB — FILES\nCancelled.\nFile path:\n", 30), "File path:");
  EXPECT_EQ(question_of("ZUB — FILES\n-----------------------------\nFile path\n(Enter = none):\n", 30),
            "File path (Enter = none):");
}

// Every form of value the program shows is known, so that one cut with no mark is found: a
// wallet's recovery key, a sealed file's one-time key, an upload's id, a share link.
TEST(CrawlReading, EveryValueFormIsHeldWhole) {
  const KnownValues known{{"http://127.0.0.1:44519"}, "", "[0-9a-f]{32}|f[0-9]+"};
  const std::string wallet_key = "zubwlt1q9fmfwhlrzg4r5jqnn5pg4sv0efnz58rh3ue6l2699yas64jg94rkqtqa0k";
  const std::string file_key = "q3Vb0-X9yT_2mZkP7sLr4WcE1nHdJ8uFgA5oKiR6ex0";
  const std::string id = "b7f3c2a9e41d4f6c8a2b5d0e9c1f7a36";
  const std::string link = "http://127.0.0.1:44519/r/" + id;
  struct Form {
    const char* what;
    std::string screen;  // rows of a window 30 columns wide
    const char* form;
    bool whole;
  };
  auto rows30 = [](const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += 30) out += text.substr(at, 30) + "\n";
    return out;
  };
  const std::vector<Form> cases = {
      {"a wallet key whole", rows30(wallet_key) + "Keep it offline.\n", "wallet key", true},
      {"a wallet key cut at the edge", rows30(wallet_key.substr(0, 60)) + "Keep it offline.\n", "wallet key", false},
      {"a file key whole under its label", rows30("Decryption key: " + file_key) + "This key is shown once.\n", "file key", true},
      {"a file key cut", "Decryption key: " + file_key.substr(0, 14) + "\nThis key is shown once.\n", "file key", false},
      {"a file key whole on the rows under its label", "Decryption key:\n" + rows30(file_key) + "This key is shown once.\n",
       "file key", true},
      {"a file key cut on the row under its label", "Ключ расшифровки:\n" + file_key.substr(0, 20) + "\nКлюч показан один раз.\n",
       "file key", false},
      {"a file key cut, in Russian", "Ключ расшифровки: " + file_key.substr(0, 12) + "\nКлюч показан один раз.\n", "file key",
       false},
      {"an upload id whole", rows30("uploaded bundle id: " + id) + "Done.\n", "upload id", true},
      {"an upload id cut short of a digest's least", "uploaded bundle id: " + id.substr(0, 10) + "\nDone.\n", "upload id", false},
      {"a relay's file id whole", "transfer_id: f12\n", "upload id", true},
      {"a share link whole", rows30("share link: " + link) + "Done.\n", "share link", true},
      {"a share link with its key whole", rows30("share link: " + link + "#" + file_key) + "Done.\n", "share link", true},
      {"a share link cut in its id", "share link: " + link.substr(0, 37) + "\nDone.\n", "share link", false},
      {"a share link cut in its key", rows30("share link: " + link + "#" + file_key.substr(0, 20)) + "Done.\n", "share link",
       false},
  };
  for (const Form& c : cases) {
    const std::vector<Value> values = values_in(layout_of(c.screen, false).view, 30, known);
    const auto of_form = std::find_if(values.begin(), values.end(), [&](const Value& v) { return v.form == c.form; });
    ASSERT_NE(of_form, values.end()) << c.what;
    EXPECT_EQ(of_form->whole, c.whole) << c.what << ": " << of_form->text;
  }
}

// A view of a confirmation whose confirming item can be chosen shows what it confirms (the
// recipient its flow was given) whole; a view whose item waits for a taller window owes nothing.
TEST(CrawlReading, AChoosableConfirmationShowsWhatItConfirms) {
  const std::string recipient = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
  const Layout truth = layout_of(
      "SEND ETH\n─────────────────────────────\nFrom:      0xf956154aEA6873B81\n29aC3fc58838034258f37C5\n"
      "Recipient: 0x5aAeb6053F3E94C9b\n9A09f33669435E7Ef1BeAed\nAmount:    0.31 ETH\nchain_id:  1\nnonce:     7\n"
      "fee:       21000 gwei\n─────────────────────────────\n  >  1  Confirm and send\n  ESC < Back\n>\n",
      true);
  const std::vector<Value> values = values_in(truth.view, 30, {});
  struct View {
    const char* what;
    std::string screen;
    std::size_t out_of_view;
  };
  const std::vector<View> cases = {
      {"the recipient in view",
       "SEND ETH\n  ↑ 3 rows\nRecipient: 0x5aAeb6053F3E94C9b\n9A09f33669435E7Ef1BeAed\nAmount:    0.31 ETH\n  ↓ 4 rows\n"
       "  >  1  Confirm and send\n  ESC < Back\n>\n",
       0},
      {"paged down past the recipient",
       "SEND ETH\n  ↑ 6 rows\nchain_id:  1\nnonce:     7\nfee:       21000 gwei\n"
       "─────────────────────────────\n  >  1  Confirm and send\n  ESC < Back\n>\n",
       1},
      {"the recipient in part",
       "SEND ETH\n  ↑ 4 rows\n9A09f33669435E7Ef1BeAed\nAmount:    0.31 ETH\nchain_id:  1\n  ↓ 3 rows\n"
       "  >  1  Confirm and send\n  ESC < Back\n>\n",
       1},
      {"the item waits for a taller window",
       "SEND ETH\n  ↑ 6 rows\nchain_id:  1\nnonce:     7\nfee:       21000 gwei\n"
       "─────────────────────────────\n  >  1  (needs 18 rows)\n  ESC < Back\n>\n",
       0},
  };
  for (const View& c : cases) {
    const Layout view = layout_of(c.screen, true);
    const std::optional<ViewMatch> match = place_in_truth(view, truth);
    ASSERT_TRUE(match) << c.what;
    EXPECT_EQ(confirmed_out_of_view(view, *match, values, {recipient}).size(), c.out_of_view) << c.what;
  }
}

// The rows under a menu's table a view shows are known by their place, so that paging can tell
// a row no view shows.
TEST(CrawlReading, TheRowsUnderTheTableAViewShows) {
  const Layout truth = layout_of(
      "ZUB — Settings & Help\nLanguage: EN\n  > 1  Menu guide\n    2  Russian (RU)\n  ESC < Back\nSeed phrase is not\n"
      "translated: BIP39 words\nalways stay English.\n>\n",
      true);
  struct Foot {
    const char* what;
    std::string rows;
    std::vector<std::size_t> shown;
  };
  const std::vector<Foot> cases = {
      {"all counted", "  ESC < Back\n  ↓ 3 rows\n", {0}},
      {"the first shown", "  ESC < Back\nSeed phrase is not\n  ↓ 2 rows\n", {0, 1}},
      {"the last shown", "  ↑ строк: 3\nalways stay English.\n", {3}},
      {"one between counts", "  ↑ 2 ↓ 1 rows\ntranslated: BIP39 words\n", {2}},
  };
  for (const Foot& c : cases) {
    std::optional<ViewMatch> match;
    const auto found = view_against_truth(
        layout_of("ZUB — Settings & Help\nLanguage: EN\n  > 1  Menu guide\n    2  Russian (RU)\n" + c.rows + ">\n", true), truth,
        {}, &match);
    ASSERT_TRUE(found.empty() && match) << c.what << (found.empty() ? "" : ": " + found.front());
    EXPECT_EQ(match->foot, c.shown) << c.what;
  }
}

// A window too low for the rows a screen wrote under its menu's table shows them as rows of its
// head's view, after the head's own, paged and counted with them, the back row alone under the
// table: each such view is a window of the tall window's rows, those it shows of the rows under
// the table known by their place there; a count not exact, a row that is not the tall window's, or
// one shown in the head and under the table too is none.
TEST(CrawlReading, RowsUnderTheTableReadAsRowsOfTheHead) {
  const Layout truth = layout_of(
      "ZUB — Settings & Help\n━━━━━━━━━━━━━━━━━━━━━━━━━━━━━\nLanguage: EN\n\n  > 1  Menu guide\n    2  Storage vs Secure\n"
      "       Files\n    3  Russian (RU)\n  ESC < Back\nSeed phrase is not translated:\nBIP39 words always stay\n"
      "English.\n\n>\n" + std::string(20, '\n'),
      true);
  const std::string table = "  > 1  Menu guide\n    2  Storage vs Secure\n       Files\n    3  Russian (RU)\n";
  struct View {
    const char* what;
    std::string head;  // the rows above the table
    std::string under = "  ESC < Back\n";  // the rows under its items
    std::vector<std::size_t> foot = {};  // the tall window's rows under the table shown
  };
  const std::vector<View> held = {
      {"the first view, the note counted below", "ZUB — Settings & Help\n  ↑ 2 rows\n\n  ↓ 4 rows\n", "  ESC < Back\n", {0}},
      {"its first row", "ZUB — Settings & Help\n  ↑ 3 rows\nSeed phrase is not translated:\n  ↓ 3 rows\n", "  ESC < Back\n", {0, 1}},
      {"its last rows", "ZUB — Settings & Help\n  ↑ 5 rows\nEnglish.\n\n", "  ESC < Back\n", {0, 3}},
      {"counts sharing a row, in Russian", "ZUB — Settings & Help\n  строк: ↑ 4 ↓ 2\nBIP39 words always stay\n", "  ESC < Back\n",
       {0, 2}},
      {"the head's rows and the note's", "ZUB — Settings & Help\n  ↑ 1 row\nLanguage: EN\n\nSeed phrase is not translated:\n  ↓ 3 rows\n",
       "  ESC < Back\n", {0, 1}},
  };
  for (const View& c : held) {
    const Layout view = layout_of(c.head + table + c.under + ">\n", true);
    std::optional<ViewMatch> match;
    std::vector<std::string> found = against_truth(view, truth, 10);
    for (const std::string& f : view_against_truth(view, truth, {}, &match)) found.push_back(f);
    EXPECT_TRUE(found.empty()) << c.what << ": " << (found.empty() ? "" : found.front());
    ASSERT_TRUE(match) << c.what;
    std::vector<std::size_t> foot = match->foot;
    std::sort(foot.begin(), foot.end());
    EXPECT_EQ(foot, c.foot) << c.what;
  }
  const std::vector<View> not_held = {
      {"a count one short", "ZUB — Settings & Help\n  ↑ 2 rows\nSeed phrase is not translated:\n  ↓ 3 rows\n"},
      {"a count one over", "ZUB — Settings & Help\n  ↑ 4 rows\nSeed phrase is not translated:\n  ↓ 3 rows\n"},
      {"the note counted short", "ZUB — Settings & Help\n  ↑ 2 rows\n\n  ↓ 2 rows\n"},
      {"the note left out uncounted", "ZUB — Settings & Help\n━━━━━━━━━━━━━━━━━━━━━━━━━━━━━\nLanguage: EN\n\n"},
      {"a row not the tall window's", "ZUB — Settings & Help\n  ↑ 3 rows\nSeed phrase is not\n  ↓ 3 rows\n"},
      {"the note in the head and under the table", "ZUB — Settings & Help\n  ↑ 3 rows\nSeed phrase is not translated:\n  ↓ 3 rows\n",
       "  ESC < Back\nSeed phrase is not translated:\n"},
      {"the back row gone", "ZUB — Settings & Help\n  ↑ 3 rows\nSeed phrase is not translated:\n  ↓ 3 rows\n", ""},
  };
  for (const View& c : not_held) {
    const Layout view = layout_of(c.head + table + c.under + ">\n", true);
    std::vector<std::string> found = against_truth(view, truth, 10);
    for (const std::string& f : view_against_truth(view, truth, {})) found.push_back(f);
    EXPECT_FALSE(found.empty()) << c.what;
  }
}

// A line wider than the window is a fault, but for a value written as one run that the terminal
// wraps at its edge (tmux joins the rows it wrapped into): a copy of it is one line.
TEST(CrawlReading, OnlyAValueRunsPastTheWindowsEdge) {
  const KnownValues known{{"http://127.0.0.1:44519"}, "", "[0-9a-f]{32}"};
  struct Line {
    const char* what;
    std::string line;
    bool held;
  };
  const std::vector<Line> cases = {
      {"a row that fits", "Recipient: zub15c0ffee1d2e3f4", true},
      {"an address wrapped inside it", "Recipient: zub15c0ffee1d2e3f40a9b8c7d6e5f4a3b2c1d0e9f8a", true},
      {"a hash wrapped twice inside it",
       "local tx hash: 0x9c4f2e7a1b3d5f608e2a4c6b8d0f1e3a5c7b9d2f4a6c8e0b1d3f5a7c9e2b4d6f", true},
      {"words wrapped", "Seed phrase is not translated: BIP39 words always stay English.", false},
      {"words wrapped after a value", "zub15c0ffee1d2e3f40a9b8c7d6e5f4a3b2c1d0e9f8a is the recipient of it", false},
      {"a value cut and wrapped", "Recipient: zub15c0ffee1d2e3f40a9b8c7d6e5f4a3b", false},
      {"a path wrapped inside it", "Vault folder [/tmp/zub-test-JH7kZA/data/vault]:", true},
      {"a URL wrapped inside it", "> Admin URL [http://127.0.0.1:9092]: http://127.0.0.1:4331", true},
      {"a typed answer wrapped inside a word", "Description: Cover of the quarterly report, final version", true},
      {"a sentence wrapped inside a word", "Make sure no one can see your screen before the words show", false},
      {"a sentence wrapped at a blank", "Seed phrase is not translated: BIP39 words", false},
      {"a command wrapped at its blank", "    ssh -L 9092:127.0.0.1:9092 root@api.zub.invalid", true},
      {"a quoted command wrapped inside it",
       "    ssh root@api.zub.invalid 'cat /opt/pq-zub/data/zub_mainnet/cli_auth.key'", true},
      {"words about a command wrapped at a blank", "    ssh -L 9092:127.0.0.1:9092 opens the tunnel", false},
      {"a command without its host wrapped at a blank", "    ssh -L 9092:127.0.0.1:9092 root@", false},
  };
  KnownValues typed = known;
  typed.typed = {"Cover of the quarterly report, final version"};
  for (const Line& c : cases) EXPECT_EQ(wrapped_only_in_values(c.line, 30, typed), c.held) << c.what;
}

TEST(CrawlReading, CutMarks) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Press Enter...", true},          {"zubwlt1...", true},      {"node: ...abc12345", true},
      {"Квартальный отч...", true},      {"…", true},               {"Sessions & Chat ...... files", false},
      {"Wallet .. ZUB PQ / ETH", false}, {"(0.0 MB)...", false},    {"Notes .......... local", false},
  };
  for (const auto& [row, cut] : cases) EXPECT_EQ(has_cut_mark(row), cut) << row;
}

// A value copied is one line: read off the rows a row filling the window goes on in, it is held to
// the lines the program wrote (`capture-pane -pJ`), where a wrap at the window's edge is joined and
// a line break the program wrote is not.
TEST(CrawlReading, AValueBrokenByALineBreakIsFound) {
  const std::string hash = "0x9c4f2e7a1b3d5f608e2a4c6b8d0f1e3a5c7b9d2f4a6c8e0b1d3f5a7c9e2b4d6f";
  const std::string first = "Sent: " + hash.substr(0, 34);  // fills 40 columns
  struct Shown {
    const char* what;
    std::string rows;    // the window's rows
    std::string joined;  // its lines as written
    bool broken;
  };
  const std::vector<Shown> cases = {
      {"wrapped at the window's edge", "SEND ETH\n" + first + "\n" + hash.substr(34) + "\nDone.\n",
       "SEND ETH\nSent: " + hash + "\nDone.\n", false},
      {"a line break and an indent after the edge", "SEND ETH\n" + first + "\n  " + hash.substr(34) + "\nDone.\n",
       "SEND ETH\n" + first + "\n  " + hash.substr(34) + "\nDone.\n", true},
      {"a carriage return and a line break at the edge", "SEND ETH\n" + first + "\n" + hash.substr(34) + "\nDone.\n",
       "SEND ETH\n" + first + "\n" + hash.substr(34) + "\nDone.\n", true},
      {"on one row", "SEND ETH\nSent:\n" + hash.substr(0, 40) + "\n" + hash.substr(40) + "\n",
       "SEND ETH\nSent:\n" + hash + "\n", false},
  };
  for (const Shown& c : cases) {
    const std::vector<Value> values = values_in(layout_of(c.rows, false).view, 40, {});
    ASSERT_EQ(values.size(), 1u) << c.what;
    ASSERT_TRUE(values[0].whole) << c.what << ": " << values[0].text;
    const std::vector<std::string> found = values_broken_by_line_breaks(values, c.joined);
    EXPECT_EQ(found.size(), c.broken ? 1u : 0u) << c.what;
    if (c.broken && !found.empty()) {
      EXPECT_EQ(found[0], "a value broken by a line break (0x value) | " + hash) << c.what;
    }
  }
  // A line break before the window's edge leaves two parts, each read as a value cut: the lines
  // read together hold it whole across the break. Two whole values on two lines are none.
  const std::string digest(64, 'a');
  const std::vector<Shown> parted = {
      {"a line break inside, before the edge", "SEND ETH\nSent: " + hash.substr(0, 18) + "\n" + hash.substr(18) + "\n",
       "SEND ETH\nSent: " + hash.substr(0, 18) + "\n" + hash.substr(18) + "\n", true},
      {"the same after an indent", "SEND ETH\nSent: " + hash.substr(0, 30) + "\n  " + hash.substr(30) + "\n",
       "SEND ETH\nSent: " + hash.substr(0, 30) + "\n  " + hash.substr(30) + "\n", true},
      {"two whole values", "SEND ETH\nSent: " + hash + "\n" + digest + "\n", "SEND ETH\nSent: " + hash + "\n" + digest + "\n",
       false},
  };
  for (const Shown& c : parted) {
    const std::vector<Value> values = values_in(layout_of(c.rows, false).view, 80, {});
    const std::vector<std::string> found = values_broken_by_line_breaks(values, c.joined);
    ASSERT_EQ(found.size(), c.broken ? 1u : 0u) << c.what;
    if (c.broken) {
      EXPECT_EQ(found[0], "a value broken by a line break (0x value) | " + hash) << c.what;
    }
  }
}

// What a window of six rows shows of a menu as the console lays it out there: a table that gives
// up its Back row for a highlighted label of two rows, and a label too tall for the table's window
// standing as the notice of the window it needs, are no rows lost; a window taller than six rows
// owes the Back row, and a notice asks for a window it does not have.
TEST(CrawlReading, WhatATableGivesUpInAWindowOfSixRows) {
  struct Case {
    const char* what;
    std::string tall, small;
    std::size_t rows;
    std::vector<std::string> found;  // the start of each finding, in order
  };
  const std::string wallet =
      "ZUB — WALLET\n─────────────────────────────\n  > 1  ZUB Wallet\n       Post-Quantum\n    2  Multi Wallet BIP\n"
      "    3  Transaction history\n  ESC < Back\n>\n";
  const std::string wallet_small =
      "ZUB — WALLET\n─────────────────────────────\n  > 1  ZUB Wallet\n       Post-Quantum\n  ↓ 2 more\n>\n";
  const std::string vault =
      "ZUB — ЛОКАЛЬНЫЙ VAULT\n-----------------------------\nVault: не подключен\n-----------------------------\n"
      "  > 1  Создать новый Vault\n    2  Открыть локальный\n       Vault\n  ESC < Назад\n>\n";
  const std::string vault_small =
      "  ↑ строк: 3\n-----------------------------\n  > 1  Создать новый Vault\n(нужно окно от 7 строк)\n"
      "  ESC < Назад\n>\n";
  const std::vector<Case> cases = {
      {"the Back row given up for a label of two rows", wallet, wallet_small, 6, {}},
      {"the Back row lost in a window of seven rows", wallet, wallet_small + "\n", 7,
       {"rows under the table that are no window"}},
      {"a label too tall for the table's window stands as its notice", vault, vault_small, 6, {}},
      {"a notice that asks for a window the screen has", vault,
       "  ↑ строк: 3\n-----------------------------\n  > 1  Создать новый Vault\n(нужно окно от 6 строк)\n"
       "  ESC < Назад\n>\n",
       6,
       {"asks for a window it has"}},
      {"an item left out with neither count nor notice", vault,
       "  ↑ строк: 3\n-----------------------------\n  > 1  Создать новый Vault\n  ESC < Назад\n>\n", 6,
       {"the menu hides 1 items, counts 0"}},
  };
  for (const Case& c : cases) {
    const Layout truth = layout_of(c.tall, true);
    const Layout small = layout_of(c.small, true);
    std::vector<std::string> found = against_truth(small, truth, c.rows);
    for (const std::string& f : view_against_truth(small, truth, {}, nullptr, c.rows)) found.push_back(f);
    std::string all;
    for (const std::string& f : found) all += "\n  " + f;
    ASSERT_EQ(found.size(), c.found.size()) << c.what << all;
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_TRUE(found[i].starts_with(c.found[i])) << c.what << all;
  }
}

// A URL kept whole over two rows of a head that ends with a blank row, standing as the notice of
// the window it needs in a window of six rows: the notice stands for both its rows (the counts take
// in the blank row), so that the URL is no value in part and each of its rows is reached.
TEST(CrawlReading, ANoticeStandsForItsWholeRunAboveABlankRow) {
  const std::string url = "http://127.0.0.1:55801";
  const std::string tall =
      "ZUB — MINING SETUP\n  ───────────────────────────\n\n  Current mode: Local (http://\n127.0.0.1:55801, from \n"
      "  ZUB_NODE_URL)\n\n  >  1  Local mining\n     2  Server mining\n     3  Show token\n     4  Test connection\n"
      "     0  Back .... mining menu\n\n>\n";
  const Layout truth = layout_of(tall, true);
  const std::vector<Value> values = values_in(truth.view, 30, {{url}, ""});
  ASSERT_EQ(values.size(), 1u);
  ASSERT_EQ(values[0].last, values[0].first + 1);
  const Layout small = layout_of(
      "  ↑ 3 ↓ 2 rows\n(needs a window of 9 rows)\n  >  1  Local mining\n     2  Server mining\n  ↓ 3 more\n>\n", true);
  std::optional<ViewMatch> match;
  const std::vector<std::string> found = view_against_truth(small, truth, values, &match, 6);
  EXPECT_TRUE(found.empty()) << found.front();
  ASSERT_TRUE(match);
  EXPECT_EQ(match->rows, (std::vector<std::size_t>{values[0].first, values[0].last}));
  // A count that leaves one of its rows out of the notice is still found.
  EXPECT_FALSE(view_against_truth(layout_of("  ↑ 3 ↓ 4 rows\n(needs a window of 9 rows)\n  >  1  Local mining\n"
                                            "     2  Server mining\n  ↓ 3 more\n>\n", true),
                                  truth, values, nullptr, 6)
                   .empty());
}

// A new vault's seed words wait under the notice of the window they need: a taller window shows
// them and the flow goes on to its question, written under the rows the screen was. Any other
// change of the screen is still one.
TEST(CrawlReading, AScreenThatWaitedUnderItsNoticeGoesOnOnceShown) {
  const std::string waiting =
      "ZUB — СОЗДАТЬ LOCAL VAULT\n  ↑ строк: 40\nМетка: Quarterly reports, fina\nl\nVAULT SEED — запиши offline:\n\n"
      "(нужно окно от 16 строк)\n\n\n\n";
  const std::string asked =
      "ZUB — СОЗДАТЬ LOCAL VAULT\n  ↑ строк: 40\nМетка: Quarterly reports, fina\nl\nVAULT SEED — запиши offline:\n\n"
      "(нужно окно от 16 строк)\n\nПароль vault: \n\n";
  EXPECT_FALSE(first_difference(waiting, asked).empty());
  EXPECT_TRUE(went_on_under_its_notice(waiting, asked));
  // A row of the screen changed, or no notice it waited under: a difference.
  std::string changed = asked;
  changed.replace(changed.find("fina"), 4, "fine");
  EXPECT_FALSE(went_on_under_its_notice(waiting, changed));
  const std::string no_notice = "ZUB — VAULT\nLabel: a\n\n\n";
  EXPECT_FALSE(went_on_under_its_notice(no_notice, "ZUB — VAULT\nLabel: a\nVault password: \n\n"));
  EXPECT_FALSE(went_on_under_its_notice(waiting, waiting));
}

// Under the notice of the window a new vault's seed words need, the screen says the key that still
// acts there ("Esc: cancel"): that row is the notice's, not the screen's question (which would
// send the walk away with Esc) nor a row of its head, and the screen still goes on once a taller
// window shows the words. The same words on a screen with no notice above them are its own.
TEST(CrawlReading, TheKeyANoticeSaysStillActsIsTheNoticesRow) {
  struct Waits {
    const char* what;
    std::string head, notice, key, question;
  };
  const std::vector<Waits> cases = {
      {"English", "ZUB — CREATE LOCAL VAULT\n  ↑ 40 rows\nLabel: Quarterly reports, fin\nal\nVAULT SEED — write it down\noffline:\n",
       "(needs a window of 16 rows)", "Esc: cancel", "Vault password:"},
      {"Russian", "ZUB — СОЗДАТЬ LOCAL VAULT\n  ↑ строк: 40\nМетка: Quarterly reports, fina\nl\nVAULT SEED — запиши offline:\n\n",
       "(нужно окно от 16 строк)", "Esc: отмена", "Пароль vault:"},
  };
  for (const Waits& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string waiting = c.head + c.notice + "\n\n" + c.key + "\n\n";
    const std::string asked = c.head + c.notice + "\n\n" + c.question + " \n\n";
    EXPECT_EQ(question_of(waiting, 36), c.notice);
    EXPECT_EQ(trimmed(last_row(waiting)), c.notice);
    const Layout layout = layout_of(waiting, false);
    ASSERT_FALSE(layout.view.empty());
    EXPECT_EQ(layout.view.back().text, c.notice);
    EXPECT_EQ(layout.needs, std::vector<std::size_t>{16});
    EXPECT_TRUE(went_on_under_its_notice(waiting, asked));
    // The same words with no notice above them are the screen's own last row.
    const std::string own = c.head + c.key + "\n";
    EXPECT_EQ(question_of(own, 36), c.key);
  }
}

// A prompt that writes its keys as rows of its own ("  1  New code" under its rule) is no menu's
// table: its rows and the rows above them are one head, paged whole in a window of six rows, its
// choices among them. Read as a menu, the same views lose rows.
TEST(CrawlReading, AChoiceAPromptWritesIsARowOfItsScreen) {
  const std::string tall =
      "ZUB — TRANSFER CODE\n-----------------------------\nprofile: 🟢 Green-6\nmy code: HX-oc2rhn\n"
      "-----------------------------\n  1  New code\n  Enter — continue\nESC < Back\n>\n";
  EXPECT_TRUE(choices_written_by_a_prompt(tall));
  EXPECT_FALSE(choices_written_by_a_prompt(kTallScreen));
  EXPECT_FALSE(choices_written_by_a_prompt("ZUB — MINING\n  > 1  Connect node\n    2  Reward wallet\n>\n"));
  const std::vector<std::string> views = {
      "ZUB — TRANSFER CODE\n  ↑ 5 rows\n  Enter — continue\nESC < Back\n>\n",
      "ZUB — TRANSFER CODE\n  ↑ 4 rows\n  1  New code\n  ↓ 2 rows\n>\n",
      "ZUB — TRANSFER CODE\n  ↑ 2 rows\nmy code: HX-oc2rhn\n  ↓ 4 rows\n>\n",
      "ZUB — TRANSFER CODE\n-----------------------------\nprofile: 🟢 Green-6\n  ↓ 5 rows\n>\n",
  };
  const Layout truth = layout_of(tall, false);
  bool lost_as_a_menu = false;
  for (const std::string& view : views) {
    const Layout small = layout_of(view, false);
    std::vector<std::string> found = against_truth(small, truth, 6);
    for (const std::string& f : view_against_truth(small, truth, {}, nullptr, 6)) found.push_back(f);
    EXPECT_TRUE(found.empty()) << view << found.front();
    const Layout as_menu = layout_of(view, true);
    lost_as_a_menu = lost_as_a_menu || !against_truth(as_menu, layout_of(tall, true), 6).empty() ||
                     !view_against_truth(as_menu, layout_of(tall, true), {}, nullptr, 6).empty();
  }
  EXPECT_TRUE(lost_as_a_menu);
  // A count one short is still found.
  EXPECT_FALSE(view_against_truth(layout_of("ZUB — TRANSFER CODE\n  ↑ 4 rows\n  1  New code\n  ↓ 1 row\n>\n", false),
                                  truth, {}, nullptr, 6)
                   .empty());
}

// A no-break blank a screen glues to a URL (the storage hub's "Cloud: URL  |  API: set", broken
// after the separator in a narrow window) ends the URL: the URL is whole on its row.
TEST(CrawlReading, AUrlEndsAtANoBreakBlank) {
  const std::string url = "http://127.0.0.1:54037";
  const Layout hub = layout_of("ZUB — STORAGE HUB\nCloud: " + url + "\xc2\xa0\n\xc2\xa0|  API: set\n", false);
  const std::vector<Value> values = values_in(hub.view, 30, {{url}, ""});
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].text, url);
  EXPECT_TRUE(values[0].whole);
  EXPECT_EQ(values[0].first, values[0].last);
  // A URL the window's edge breaks is still read over its rows, and a part of one is still a cut.
  const Layout broken = layout_of("Cloud: http://127.0.0.1:54\n037\xc2\xa0\xc2\xa0|  API: set\n", false);
  const std::vector<Value> over_rows = values_in(broken.view, 26, {{url}, ""});
  ASSERT_EQ(over_rows.size(), 1u);
  EXPECT_EQ(over_rows[0].text, url);
  EXPECT_EQ(over_rows[0].last, over_rows[0].first + 1);
  const std::vector<Value> part = values_in(layout_of("Cloud: http://127.0.0.1:540\xc2\xa0|\n", false).view, 80, {{url}, ""});
  ASSERT_EQ(part.size(), 1u);
  EXPECT_FALSE(part[0].whole);
}

// A list to pick from tells its items apart, and keeps its highlighted item in view as Down
// moves it.
TEST(CrawlReading, AListToPickFrom) {
  auto picker = [](const std::vector<std::string>& names, std::size_t highlighted) {
    std::string screen = "ZUB — EXTRACT FILE FROM VAULT\n";
    for (std::size_t n = 0; n < names.size(); ++n) {
      screen += std::string(n == highlighted ? ">" : " ") + "  " + std::to_string(n + 1) + ". " + names[n] + " 19 bytes\n";
      if (n == highlighted) screen += "     sha256=0a1b2c3d4e5f\n";
    }
    return screen + "--------\n↑/↓ select file · Enter confirm · number+Enter select by number · Esc back\n> \n";
  };
  std::vector<std::string> whole, cut;
  for (int n = 1; n <= 5; ++n) {
    whole.push_back("longer_name_number_" + std::to_string(n) + "_for_picker_test.txt");
    cut.push_back("longer_name_num…_picker_test.txt");
  }
  EXPECT_TRUE(is_picker(picker(whole, 0)));
  EXPECT_FALSE(is_picker("ZUB — VAULT FILES\n 1. a.txt | 3 bytes | sha256=00\n"));
  const std::vector<PickerItem> items = picker_items(picker(whole, 2));
  ASSERT_EQ(items.size(), 5u);
  EXPECT_TRUE(items[2].highlighted);
  EXPECT_EQ(items[4].text, "longer_name_number_5_for_picker_test.txt 19 bytes");
  EXPECT_TRUE(picker_items_alike(picker(whole, 0)).empty());
  const std::vector<std::string> alike = picker_items_alike(picker(cut, 0));
  ASSERT_EQ(alike.size(), 4u);
  EXPECT_EQ(alike[0], "a list to pick from shows two items the same | longer_name_num…_picker_test.txt 19 bytes");
  // A name broken over rows in a narrow window is read over its rows.
  const std::vector<PickerItem> narrow = picker_items(
      "ZUB — EXTRACT FILE FROM VAULT\n>  1. longer_name_number_1_for_p\n  icker_test.txt 19 bytes\n     sha256=0a1b2c3d4e5f\n"
      "   2. b.txt 3 bytes\n↑/↓ select file\n> \n");
  ASSERT_EQ(narrow.size(), 2u);
  EXPECT_EQ(narrow[0].text, "longer_name_number_1_for_p icker_test.txt 19 bytes");
  // After Down in a low window: the highlighted item shown, or gone out of view.
  EXPECT_FALSE(picker_highlight_out_of_view("ZUB — EXTRACT FILE FROM VAULT\n  ↑ 3 rows\n>  4. d.txt 19 bytes\n"
                                            "     sha256=0a1b2c3d4e5f\n  ↓ 4 rows\n> \n"));
  const auto out = picker_highlight_out_of_view("ZUB — EXTRACT FILE FROM VAULT\n  ↑ 2 rows\n   2. b.txt 19 bytes\n"
                                                "   3. c.txt 19 bytes\n  ↓ 6 rows\n> \n");
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "the highlighted item of a list to pick from out of view | ZUB — EXTRACT FILE FROM VAULT");
}

// A question that cannot be undone ("1 — Yes, delete") takes its "1" only while all of it is in
// view: a view without all of it is probed with "1", and the screen after it must still be a view
// of the question.
TEST(CrawlReading, AQuestionAnsweredOutOfView) {
  const std::string rule(30, '-');
  const Layout truth = layout_of("Delete quarterly_report_2025_f\ninal_version_A.txt?\n" + rule + "\n  1 — Yes, delete\n"
                                 "  2 — No, keep it\n" + rule + "\n",
                                 false);
  ASSERT_EQ(confirming_answer(truth), std::optional<std::string>("Yes, delete"));
  EXPECT_FALSE(confirming_answer(layout_of("ZUB — WALLET\n  1  Refresh\n  2  Back\n", false)));
  EXPECT_EQ(confirming_answer(layout_of("Leave?\n" + rule + "\n  1 — Да, создать новый профиль\n  2 — Нет\n", false)),
            std::optional<std::string>("Да, создать новый профиль"));
  const std::vector<Value> values = values_in(truth.view, 30, {});
  struct View {
    const char* what;
    std::string screen;
    bool whole;
  };
  const std::vector<View> views = {
      {"all of it", "Delete quarterly_report_2025_f\ninal_version_A.txt?\n" + rule + "\n  1 — Yes, delete\n  2 — No, keep it\n" + rule + "\n",
       true},
      {"its answers paged away", "Delete quarterly_report_2025_f\ninal_version_A.txt?\n  ↓ 4 rows\n", false},
      {"its subject paged away", "  ↑ 2 rows\n" + rule + "\n  1 — Yes, delete\n  2 — No, keep it\n" + rule + "\n", false},
  };
  for (const View& v : views) {
    const std::optional<ViewMatch> match = place_in_truth(layout_of(v.screen, false), truth);
    ASSERT_TRUE(match) << v.what;
    EXPECT_EQ(question_whole_in_view(*match, truth), v.whole) << v.what;
  }
  // "1" on a view without its answers: brought into view (nothing taken), or taken.
  EXPECT_FALSE(question_answered_out_of_view(
      truth, values, "  ↑ 2 rows\n" + rule + "\n  1 — Yes, delete\n  2 — No, keep it\n" + rule + "\n"));
  EXPECT_FALSE(question_answered_out_of_view(truth, values, "Delete quarterly_report_2025_f\n(needs a window of 7 rows)\n"));
  const auto taken = question_answered_out_of_view(
      truth, values, "  2 — No, keep it\n" + rule + "\ndeleted from index:\nquarterly_report_2025_final_v\nersion_A.txt\n");
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->starts_with("a confirming question answered with it out of view acted (Yes, delete)")) << *taken;
  // The menu the question came from, under the same title, as a window too low for it shows it: the
  // answer was taken, though the screen's first row and a notice are the question's own too.
  const Layout asked = layout_of("ZUB — LOCAL VAULT\nDelete quarterly_report_2025_f\ninal_version_A.txt?\n" + rule +
                                     "\n  1 — Yes, delete\n  2 — No, keep it\n" + rule + "\n",
                                 false);
  EXPECT_FALSE(question_answered_out_of_view(asked, values, "ZUB — LOCAL VAULT\n(needs a window of 8 rows)\n"));
  const auto menu_back = question_answered_out_of_view(
      asked, values, "ZUB — LOCAL VAULT\n(needs a window of 12 rows)\n    1  Add file\n    2  Extract file\n>\n");
  ASSERT_TRUE(menu_back);
  EXPECT_TRUE(menu_back->starts_with("a confirming question answered with it out of view acted (Yes, delete)")) << *menu_back;
}

// A question that acts on what its flow picked or named names it, in either language: its words
// before its answers hold the name, whole or broken over rows; the answers' own words, or the
// screen's title, are no naming.
TEST(CrawlReading, AQuestionNamesWhatItActsOn) {
  const std::string rule(30, '-');
  const std::string answers = rule + "\n  1 — Yes, delete\n  2 — No, keep it\n" + rule + "\n";
  const std::string answers_ru = rule + "\n  1 — Да, удалить\n  2 — Нет, оставить\n" + rule + "\n";
  const std::vector<std::string> names = {"contract-draft-final-v3-signed-by-both-partners.pdf", "report.txt"};
  const struct {
    const char* what;
    std::string joined;
    bool named;
  } cases[] = {
      {"the name on its line", "ZUB — LOCAL VAULT\nDelete contract-draft-final-v3-signed-by-both-partners.pdf?\n" + answers, true},
      {"in Russian", "ZUB — ЛОКАЛЬНЫЙ VAULT\nУдалить contract-draft-final-v3-signed-by-both-partners.pdf?\n" + answers_ru, true},
      {"broken over rows", "ZUB — ЛОКАЛЬНЫЙ VAULT\nУдалить contract-draft-final-v3-si\ngned-by-both-partners.pdf?\n" + answers_ru,
       true},
      {"another of the names", "ZUB — LOCAL VAULT\nreport.txt is already in the vault. Replace it?\n" + answers, true},
      {"no name", "ZUB — LOCAL VAULT\nDelete file?\n" + answers, false},
      {"no name, in Russian", "ZUB — ЛОКАЛЬНЫЙ VAULT\nУдалить файл?\n" + answers_ru, false},
      {"the name after the answers only", "ZUB — ЛОКАЛЬНЫЙ VAULT\nУдалить файл?\n" + answers_ru + "report.txt\n", false},
      {"no answers", "ZUB — LOCAL VAULT\nDelete report.txt?\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(question_names_one_of(c.joined, names), c.named) << c.what << "\n" << c.joined;
}

// A screen that waits after an action, as it is first drawn: its view ends at the newest rows, so
// a count of rows below the view over its pause is some of what the action wrote left out; a count
// above is what scrolled away. A question's screen, a pause's view paged up (which is no first
// view and is not read so) and a menu are not held to it here.
TEST(CrawlReading, RowsAnActionWroteLeftBelowItsPause) {
  const struct {
    const char* what;
    std::string screen;
    bool found;
  } cases[] = {
      {"a vault's file added, its sync line below",
       "ZUB — ADD FILE TO VAULT\n  ↑ 14 rows\nstored: quarterly_report.txt\nZUB network check: waiting for\n"
       "sync (failed to contact ZUB\nvault anchor endpoint)\non the next online open the\n  ↓ 2 rows\n[Enter]\n\n",
       true},
      {"the same in Russian",
       "ZUB — ДОБАВИТЬ ФАЙЛ В VAULT\n  ↑ строк: 14\nсохранено: quarterly_report.tx\nt\nпроверка ZUB-сети: ожидает\n"
       "синхронизации (не удалось\nсвязаться с anchor-эндпоинтом\n  ↓ строк: 4\n[Enter]\n\n",
       true},
      {"a history's transactions below, its pause in two rows",
       "ZUB — ИСТОРИЯ\n  ↑ строк: 1\nАдрес: zub15c0ffee1d2e3f40a9b8\nc7d6e5f4a3b2c1d0e9f8a\n"
       "─────────────────────────────\n  ↓ строк: 31\nНажмите Enter для\nпродолжения...\n",
       true},
      {"both counts in one row",
       "ZUB — HISTORY\n  ↑ 3 ↓ 5 rows\nEnter to continue...\n", true},
      {"the newest rows in view",
       "ZUB — ADD FILE TO VAULT\n  ↑ 15 rows\nZUB network check: waiting for\nsync (failed to contact ZUB\n"
       "vault anchor endpoint)\non the next online open the\nCLI will sync it with the node\n\n[Enter]\n\n",
       false},
      {"a question with rows below it",
       "ZUB — SEND ZUB\nTo: zub15c0ffee1d2e3f40a9b8\n  ↓ 3 rows\nAmount:\n", false},
  };
  for (const auto& c : cases) {
    const auto found = newest_rows_left_below(c.screen);
    EXPECT_EQ(found.has_value(), c.found) << c.what << "\n" << c.screen;
    if (found) {
      EXPECT_TRUE(found->starts_with("rows an action wrote left below its pause")) << *found;
    }
  }
}

}  // namespace
}  // namespace zub::test::crawl
