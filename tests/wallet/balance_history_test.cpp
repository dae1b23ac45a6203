#include <gtest/gtest.h>

#include "support/fake_zub_node.hpp"
#include "wallet/balance.hpp"
#include "wallet/history.hpp"

namespace zub::wallet {
namespace {

using Fixed = zub::test::FakeZubNode::FixedReply;
const std::string kAddress = "zub1" + std::string(40, 'a');
const std::string kOther = "zub1" + std::string(40, 'b');

TEST(Balance, ReadsTheNodesTextOrNothing) {
  zub::test::FakeZubNode node;
  node.set_balance(kAddress, "12.5");
  EXPECT_EQ(wallet_fetch_balance(node.base_url(), kAddress, "ZUB"), "12.5");
  EXPECT_EQ(node.server().requests().back().target, "/wallet/balance?addr=" + kAddress);

  struct Case {
    int status;
    std::string body;
    std::string label;
    std::string expected;
  } cases[] = {
      {200, R"({"balance":12})", "ZUB", ""},
      {500, R"({"balance":"5 BTC"})", "BTC", "5 BTC"},
      {200, R"({"balance":"   "})", "ZUB", "   "},
      {200, R"({"balance":"1","bnb_balance":"2"})", "BNB", "2"},
      {200, R"({"balance":"1","bnb_balance":"2"})", "bnb", "1"},
      {200, R"({"balance":null})", "ZUB", ""},
      {200, "not json", "ZUB", ""},
      {200, R"(["balance"])", "ZUB", ""},
      // Nested far deeper than any reply, inside the size limit: refused by the reader.
      {200, R"({"balance":"1","x":)" + std::string(400000, '[') + std::string(400000, ']') + "}",
       "ZUB", ""},
  };
  for (const Case& c : cases) {
    node.fix_balance(Fixed{c.status, c.body});
    EXPECT_EQ(wallet_fetch_balance(node.base_url(), kAddress, c.label), c.expected) << c.body;
  }
  node.server().chunked("GET", "/wallet/balance", 2097153);
  EXPECT_EQ(wallet_fetch_balance(node.base_url(), kAddress, "ZUB"), "");
  EXPECT_EQ(wallet_fetch_balance("http://example.com", kAddress, "ZUB"), "");
  EXPECT_EQ(wallet_fetch_balance("http://127.0.0.1:1", kAddress, "ZUB"), "");
}

TEST(Balance, SlowNodeGivesNothing) {
  zub::test::TestServer* raw = nullptr;
  auto server = zub::test::TestServer::http();
  raw = server.get();
  raw->stall_after_headers("GET", "/wallet/balance", std::chrono::milliseconds(4000));
  EXPECT_EQ(wallet_fetch_balance(raw->base_url(), kAddress, "ZUB"), "");
}

TEST(Balance, DisplayTexts) {
  EXPECT_EQ(balance_display("", "ZUB"), "0.000000 ZUB");
  EXPECT_EQ(balance_display(" \u00a0", "ZUB"), "0.000000 ZUB");
  EXPECT_EQ(balance_display("", "ETH"), "0.00 ETH");
  EXPECT_EQ(balance_display("12.5", "ZUB"), "12.5");
  EXPECT_EQ(balance_display("1\x1b[31m2", "ZUB"), "1[31m2");
  EXPECT_EQ(balance_display(std::string(100, '9'), "ZUB"), std::string(64, '9'));
}

nlohmann::json tx(int i, const std::string& sender, const std::string& to) {
  return {{"tx_hash", "h" + std::to_string(i)}, {"status", "ok"}, {"tx_type", "transfer"},
          {"sender", sender}, {"to", to}, {"amount_micro", i}, {"timestamp", i}};
}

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
  auto spaced = wallet_history_fetch(node.base_url(), " a b/é ", 0);
  EXPECT_EQ(node.server().requests().back().target, "/wallet/history/a%20b%2F%C3%A9?limit=20&offset=0");
  ASSERT_FALSE(spaced);  // the reply names the trimmed address, not the one passed
  EXPECT_EQ(spaced.error().render(), "node returned history for another address");

  struct Case {
    int status;
    std::string body;
    std::string error;
  } cases[] = {
      {404, "{}", "node returned 404 Not Found"},
      {200, R"({"ok":false,"address":")" + kAddress + "\"}", "node returned ok=false"},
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
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().render();
      ASSERT_EQ(r->txs.size(), 1u);
      EXPECT_FALSE(r->txs[0].to);
      EXPECT_EQ(r->txs[0].timestamp, 0);
      continue;
    }
    ASSERT_FALSE(r) << c.body;
    EXPECT_TRUE(r.error().render().starts_with(c.error)) << r.error().render();
  }
  node.fix_history(Fixed{200, R"({"ok":true,"address":")" + kAddress +
                                  R"(","txs":[{"tx_hash":"h","status":"s","tx_type":"t","sender":"x","amount_micro":340282366920938463463374607431768211455}]})"});
  auto big = wallet_history_fetch(node.base_url(), kAddress, 0);
  ASSERT_TRUE(big) << big.error().render();
  EXPECT_EQ(*big->txs[0].amount_micro, ~MicroZub(0));
}

TEST(History, RowColumns) {
  WalletHistoryTx t{std::string(64, 'f') + "", "confirmed", "transfer", kAddress, kAddress, 1500000, 0};
  t.tx_hash = "0123456789" + std::string(48, 'x') + "abcdef";
  EXPECT_EQ(wallet_history_row_text(kAddress, t),
            "OUT 1.500000 ZUB       1970-01-01 00:00:00 transfer     confirmed      0123456789...abcdef");
  t.sender = kOther;
  t.amount_micro.reset();
  t.tx_hash = std::string(18, 'h');
  t.timestamp = 1767225600;
  EXPECT_EQ(wallet_history_row_text(kAddress, t),
            "IN  -                  2026-01-01 00:00:00 transfer     confirmed      " + std::string(18, 'h'));
  t.to.reset();
  t.amount_micro = 0;
  t.tx_type = "a-very-long-type-name";
  EXPECT_EQ(wallet_history_row_text(kAddress, t),
            "N/A 0.000000 ZUB       2026-01-01 00:00:00 a-very-long-type-name confirmed      " +
                std::string(18, 'h'));
  t.status = "ok\x1b[2J";
  EXPECT_NE(wallet_history_row_text(kAddress, t).find("ok[2J"), std::string::npos);
  EXPECT_EQ(history_time_text(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
}

}  // namespace
}  // namespace zub::wallet
