#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/prompt.hpp"
#include "screen_fixture.hpp"
#include "support/ports.hpp"
#include "support/text_lines.hpp"
#include "wallet/screens/zub_screens.hpp"
#include "wallet/transfer.hpp"

namespace zub::wallet::screens {
namespace {

using test::address_of;
using test::key_of;
using Fixed = zub::test::FakeZubNode::FixedReply;

class NodeScreenTest : public test::ScreenTest {
 protected:
  zub::test::FakeZubNode node;

  // The vector wallet 2 on disk under "send password".
  ZubWalletPublic make_wallet() {
    auto w = zub_wallet_create(key_of(2), as_bytes("send password"));
    EXPECT_TRUE(w);
    return *w;
  }
  std::size_t requests_to(std::string_view path) {
    std::size_t n = 0;
    for (const auto& r : node.server().requests()) n += r.path.starts_with(path);
    return n;
  }
};

TEST_F(NodeScreenTest, MenuReadsTheBalanceOnlyOnRequest) {
  ZubWalletPublic wallet{address_of(2), "2026-01-01", "", "", "", std::nullopt};
  node.set_balance(address_of(2), "12.5");
  choose("5");   // not a key: redraw
  choose("1");   // refresh
  choose("esc");
  ASSERT_TRUE(wallet_zub_menu(wallet, node.base_url()));
  const std::string text = term.plain();
  const std::size_t unknown = text.find("Balance: — ZUB\n");
  const std::size_t read = text.find("Balance: 12.5 ZUB\n");
  ASSERT_NE(unknown, std::string::npos) << text;
  ASSERT_NE(read, std::string::npos);
  EXPECT_LT(unknown, read);
  EXPECT_EQ(text.find("0.000000 ZUB"), std::string::npos);
  EXPECT_EQ(text.find("balance not read"), std::string::npos);  // nothing failed
  EXPECT_NE(term.transcript().find("\x1b[38;2;120;220;140m12.5 ZUB\x1b[0m"), std::string::npos);
  EXPECT_NE(text.find("Address: " + address_of(2)), std::string::npos);
  EXPECT_EQ(requests_to("/wallet/balance"), 1u);
}

// A refresh that fails shows the balance as unknown and says why in one line; the next refresh
// that reads a figure shows it and drops the line.
TEST_F(NodeScreenTest, FailedRefreshShowsUnknownAndTheReason) {
  ZubWalletPublic wallet{address_of(2), "2026-01-01", "", "", "", std::nullopt};
  struct Case {
    std::string what;
    std::optional<Fixed> reply;
    std::string reason;
  } cases[] = {
      {"number", Fixed{200, R"({"balance":12})"}, "no balance in the node's reply"},
      {"server error", Fixed{503, R"({"error":"\u001b[2Jsyncing"})"},
       "no balance in the node's reply (HTTP 503 Service Unavailable)"},
      {"not json", Fixed{200, "<html>\n</html>"}, "response body is not valid JSON"},
  };
  for (const auto& c : cases) {
    node.fix_balance(c.reply);
    term.clear_transcript();
    choose("1");
    choose("esc");
    ASSERT_TRUE(wallet_zub_menu(wallet, node.base_url())) << c.what;
    const std::string screen = term.screen_text();
    EXPECT_NE(screen.find("Balance: — ZUB\nbalance not read: " + c.reason), std::string::npos)
        << c.what << "\n" << screen;
    EXPECT_EQ(term.plain().find("0.000000 ZUB"), std::string::npos) << c.what;
  }

  // No node at all, in Russian: the reason is the connection failure.
  russian();
  const zub::test::ClosedPort closed;
  const std::string absent = closed.url();
  term.clear_transcript();
  choose("1");
  choose("esc");
  ASSERT_TRUE(wallet_zub_menu(wallet, absent));
  const std::string screen = term.screen_text();
  const std::size_t line = screen.find("Баланс: — ZUB\nбаланс не прочитан: ");
  ASSERT_NE(line, std::string::npos) << screen;
  EXPECT_NE(term.transcript().find("\x1b[38;2;220;190;120mбаланс не прочитан: "), std::string::npos);

  // The node answers again: its figure, and no reason line.
  node.fix_balance(std::nullopt);
  node.set_balance(address_of(2), "7.000000 ZUB");
  term.clear_transcript();
  choose("1");
  choose("1");
  choose("esc");
  ASSERT_TRUE(wallet_zub_menu(wallet, node.base_url()));
  EXPECT_NE(term.screen_text().find("Баланс: 7.000000 ZUB\n"), std::string::npos);
  EXPECT_EQ(term.screen_text().find("баланс не прочитан"), std::string::npos);
}

TEST_F(NodeScreenTest, SendScreenShowsAnUnreadBalanceAsUnknown) {
  ZubWalletPublic wallet{address_of(2), "2026-01-01", "", "", "", std::nullopt};
  node.fix_balance(Fixed{404, R"({"error":"unknown account"})"});
  term.esc();
  auto r = wallet_send_zub(node.base_url(), wallet);
  ASSERT_FALSE(r);
  EXPECT_TRUE(app::is_cancelled_error(r.error()));
  EXPECT_NE(term.screen_text().find(
                "Balance:   — ZUB\nbalance not read: no balance in the node's reply (HTTP 404 Not Found)"),
            std::string::npos)
      << term.screen_text();
}

TEST_F(NodeScreenTest, CancelAtTheFirstSendPromptEndsTheMenu) {
  ZubWalletPublic wallet{address_of(2), "2026-01-01", "", "", "", std::nullopt};
  choose("2");
  term.esc();
  auto r = wallet_zub_menu(wallet, node.base_url());
  ASSERT_FALSE(r);
  EXPECT_TRUE(app::is_cancelled_error(r.error()));
}

TEST_F(NodeScreenTest, SendThroughTheVerifyingNode) {
  const ZubWalletPublic wallet = make_wallet();
  node.set_account(address_of(2), 7);
  node.set_balance(address_of(2), "100.000000 ZUB");
  // An empty recipient and malformed ones are asked again, each with its reason.
  term.line("")
      .line("zub1abc")
      .line("ZUB1" + address_of(3).substr(4))
      .line("  " + address_of(3) + "  ")
      .line(" 1.5 ");
  choose("1");
  secret("send password").enter();
  auto sent = wallet_send_zub(node.base_url(), wallet);
  ASSERT_TRUE(sent) << sent.error().render() << term.plain();

  ASSERT_EQ(node.transfers().size(), 1u);
  const auto t = node.transfers()[0];
  EXPECT_TRUE(t.accepted) << t.reason;
  EXPECT_EQ(t.body["to"], address_of(3));
  EXPECT_EQ(t.body["amount_micro"], 1500000);
  EXPECT_EQ(t.body["nonce"], 8);
  EXPECT_EQ(t.body["chain_id"], "zub-testnet-7");
  const std::string text = term.plain();
  EXPECT_NE(text.find("recipient is required"), std::string::npos);
  const std::string malformed =
      "not a ZUB address: a ZUB address is zub1 followed by 40 lower-case hex digits (0-9, a-f)\n";
  const auto first = text.find(malformed);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find(malformed, first + 1), std::string::npos) << text;
  EXPECT_NE(text.find("From:      " + address_of(2)), std::string::npos);
  EXPECT_NE(text.find("Balance:   100.000000 ZUB"), std::string::npos);
  EXPECT_NE(text.find("Recipient: " + address_of(3)), std::string::npos);
  EXPECT_NE(text.find("Amount ZUB: 1.5"), std::string::npos);
  EXPECT_NE(text.find(std::string(40, '-') + "\n  {\"ok\":true"), std::string::npos);
}

// In a narrow, low window the confirmation keeps its title, the recipient and the amount whole in
// its first view with Confirm under them (the sender's rows above are counted), and the node's
// reply is shown whole on rows begun by two blanks. In Russian the menu's one item takes two rows;
// a window too low for what is confirmed says the rows it needs, in place of a part of it, and
// Confirm says so and is not taken.
TEST_F(NodeScreenTest, ANarrowLowWindowKeepsWhatIsConfirmedAndTheWholeReply) {
  const ZubWalletPublic wallet = make_wallet();
  node.set_balance(address_of(2), "100.000000 ZUB");
  const std::string reply = R"({"ok":true,"tx_hash":"0x)" + std::string(64, 'e') + R"(","note":"accepted"})";
  node.fix_transfer(Fixed{200, reply});
  zub::test::FakeTerminal window(30, 10);
  auto joined_rows = [&] {
    std::string joined;
    for (std::size_t row = 0; row < 10; ++row) joined += window.row(row);
    return joined;
  };

  window.line(address_of(3)).line("2.5");
  window.look().type("1").enter();
  window.pause().type("send password").enter();
  ASSERT_TRUE(wallet_send_zub(node.base_url(), wallet));
  std::string shown;
  bool in_reply = false;
  for (const std::string& line : zub::test::lines_of(window.plain())) {
    if (line == std::string(28, '-') || line == std::string(29, '-')) in_reply = true;
    else if (in_reply && line.starts_with("  ")) shown += line.substr(line.find_first_not_of(' '));
    else if (in_reply) break;
  }
  EXPECT_EQ(shown, reply) << window.plain();

  window.clear_transcript();
  window.line(address_of(3)).line("2.5");
  window.pause().type("back").enter();
  ASSERT_TRUE(wallet_send_zub(node.base_url(), wallet));
  EXPECT_EQ(window.row(0), "SEND ZUB") << window.screen_text();
  EXPECT_NE(joined_rows().find("Recipient: " + address_of(3) + "Amount ZUB: 2.5"), std::string::npos)
      << window.screen_text();
  EXPECT_NE(joined_rows().find("Confirm and send"), std::string::npos) << window.screen_text();
  EXPECT_EQ(joined_rows().find("From:"), std::string::npos) << window.screen_text();
  EXPECT_NE(joined_rows().find("↑ "), std::string::npos) << "the sender's rows are not counted\n" << window.screen_text();

  // In Russian the one item takes two rows: the counts share a row, and what is confirmed stays
  // whole above Confirm.
  russian();
  window.clear_transcript();
  window.line(address_of(3)).line("2.5");
  window.pause().type("back").enter();
  ASSERT_TRUE(wallet_send_zub(node.base_url(), wallet));
  EXPECT_NE(joined_rows().find("Получатель: " + address_of(3) + "Сумма ZUB:  2.5"), std::string::npos)
      << window.screen_text();
  EXPECT_NE(joined_rows().find("строк: ↑ "), std::string::npos) << window.screen_text();

  // Two rows lower there is no room for it: the screen says the rows it needs, Confirm says so and
  // is not taken.
  zub::test::FakeTerminal low(30, 8);
  const std::size_t sent = node.transfers().size();
  low.line(address_of(3)).line("2.5");
  low.look().type("1").enter();
  low.pause().esc();
  ASSERT_TRUE(wallet_send_zub(node.base_url(), wallet));
  EXPECT_EQ(node.transfers().size(), sent);
  const std::string text = low.plain();
  EXPECT_NE(text.find("(нужно окно от "), std::string::npos) << text;
  EXPECT_NE(text.find("(нужно "), std::string::npos) << text;
  std::string low_rows;
  for (std::size_t row = 0; row < 8; ++row) low_rows += low.row(row);
  EXPECT_EQ(low_rows.find(address_of(3).substr(0, 12)), std::string::npos) << low.screen_text();
}

// The node's reply to a send is shown up to 300 characters: a reply of that length whole with no
// count, a longer one cut there and counted, down to its one last character, in either language.
TEST_F(NodeScreenTest, AReplyAtTheCapIsShownWholeAndOnePastItIsCounted) {
  const ZubWalletPublic wallet = make_wallet();
  node.set_balance(address_of(2), "100.000000 ZUB");
  const struct {
    std::size_t length;
    bool russian;
    std::string notice;  // empty: none
  } cases[] = {
      {299, false, ""},
      {300, false, ""},
      {301, false, "  (and 1 more character of the node's reply)"},
      {302, false, "  (and 2 more characters of the node's reply)"},
      {300, true, ""},
      {301, true, "  (не показано символов ответа узла: 1)"},
      {302, true, "  (не показано символов ответа узла: 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} characters{}", c.length, c.russian ? ", Russian" : ""));
    if (c.russian) russian();
    const std::string head = R"({"ok":true,"note":")";
    const std::string reply = head + std::string(c.length - head.size() - 3, 'w') + "x\"}";
    ASSERT_EQ(reply.size(), c.length);
    node.fix_transfer(Fixed{200, reply});
    zub::test::FakeTerminal window(100, 60);
    window.line(address_of(3)).line("2.5");
    window.look().type("1").enter();
    window.pause().type("send password").enter();
    window.pause().enter();
    ASSERT_TRUE(wallet_send_zub(node.base_url(), wallet));
    std::string shown;
    std::vector<std::string> notices;
    bool in_reply = false;
    for (const std::string& line : zub::test::lines_of(window.plain())) {
      if (line == std::string(40, '-')) in_reply = true;
      else if (in_reply && line.starts_with("  (")) notices.push_back(line);
      else if (in_reply && line.starts_with("  ")) shown += line.substr(line.find_first_not_of(' '));
      else if (in_reply) break;
    }
    EXPECT_EQ(shown, reply.substr(0, 300)) << window.plain();
    EXPECT_EQ(notices, c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice})
        << window.plain();
  }
}

