/*
 * Checks what the wallet makes of a node's replies, from the HTTP request to the text on the
 * screen. Balances go from wallet_read_balance into a BalanceReading, which is then shown as an
 * amount, a dash or a failure line. History goes from wallet_history_fetch to parsed transactions,
 * and wallet_history_row_text lays those out for a given window width. Local test servers supply
 * the replies, while the display tests build their values directly. One process-wide switch, the
 * peer marks, is turned on by a single test and must be off for the others.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "codec/peer_cell.hpp"
#include "core/peer_marks.hpp"
#include "support/fake_zub_node.hpp"
#include "support/ports.hpp"
#include "wallet/balance.hpp"
#include "wallet/history.hpp"

namespace zub::wallet {
namespace {

using Fixed = zub::test::FakeZubNode::FixedReply;
// Two distinct addresses are needed because a history row's direction comes from comparing sender
// and recipient with the wallet's own address.
const std::string kAddress = "zub1" + std::string(40, 'a');
const std::string kOther = "zub1" + std::string(40, 'b');

TEST(Balance, ReadsTheNodesTextOrSaysWhyNot) {
  zub::test::FakeZubNode node;
  node.set_balance(kAddress, "12.5");
  EXPECT_EQ(wallet_read_balance(node.base_url(), kAddress, "ZUB").value_or(""), "12.5");
  EXPECT_EQ(node.server().requests().back().target, "/wallet/balance?addr=" + kAddress);

  // A usable balance wins over an error status, so the 500 reply with 5 BTC is read, and the
  // status is named only when no balance is found. The text comes back untrimmed, though blanks
  // alone count as none. The label is matched by case: BNB selects bnb_balance, bnb falls back to
  // balance. In the nested row 19 characters precede the brackets, so column 146 is the 127th
  // bracket, the 128th level counting the object around it.
  struct Case {
    int status;
    std::string body;
    std::string label;
    std::string expected;  // the text read, or the reason it was not
  } cases[] = {
      {200, R"({"balance":12})", "ZUB", "no balance in the node's reply"},
      {500, R"({"balance":"5 BTC"})", "BTC", "5 BTC"},
      {500, R"({"error":"db down"})", "ZUB",
       "no balance in the node's reply (HTTP 500 Internal Server Error)"},
      {200, R"({"balance":"   "})", "ZUB", "no balance in the node's reply"},
      {200, R"({"balance":" 1 "})", "ZUB", " 1 "},
      {200, R"({"balance":"1","bnb_balance":"2"})", "BNB", "2"},
      {200, R"({"balance":"1","bnb_balance":"2"})", "bnb", "1"},
      {200, R"({"balance":null})", "ZUB", "no balance in the node's reply"},
      {200, "not json", "ZUB",
       "response body is not valid JSON: expected ident at line 1 column 2"},
      {200, R"(["balance"])", "ZUB", "no balance in the node's reply"},
      // Nested far deeper than any reply, inside the size limit: refused by the reader.
      {200, R"({"balance":"1","x":)" + std::string(400000, '[') + std::string(400000, ']') + "}",
       "ZUB", "response body is not valid JSON: recursion limit exceeded at line 1 column 146"},
  };
  for (const Case& c : cases) {
    // The fixed reply replaces the one before it and takes precedence over the balance set above,
    // so one node serves the whole table.
    node.fix_balance(Fixed{c.status, c.body});
    auto read = wallet_read_balance(node.base_url(), kAddress, c.label);
    EXPECT_EQ(read ? *read : read.error().render(), c.expected) << c.body;
  }
  // Plain http to an outside host is refused with an error about the URL, while the local test
  // servers are accepted.
  EXPECT_TRUE(wallet_read_balance("http://example.com", kAddress, "ZUB")
                  .error().render().starts_with("insecure URL scheme/host rejected"));
  // Nothing listens on this port, so a failed connection must come back as an error and not as an
  // empty balance.
  const test::ClosedPort closed;
  EXPECT_FALSE(wallet_read_balance(closed.url(), kAddress, "ZUB"));
}

TEST(Balance, SlowOrOversizedReplyIsNoBalance) {
  auto server = zub::test::TestServer::http();
  // The headers arrive in time and the body does not, so a good start to the reply must not be
  // taken for a balance.
  server->stall_after_headers("GET", "/wallet/balance", std::chrono::milliseconds(4000));
  EXPECT_FALSE(wallet_read_balance(server->base_url(), kAddress, "ZUB"));

  auto large = zub::test::TestServer::http();
  // This is one byte more than 2 MiB (2 * 1048576 + 1). A chunked reply announces no total length,
  // so the limit has to be enforced while the body is being read.
  large->chunked("GET", "/wallet/balance", 2097153);
  auto read = wallet_read_balance(large->base_url(), kAddress, "ZUB");
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().render().find("response body too large"), std::string::npos)
      << read.error().render();
}

TEST(Balance, AnUnknownBalanceIsNeverShownAsZero) {
  // A default reading means that nothing has been tried yet: it shows the dash like a failure
  // does, but has no reason to report.
  const BalanceReading never;
  EXPECT_EQ(balance_display(never, "ZUB"), "— ZUB");
  EXPECT_EQ(balance_display(never, "ETH"), "— ETH");
  EXPECT_EQ(balance_failure_line(never, true), "");

  // The context is formatted first and put before the cause, which gives "GET x: connection
  // refused". The prefix is translated, the reason is not.
  const auto failed = BalanceReading::from(fail_with(Error("connection refused"), "GET {}", "x"));
  EXPECT_EQ(balance_display(failed, "ZUB"), "— ZUB");
  EXPECT_EQ(balance_failure_line(failed, true), "balance not read: GET x: connection refused");
  EXPECT_EQ(balance_failure_line(failed, false), "баланс не прочитан: GET x: connection refused");

  // A hostile reason stays one printable line of bounded length.
  const auto hostile =
      BalanceReading::from(fail("{}", "bad\x1b[2J\nnews\t" + std::string(300, 'x')));
  // The escape character is dropped, and the newline and the tab each become a blank. That leaves
  // 12 characters before the 300 x's, 312 in all, and the reason is cut to 200 after the program's
  // own prefix.
  const std::string line = balance_failure_line(hostile, true);
  EXPECT_TRUE(line.starts_with("balance not read: bad[2J news ")) << line;
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
  EXPECT_EQ(line.size(), std::string("balance not read: ").size() + 200);

  // The unit is added only to a bare number. Text that is not a plain amount is cleaned and cut to
  // 64 characters without a unit, as with the 100 nines. A no-break space counts as blank, so the
  // last row shows the dash, yet it is no failure and gives no failure line.
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"12.5", "12.5 ZUB"},              // a bare number gets the wallet's unit
      {"1523.407100", "1523.407100 ZUB"},
      {"0.000000 ZUB", "0.000000 ZUB"},  // a zero the node wrote is a zero
      {"3 BNB", "3 BNB"},                // a unit the node wrote stays as it is
      {"1\x1b[31m2", "1[31m2"},
      {std::string(100, '9'), std::string(64, '9')},
      {" \u00a0", "— ZUB"},
  };
  for (const auto& c : cases) {
    const auto read = BalanceReading::from(c.text);
    EXPECT_EQ(balance_display(read, "ZUB"), c.shown) << c.text;
    EXPECT_EQ(balance_failure_line(read, true), "");
  }
}

// In the console an amount is a value the user reads and stands whole among the program's words;
// any other text of a node's is its words, marked for the cut at the window's edge.
TEST(Balance, AnAmountIsShownWholeAndANodesOtherWordsAreItsOwn) {
  const std::string open(mark_text(Mark::peer_open));
  // A plain amount has at most 40 digits before the point, digits on both sides of any point, and
  // optionally one blank and a unit in capitals. The row with 40 digits on each side is 81
  // characters long and still shown whole, past the 64 at which other text is cut.
  struct Case {
    std::string text;
    bool amount;
  } cases[] = {
      {"12.5", true},
      {"1250000.500000", true},
      {"123.456789012345678901 ETH", true},
      {"0 BNB", true},
      {std::string(40, '9') + "." + std::string(40, '1'), true},
      {std::string(41, '9'), false},
      {".5", false},
      {"5.", false},
      {"1.2.3", false},
      {"12.5 eth", false},
      {"12.5  ZUB", false},
      {"12.5 ZUB ", false},
      {"12,5", false},
      {"-3", false},
      {"1\x1b[31m2", false},
  };
  // The marks are a global setting, and without them the two kinds of text could not be told apart
  // in the output.
  set_peer_marks(true);
  for (const auto& c : cases) {
    EXPECT_EQ(is_plain_amount(c.text), c.amount) << c.text;
    const std::string shown = balance_display(BalanceReading::from(c.text), "ZUB");
    // An amount must match exactly, which also proves that no marks were put around it. A blank in
    // the text means that it already has a unit, so ZUB is not added.
    if (c.amount)
      EXPECT_EQ(shown, c.text.find(' ') == std::string::npos ? c.text + " ZUB" : c.text);
    else
      EXPECT_NE(shown.find(open), std::string::npos) << c.text << " -> " << shown;
  }
  // The other tests compare unmarked text, so the switch has to go back. The loop uses only
  // non-fatal checks, so a failing row still reaches this line.
  set_peer_marks(false);
}

// The index serves as hash, amount and timestamp, so any record on a page tells its position in
// the history.
nlohmann::json tx(int i, const std::string& sender, const std::string& to) {
  return {{"tx_hash", "h" + std::to_string(i)}, {"status", "ok"}, {"tx_type", "transfer"},
          {"sender", sender}, {"to", to}, {"amount_micro", i}, {"timestamp", i}};
}

// A page holds 20 records, while count reports the whole history. With 45 records, offset 40
// leaves five, and the first of them is h40.
TEST(History, PagesThroughTheNode) {
  zub::test::FakeZubNode node;
  for (int i = 0; i < 45; ++i) node.add_history(kAddress, tx(i, kOther, kAddress));
  auto first = wallet_history_fetch(node.base_url(), kAddress, 0);
  ASSERT_TRUE(first) << first.error().render();
  EXPECT_EQ(first->txs.size(), 20u);
  EXPECT_EQ(first->count, 45u);
  EXPECT_EQ(node.server().requests().back().target,
            "/wallet/history/" + kAddress + "?limit=20&offset=0");
  auto last = wallet_history_fetch(node.base_url(), kAddress, 40);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->txs.size(), 5u);
  EXPECT_EQ(last->txs[0].tx_hash, "h40");
  EXPECT_EQ(*last->txs[0].amount_micro, 40u);
}

TEST(History, EncodesTheAddressAndChecksTheReply) {
  zub::test::FakeZubNode node;
  // The address is trimmed and then percent-encoded for the path. The slash becomes %2F, which
  // keeps the address a single path segment, and é becomes its two UTF-8 bytes.
  auto spaced = wallet_history_fetch(node.base_url(), " a b/é ", 0);
  EXPECT_EQ(node.server().requests().back().target, "/wallet/history/a%20b%2F%C3%A9?limit=20&offset=0");
  ASSERT_FALSE(spaced);  // the reply names the trimmed address, not the one passed
  EXPECT_EQ(spaced.error().render(), "node returned history for another address");

  // The HTTP status is judged before the body, so the 404 is reported although its JSON lacks
  // every field. A timestamp of null is an error, whereas one that is left out reads as 0. Amounts
  // must be whole and not negative.
  struct Case {
    int status;
    std::string body;
    std::string error;
  } cases[] = {
      {404, "{}", "node returned 404 Not Found"},
      {200, R"({"ok":false,"address":")" + kAddress + "\"}", "wallet history was refused, with no reason given"},
      {200, R"({"address":")" + kAddress + "\"}", "response body is not valid JSON: missing field `ok`"},
      {200, R"({"ok":true})", "response body is not valid JSON: missing field `address`"},
      {200, R"({"ok":true,"address":")" + kAddress +
                R"(","txs":[{"tx_hash":"h","status":"s","tx_type":"t","sender":"x","timestamp":null}]})",
       "response body is not valid JSON: invalid type: null, expected i64"},
      {200, R"({"ok":true,"address":")" + kAddress +
                R"(","txs":[{"tx_hash":"h","status":"s","tx_type":"t","sender":"x","amount_micro":1.5}]})",
       "response body is not valid JSON: invalid type: floating point, expected u128"},
      {200, R"({"ok":true,"address":")" + kAddress +
                R"(","txs":[{"tx_hash":"h","status":"s","tx_type":"t","sender":"x","amount_micro":-1}]})",
       "response body is not valid JSON: invalid type: integer `-1`, expected u128"},
      {200, R"({"ok":true,"address":")" + kAddress + R"(","txs":[["h","s","t","x"]]})", ""},
  };
  for (const Case& c : cases) {
    node.fix_history(Fixed{c.status, c.body});
    auto r = wallet_history_fetch(node.base_url(), kAddress, 0);
    // An empty error text marks the reply that must be accepted. Its transaction is an array read
    // by position, and the places left off give no recipient and timestamp 0.
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().render();
      ASSERT_EQ(r->txs.size(), 1u);
      EXPECT_FALSE(r->txs[0].to);
      EXPECT_EQ(r->txs[0].timestamp, 0);
      continue;
    }
    ASSERT_FALSE(r) << c.body;
    // Only the beginning is compared, so a position that the JSON reader adds after the message
    // does not matter.
    EXPECT_TRUE(r.error().render().starts_with(c.error)) << r.error().render();
  }
  // The amount is 2^128 - 1. It must arrive exact, which it would not if it passed through a
  // double or a 64-bit integer.
  node.fix_history(Fixed{200, R"({"ok":true,"address":")" + kAddress +
                                  R"(","txs":[{"tx_hash":"h","status":"s","tx_type":"t","sender":"x","amount_micro":340282366920938463463374607431768211455}]})"});
  auto big = wallet_history_fetch(node.base_url(), kAddress, 0);
  ASSERT_TRUE(big) << big.error().render();
  EXPECT_EQ(*big->txs[0].amount_micro, ~MicroZub(0));
}

TEST(History, RowColumns) {
  // Sender and recipient are both the wallet's own address, and such a transfer to oneself counts
  // as OUT.
  WalletHistoryTx t{std::string(64, 'f') + "", "confirmed", "transfer", kAddress, kAddress, 1500000, 0};
  // The 64-character hash is shortened to its first ten and last six characters. The 18-character
  // one further down stays whole, as its short form would take 19.
  t.tx_hash = "0123456789" + std::string(48, 'x') + "abcdef";
  EXPECT_EQ(wallet_history_row_text(kAddress, t, 200, true),
            "OUT 1.500000 ZUB       1970-01-01 00:00:00 transfer     confirmed      0123456789...abcdef");
  // Only the recipient is the wallet's own now, so the row says IN. An amount that was not given
  // shows as a dash.
  t.sender = kOther;
  t.amount_micro.reset();
  t.tx_hash = std::string(18, 'h');
  t.timestamp = 1767225600;
  EXPECT_EQ(wallet_history_row_text(kAddress, t, 200, true),
            "IN  -                  2026-01-01 00:00:00 transfer     confirmed      " + std::string(18, 'h'));
  // With neither side the wallet's own, the direction is N/A. An amount of zero is a known value
  // and is printed, unlike the missing one. The type is cut to 12 columns, 11 characters and the
  // ellipsis.
  t.to.reset();
  t.amount_micro = 0;
  t.tx_type = "a-very-long-type-name";
  EXPECT_EQ(wallet_history_row_text(kAddress, t, 200, true),
            "N/A 0.000000 ZUB       2026-01-01 00:00:00 a-very-long… confirmed      " +
                std::string(18, 'h'));
  // Runs of blanks shrink to one before the cut, so padding inside the node's type cannot push its
  // text into another column.
  t.tx_type = "transfer" + std::string(49, ' ') + "IN  250000.000000 ZUB";
  EXPECT_EQ(wallet_history_row_text(kAddress, t, 200, true),
            "N/A 0.000000 ZUB       2026-01-01 00:00:00 transfer IN… confirmed      " +
                std::string(18, 'h'));
}

// A window without room for the padded line: at 80 columns the same line with a blank between its
// values; narrower, the transaction takes rows of its own, each begun by the program's words (the
// node's type and status after their labels), and the short hash whole.
TEST(History, RowsInANarrowWindow) {
  const std::string hash = "0x9c4f2e1a" + std::string(52, '7') + "abcdef";
  WalletHistoryTx t{hash, "confirmed", "transfer", kAddress, kOther, 1500000, 1767225600};
  const struct {
    std::size_t columns;
    bool english;
    std::string rows;
  } cases[] = {
      // At 80 columns the line fits with one blank between its values.
      {80, true, "OUT 1.500000 ZUB 2026-01-01 00:00:00 transfer confirmed 0x9c4f2e1a...abcdef"},
      {60, true,
       "OUT 1.500000 ZUB 2026-01-01 00:00:00\n    type: transfer\n    status: confirmed\n"
       "    hash: 0x9c4f2e1a...abcdef"},
      {36, false,
       "OUT 1.500000 ZUB 2026-01-01 00:00:00\n    тип: transfer\n    статус: confirmed\n"
       "    хеш: 0x9c4f2e1a...abcdef"},
      {30, true,
       "OUT 1.500000 ZUB\n    2026-01-01 00:00:00\n    type: transfer\n    status: confirmed\n"
       "    hash: 0x9c4f2e1a...abcdef"},
  };
  for (const auto& c : cases) EXPECT_EQ(wallet_history_row_text(kAddress, t, c.columns, c.english), c.rows) << c.columns;
  // A type longer than its padded column is whole on the line with one blank between its values.
  WalletHistoryTx reward = t;
  // The type has 13 characters, one more than its padded column. The whole line comes to 79
  // columns and just fits in 80. It carries no labels, so choosing Russian changes nothing in it.
  reward.tx_type = "mining_reward";
  reward.status = "pending";
  reward.sender = kOther;
  reward.to.reset();
  reward.amount_micro = 12500000;
  EXPECT_EQ(wallet_history_row_text(kAddress, reward, 80, false),
            "N/A 12.500000 ZUB 2026-01-01 00:00:00 mining_reward pending 0x9c4f2e1a...abcdef");
  // The node's texts, padded to run on into a row of their own, stay after their labels and
  // within the window at every width.
  t.tx_type = "transfer" + std::string(49, ' ') + "IN  250000.000000 ZUB";
  t.status = "confirmed" + std::string(60, ' ') + "OUT 9.000000 ZUB";
  // The range starts below the narrowest window in the table and ends above the 90 columns of the
  // padded line.
  for (std::size_t columns = 24; columns <= 96; ++columns) {
    const std::string rows = wallet_history_row_text(kAddress, t, columns, true);
    std::istringstream lines(rows);
    for (std::string row; std::getline(lines, row);) {
      // The hash row needs 29 columns: 4 of indent, 6 of label and 19 of hash. The hash is kept
      // whole at every width, so a narrower window cannot hold that row and the limit is not
      // checked there.
      if (columns >= 30) {
        EXPECT_LE(codec::text_columns(row), columns) << columns << ": " << rows;
      }
      // The indent is skipped to reach the first word. For a row of blanks the search finds
      // nothing, and taking the smaller value keeps substr from throwing.
      const std::string text = row.substr(std::min(row.find_first_not_of(' '), row.size()));
      // This transaction is OUT with 1.500000, so a row that begins with IN or with OUT 9 could
      // only come from the node's texts.
      for (const std::string_view node : {"transfer", "confirmed", "IN ", "OUT 9"})
        EXPECT_FALSE(text.starts_with(node)) << columns << ": " << rows;
    }
    EXPECT_NE(rows.find("0x9c4f2e1a...abcdef"), std::string::npos) << columns << ": " << rows;
  }
  // Only the escape character is removed from the status; the printable rest of the sequence
  // stays.
  t.status = "ok\x1b[2J";
  EXPECT_NE(wallet_history_row_text(kAddress, t, 200, true).find("ok[2J"), std::string::npos);
  // A time too large for a calendar date falls back to the plain number.
  EXPECT_EQ(history_time_text(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
}

}  // namespace
}  // namespace zub::wallet