// An unread balance adds its reason under the sender's rows, and the sender's address and the
// reason each wrap onto several rows of a 30-column window: at 30x14 the first view shows the
// recipient and the amount whole above the menu's choice, and counts the sender's rows above.
TEST_F(NodeScreenTest, AnUnreadBalanceGivesWaySoTheAmountStaysInView) {
  const ZubWalletPublic wallet = make_wallet();
  node.fix_balance(Fixed{404, R"({"error":"unknown account"})"});
  zub::test::FakeTerminal window(30, 14);
  window.line(address_of(3)).line("2.5");
  window.pause().type("back").enter();
  ASSERT_TRUE(wallet_send_zub(node.base_url(), wallet));
  std::string joined;
  for (std::size_t row = 0; row < 14; ++row) joined += window.row(row);
  EXPECT_EQ(window.row(0), "SEND ZUB") << window.screen_text();
  for (const std::string& shown : {"Recipient: " + address_of(3) + "Amount ZUB: 2.5", std::string("Confirm and send")})
    EXPECT_NE(joined.find(shown), std::string::npos) << shown << "\n" << window.screen_text();
  EXPECT_NE(joined.find("↑ "), std::string::npos) << window.screen_text();
}

TEST_F(NodeScreenTest, BackAtTheConfirmationSendsNothing) {
  ZubWalletPublic wallet{address_of(2), "2026-01-01", "", "", "", std::nullopt};
  term.line(address_of(3)).line("2");
  choose("back");
  ASSERT_TRUE(wallet_send_zub(node.base_url(), wallet));
  EXPECT_EQ(requests_to("/chain/info"), 0u);
  EXPECT_EQ(requests_to("/wallet/transfer"), 0u);

  // An amount that can't be read is said under its prompt, which asks for the amount again (not
  // the recipient); "back" at the confirmation then still sends nothing.
  term.clear_transcript();
  term.line(address_of(3)).line("1.2.3").line("").line("1.5");
  choose("back");
  ASSERT_TRUE(wallet_send_zub(node.base_url(), wallet));
  const std::string plain = term.plain();
  // Each refusal is followed by what an amount looks like.
  const std::string form = "an amount is a number of ZUB: digits, and at most one \".\" with up to six digits";
  const std::size_t said = plain.find("\ninvalid amount: invalid decimal\n" + form);
  ASSERT_NE(said, std::string::npos) << plain;
  EXPECT_NE(plain.find("\nAmount ZUB: \ninvalid amount: empty amount\n" + form, said), std::string::npos) << plain;
  EXPECT_EQ(plain.find("Recipient (zub1...): ", said), std::string::npos) << plain;
  EXPECT_NE(plain.find("\nAmount ZUB: 1.5\n", said), std::string::npos) << plain;
  EXPECT_EQ(requests_to("/chain/info"), 0u);
  EXPECT_EQ(term.pending_input(), 0u);
}

TEST_F(NodeScreenTest, RefusalsAndMissingChainInfoAreSaid) {
  const ZubWalletPublic wallet = make_wallet();
  node.fix_chain_info(Fixed{503, "busy"});
  term.line(address_of(3)).line("1");
  choose("1");
  auto no_chain = wallet_send_zub(node.base_url(), wallet);
  ASSERT_FALSE(no_chain);
  EXPECT_TRUE(no_chain.error().render().starts_with("chain id unavailable: "));
  EXPECT_EQ(requests_to("/wallet/transfer"), 0u);
  node.fix_chain_info(std::nullopt);

  // The node's refusal is its answer: shown under its reply, and the flow ends well.
  node.fix_transfer(Fixed{400, "insufficient funds\x1b[2J"});
  term.line(address_of(3)).line("1");
  choose("1");
  secret("send password").enter();
  auto refused = wallet_send_zub(node.base_url(), wallet);
  ASSERT_TRUE(refused) << refused.error().render();
  EXPECT_NE(term.plain().find("insufficient funds[2J\ntransfer refused by the node: 400 Bad Request\n"
                              "Enter to continue..."),
            std::string::npos)
      << term.plain();
  EXPECT_EQ(term.transcript().find("\x1b[2J" "\n"), std::string::npos);

  term.line(address_of(3)).line("1");
  choose("1");
  secret("wrong password");
  auto wrong = wallet_send_zub(node.base_url(), wallet);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().render(), "wrong password");
}

// A send that ends on a refusal (the node's, a wrong password, a node without a chain id) says
// so under the flow and the wallet's menu comes back: the next answer is the menu's. Only a
// cancel leaves the menu.
TEST_F(NodeScreenTest, ARefusedSendComesBackToTheWalletMenu) {
  const ZubWalletPublic wallet = make_wallet();
  const struct {
    std::string what;
    std::function<void()> script;
    std::string said;
  } cases[] = {
      {"the node refuses",
       [&] {
         node.fix_transfer(Fixed{400, R"({"ok":false,"error":"insufficient funds"})"});
         term.line(address_of(3)).line("1");
         choose("1");
         secret("send password");
       },
       "transfer refused by the node: 400 Bad Request"},
      {"wrong password",
       [&] {
         term.line(address_of(3)).line("1");
         choose("1");
         secret("not the password");
       },
       "not sent: wrong password"},
      {"no chain id",
       [&] {
         node.fix_chain_info(Fixed{503, "busy"});
         term.line(address_of(3)).line("1");
         choose("1");
       },
       "not sent: chain id unavailable: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    node.fix_transfer(std::nullopt);
    node.fix_chain_info(std::nullopt);
    term.clear_transcript();
    choose("2");
    c.script();
    term.pause().enter();  // the pause under what was said
    choose("esc");         // the wallet menu again
    auto ended = wallet_zub_menu(wallet, node.base_url());
    ASSERT_TRUE(ended) << ended.error().render() << "\n" << term.plain();
    const std::string plain = term.plain();
    const std::size_t said = plain.find(c.said);
    ASSERT_NE(said, std::string::npos) << plain;
    EXPECT_NE(plain.find("Send ZUB", said), std::string::npos) << "the menu came back:\n" << plain;
    EXPECT_EQ(term.pending_input(), 0u);
  }
  EXPECT_TRUE(node.transfers().size() == 1u && !node.transfers()[0].accepted);
}

nlohmann::json tx(int i, const std::string& sender, const std::string& to) {
  return {{"tx_hash", std::string(60, 'a') + std::to_string(1000 + i)},
          {"status", "confirmed"},
          {"tx_type", "transfer"},
          {"sender", sender},
          {"to", to},
          {"amount_micro", 1000000 + i},
          {"timestamp", 1767225600 + i}};
}

TEST_F(NodeScreenTest, HistoryPagesForwardAndBack) {
  const std::string me = address_of(2), other = address_of(3);
  for (int i = 0; i < 45; ++i) node.add_history(me, i % 2 ? tx(i, me, other) : tx(i, other, me));
  choose("1");  // no previous page yet: the same page again
  choose("2");
  choose("2");
  choose("2");  // no next page on page 3: the same page again
  choose("1");
  choose("back");
  ASSERT_TRUE(wallet_history_screen(node.base_url(), me, "ZUB — ИСТОРИЯ"));
  const std::string text = term.plain();
  for (const char* header : {"Transactions: 45 · page 1 · limit=20 offset=0",
                             "Transactions: 45 · page 2 · limit=20 offset=20",
                             "Transactions: 45 · page 3 · limit=20 offset=40"})
    EXPECT_NE(text.find(header), std::string::npos) << header;
  std::vector<std::string> offsets;
  for (const auto& r : node.server().requests()) offsets.push_back(r.target.substr(r.target.find("offset=")));
  EXPECT_EQ(offsets, (std::vector<std::string>{"offset=0", "offset=0", "offset=20", "offset=40",
                                               "offset=40", "offset=20"}));
  EXPECT_NE(text.find("IN  1.000000 ZUB       2026-01-01 00:00:00 transfer     confirmed      aaaaaaaaaa...aa1000"),
            std::string::npos) << text.substr(0, 3000);
  EXPECT_NE(text.find("OUT 1.000001 ZUB"), std::string::npos);
  EXPECT_NE(text.find("2  Next"), std::string::npos);
}

// A node's status, type and refusal text stay within the row the screen drew for them: a line
// break cannot add a payment of its own under the real ones.
TEST_F(NodeScreenTest, NodeTextsNeverStartARowOfTheirOwn) {
  const ZubWalletPublic wallet = make_wallet();
  int n = 0;
  for (const std::string brk : {"\n", "\r", "\r\n"}) {
    SCOPED_TRACE(n);
    const std::string me = address_of(2);
    nlohmann::json forged = tx(n++, address_of(3), me);
    forged["status"] = "confirmed" + brk + "IN  1000.000000 ZUB    2026-12-14 09:00:00 transfer     confirmed";
    forged["tx_type"] = "transfer" + brk + "FAKE";
    node.add_history(me, forged);
    term.clear_transcript();
    term.enter();
    ASSERT_TRUE(wallet_history_screen(node.base_url(), me, "T"));
    EXPECT_NE(term.plain().find(fmt::format("Transactions: {}", n)), std::string::npos) << term.plain();
    EXPECT_NE(term.plain().find("IN  1.000000 ZUB"), std::string::npos) << term.plain();

    node.fix_transfer(Fixed{400, "insufficient funds" + brk + "FAKE sent"});
    term.line(address_of(3)).line("1");
    choose("1");
    secret("send password").enter();
    ASSERT_TRUE(wallet_send_zub(node.base_url(), wallet));
    EXPECT_NE(term.plain().find("FAKE sent"), std::string::npos) << term.plain();

    for (const char* forged_start : {"\rIN  1000", "\rFAKE"})
      EXPECT_EQ(term.transcript().find(forged_start), std::string::npos) << forged_start;
    for (const std::string& line : zub::test::lines_of(term.plain())) {
      EXPECT_FALSE(line.starts_with("IN  1000") || line.starts_with("FAKE")) << term.plain();
    }
  }
}

// A type padded with blanks to the end of the window would go on in the next row as a whole
// payment of its own; as a cell it stays in its column, in any window.
TEST_F(NodeScreenTest, APaddedTypeCannotDrawAForgedRow) {
  const std::string me = address_of(2);
  const std::string forged_row = "IN  250000.000000 ZUB   2026-01-02 09:15:00 reward       confirmed";
  nlohmann::json real = tx(1, address_of(3), me);
  real["tx_type"] = "transfer" + std::string(49, ' ') + forged_row;
  real["status"] = "confirmed" + std::string(60, ' ') + forged_row;
  node.add_history(me, real);
  for (std::uint16_t columns : {80, 160}) {
    SCOPED_TRACE(columns);
    zub::test::FakeTerminal window(columns, 60);
    window.enter();
    ASSERT_TRUE(wallet_history_screen(node.base_url(), me, "T"));
    const std::string shown = window.screen_text();
    std::size_t payments = 0;
    for (std::string line : zub::test::lines_of(shown)) {
      line.erase(0, line.find_first_not_of(' '));
      EXPECT_FALSE(line.starts_with("IN  250000") || line.starts_with("250000")) << shown;
      payments += line.starts_with("IN ") || line.starts_with("OUT") || line.starts_with("N/A");
    }
    EXPECT_EQ(payments, 1u) << shown;
    if (columns == 80) std::cout << "---- the wallet history, 80 columns ----\n" << shown;
  }
}

TEST_F(NodeScreenTest, HistoryEndsAfterOnePageOrAFailure) {
  const std::string me = address_of(2);
  term.enter();
  ASSERT_TRUE(wallet_history_screen(node.base_url(), me, "T"));
  EXPECT_NE(term.plain().find("No transactions."), std::string::npos);
  EXPECT_NE(term.plain().find("Enter to continue..."), std::string::npos);

  for (int i = 0; i < 20; ++i) node.add_history(me, tx(i, me, me));
  term.clear_transcript();
  term.enter();
  ASSERT_TRUE(wallet_history_screen(node.base_url(), me, "T"));
  EXPECT_EQ(term.plain().find("Next"), std::string::npos);

  node.fix_history(Fixed{404, "{}"});
  term.clear_transcript();
  term.enter();
  ASSERT_TRUE(wallet_history_screen(node.base_url(), me, "T"));
  EXPECT_NE(term.transcript().find("\x1b[38;5;196mHistory unavailable: node returned 404 Not Found\x1b[0m"),
            std::string::npos);

  auto blank = wallet_history_screen(node.base_url(), "  ", "T");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().render(), "address is required");
}

}  // namespace
}  // namespace zub::wallet::screens
