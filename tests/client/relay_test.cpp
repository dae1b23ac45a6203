/*
 * Exercises the client's side of the relay protocol in three stages: turning a chat link into the
 * relay address its calls use, judging the HTTP replies to those calls, and cleaning the relay's
 * words before they reach the user. Link parsing needs no server. The reply tests script a local
 * HTTP server path by path and then read back what it received, while the session tests run
 * against the fixture's fake relay, where replies can be pinned or oversized. Calls there need a
 * token, so pairing or connecting comes first.
 */
#include <gtest/gtest.h>

#include "client/relay.hpp"
#include "client/transfer.hpp"
#include "codec/text.hpp"
#include "chat_fixture.hpp"
#include "support/http_server.hpp"

namespace zub::chat::chat_test {
namespace {

TEST(ChatLinks, SiteBaseAndChatLink) {
  EXPECT_EQ(chat_link_url("https://192.0.2.7///"), "https://192.0.2.7/chat/?node=node1");
  EXPECT_EQ(chat_link_url(""), "/chat/?node=node1");
  EXPECT_EQ(chat_base_url("https://192.0.2.7/chat/?node=node1"), "https://192.0.2.7");
  // The cut falls at the first "/chat", not the last, so "/a/chat/b/chat" leaves "/a".
  EXPECT_EQ(chat_base_url("https://192.0.2.7/a/chat/b/chat"), "https://192.0.2.7/a");
  EXPECT_EQ(chat_base_url("https://192.0.2.7//"), "https://192.0.2.7");
  EXPECT_EQ(chat_base_url(""), "");
}

TEST(ChatLinks, RelayBaseOfChatLinks) {
  struct Case {
    const char* link;
    // Holds the expected base when the link parses and the rendered error when it does not; the
    // loop compares whichever the call gave.
    const char* base_or_error;
  };
  const std::string long_id(128, 'a');
  const std::string too_long(129, 'a');
  // The rows fix precedence as well as syntax. A node in the fragment beats the one in the query,
  // even when it is empty, so "?node=a#node=" is an error and not "a". Escapes are decoded before
  // the check: "+abc+" trims to "abc", while "a%2Fb" becomes a slash and is refused. The id is
  // judged before the host, which is why the two mailto rows fail differently. With no id at all,
  // "node1" is used.
  const Case cases[] = {
      {"https://192.0.2.7/chat/?node=node1", "https://192.0.2.7/relay/node/node1"},
      {"http://127.0.0.1:8080/chat/?node=abc", "http://127.0.0.1:8080/relay/node/abc"},
      {"http://[::1]:9091/chat/?node=abc", "http://[::1]:9091/relay/node/abc"},
      {"https://192.0.2.7:443/chat/?node=abc", "https://192.0.2.7/relay/node/abc"},
      {"https://192.0.2.7/chat/?node=a#node=b", "https://192.0.2.7/relay/node/b"},
      {"https://192.0.2.7/chat/?node=a#node=", "invalid node_id: must be 1..128 chars"},
      {"https://192.0.2.7/x/node/n-7/y", "https://192.0.2.7/relay/node/n-7"},
      {"https://192.0.2.7/x/node", "https://192.0.2.7/relay/node/node1"},
      {"https://192.0.2.7/", "https://192.0.2.7/relay/node/node1"},
      {"https://192.0.2.7/chat/?node=+abc+", "https://192.0.2.7/relay/node/abc"},
      {"https://192.0.2.7/chat/?node=%20abc%20", "https://192.0.2.7/relay/node/abc"},
      {"https://192.0.2.7/chat/?node=a%2Fb", "invalid node_id: only alphanumeric, dash, underscore, dot allowed"},
      {"https://192.0.2.7/chat/?node=a..b", "invalid node_id: path traversal not allowed"},
      {"https://192.0.2.7/chat/?node=a.b", "https://192.0.2.7/relay/node/a.b"},
      {"mailto:x?node=a", "missing host"},
      {"mailto:x?node=a/b", "invalid node_id: only alphanumeric, dash, underscore, dot allowed"},
      {"http://192.0.2.7/chat/?node=n", "http://192.0.2.7/relay/node/n"},
  };
  for (const auto& c : cases) {
    auto relay = node_relay_base(c.link);
    EXPECT_EQ(relay ? relay->base : relay.error().render(), c.base_or_error) << c.link;
  }
  auto ok = node_relay_base("https://h.example/chat/?node=" + long_id);
  EXPECT_TRUE(ok);
  auto bad = node_relay_base("https://h.example/chat/?node=" + too_long);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().render(), "invalid node_id: must be 1..128 chars");
  // The id is 100 + 1 + 99 = 200 characters with a slash inside. It breaks both rules, and the
  // length error must win; neither half alone would exceed 128.
  auto slashes = node_relay_base("https://h.example/chat/?node=" + std::string(100, 'a') + "/" +
                                 std::string(99, 'b'));
  ASSERT_FALSE(slashes);
  EXPECT_EQ(slashes.error().render(), "invalid node_id: must be 1..128 chars");
}

TEST(RelayCalls, PlainHttpToAnotherHostIsRefusedBeforeSending) {
  auto relay = node_relay_base("http://192.0.2.7/chat/?node=n");
  // The link itself parses, so the refusal has to come from the call that would carry the token.
  ASSERT_TRUE(relay);
  auto reply = session_api_snapshot(*relay, "t");
  ASSERT_FALSE(reply);
  EXPECT_NE(reply.error().render().find("http"), std::string::npos) << reply.error().render();
}

TEST(RelayCalls, RepliesTheClientRefuses) {
  auto server = test::TestServer::http();
  auto relay = node_relay_base(server->base_url() + "/chat/?node=n1");
  ASSERT_TRUE(relay);
  // The body is not JSON, yet the error expected below is the HTTP status: a failed status is
  // reported before the body is parsed.
  server->reply("POST", "/relay/node/n1/session/close", 404, "not even json");
  // Well-formed JSON without the `ok` field gets the same message as a malformed body; the
  // rendered error names the missing field.
  server->reply("POST", "/relay/node/n1/session/delete", 200, "{}");
  server->reply("POST", "/relay/node/n1/connect", 200, R"({"ok":true,"pending":null})");
  // One message with a negative ts; the reply is refused whole, not read without that message.
  server->reply("GET", "/relay/node/n1/session", 200,
                R"({"title":"t","meta":"m","self_user_id":"u","participants":[],"messages":[)"
                R"({"id":"1","sender_id":"u","sender_name":"n","sender_badge":"b","ciphertext":"c","nonce":"n","ts":-1}]})");
  auto closed = session_api_close(*relay, "tok");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().render(),
            "HTTP status client error (404 Not Found) for url (" + server->base_url() +
                "/relay/node/n1/session/close)");
  auto deleted = session_api_delete(*relay, "tok");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message(), "response body is not valid JSON");
  EXPECT_NE(deleted.error().render().find("missing field `ok`"), std::string::npos);
  auto connect = session_api_connect(*relay, "HX-a", "HX-b", "pk", "never");
  ASSERT_TRUE(connect) << connect.error().render();
  EXPECT_TRUE(connect->ok);
  // These are optionals, so this tests presence, not value: a JSON null for `pending` must read as
  // absent, the same as a field left out.
  EXPECT_FALSE(connect->pending || connect->token || connect->error || connect->status);
  auto snapshot = session_api_snapshot(*relay, "tok");
  ASSERT_FALSE(snapshot);
  EXPECT_EQ(snapshot.error().message(), "response body is not valid JSON");

  // Indexes follow the call order: close, delete, connect, snapshot. Adding or moving a call above
  // shifts them.
  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[0].header("X-ZUB-Session-Token"), "tok");
  // Compared as text, so the order of the fields counts too.
  EXPECT_EQ(requests[2].body,
            R"({"self_key":"HX-a","partner_key":"HX-b","self_public_key":"pk","timeout":"never"})");
  // Connect is what yields a token, so it has none to send.
  EXPECT_FALSE(requests[2].header("Authorization"));
}

TEST(RelayCalls, ReplyBodyLimit) {
  auto server = test::TestServer::http();
  auto relay = node_relay_base(server->base_url() + "/chat/?node=n1");
  ASSERT_TRUE(relay);
  std::string exact = R"({"ok":true,"error":")";
  // The 2 leaves room for the closing quote and brace: 20 characters of opening, limit - 22 of
  // filler and 2 of ending make exactly the limit.
  exact += std::string(kRelayReplyLimit - exact.size() - 2, 'x') + "\"}";
  ASSERT_EQ(exact.size(), kRelayReplyLimit);
  server->reply("POST", "/relay/node/n1/session/close", 200, exact);
  // A trailing blank keeps the JSON valid, so length is the one reason left to refuse it.
  server->reply("POST", "/relay/node/n1/session/delete", 200, exact + " ");
  EXPECT_TRUE(session_api_close(*relay, "t"));
  auto over = session_api_delete(*relay, "t");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().render(), fmt::format("response body too large: {} > {}",
                                               kRelayReplyLimit + 1, kRelayReplyLimit));
}

TEST_F(TwoSessions, PairingPendingAndTokens) {
  relay.set_pending_rounds(2);
  auto a1 = session_api_connect(*node, "HX-aaaaaa", "HX-bbbbbb", "ka", "never");
  ASSERT_TRUE(a1 && a1->pending.value_or(false));
  auto b1 = session_api_connect(*node, "HX-bbbbbb", "HX-aaaaaa", "kb", "never");
  ASSERT_TRUE(b1 && b1->pending.value_or(false));
  // Spends one more pending round; its answer is not checked, and the token is expected on B's
  // next call.
  session_api_connect(*node, "HX-bbbbbb", "HX-aaaaaa", "kb", "never");
  auto b3 = session_api_connect(*node, "HX-bbbbbb", "HX-aaaaaa", "kb", "never");
  ASSERT_TRUE(b3 && b3->token) << (b3 ? "no token" : b3.error().render());
  auto snap = session_api_snapshot(*node, *b3->token);
  ASSERT_TRUE(snap) << snap.error().render();
  ASSERT_EQ(snap->participants.size(), 2u);
  // The relay's badges are emoji: not shown (the filter keeps them, they are printable), but
  // the relay can never put a control character on the screen.
  relay.set_fixed_reply("/connect", 200, "{\"ok\":false,\"error\":\"bad\\u001b[2Jcode\"}");
  // A refused connect is still a successful call: the refusal comes back in the `error` field. The
  // escape character goes, but the printable "[2J" after it stays.
  auto refused = session_api_connect(*node, "HX-x", "HX-y", "k", "never");
  ASSERT_TRUE(refused);
  ASSERT_TRUE(refused->error);
  EXPECT_EQ(refused->error->line(), "bad[2Jcode");
  // An identity the relay did not take is no identity: the session does not go on under it.
  relay.set_fixed_reply("/session/identity", 200, "{\"ok\":false,\"error\":\"key\\u001b[2J\\ntaken\"}");
  // Unlike connect, `ok` false is an error here. The line feed turns into a blank, and "relay: "
  // marks whose words follow.
  auto identity = session_api_identity(*node, *b3->token, "kb");
  ASSERT_FALSE(identity);
  EXPECT_EQ(identity.error().render(), "relay: key[2J taken");
  // With no reason given, the client's own wording is used, without the "relay: " prefix.
  relay.set_fixed_reply("/session/identity", 200, R"({"ok":false})");
  identity = session_api_identity(*node, *b3->token, "kb");
  ASSERT_FALSE(identity);
  EXPECT_EQ(identity.error().render(), "identity refused");
}

// What the relay or a partner's manifest says reaches an error line only through the peer rule:
// one line, nothing that breaks or reorders it, cut to a line's length.
TEST_F(TwoSessions, ARelaysWordsInAnErrorStayOneLine) {
  connect_both();
  // Without a pinned partner the send is refused locally, and the relay's error would never come
  // into play.
  ASSERT_TRUE(peer_pin_trust(a.session, a.snapshot, code_of(a)));
  // The literals are split before "FORGED" because F is a hex digit and would otherwise be read as
  // part of the escape.
  const std::string payloads[] = {
      "no\nFORGED", "no\rFORGED", "no\r\nFORGED", "no\xe2\x80\xa8" "FORGED", "no\xe2\x80\x8f" "FORGED",
      "no\xe2\x80\xae" "FORGED", "no\x7f\xc2\x9b" "FORGED", "no" + std::string(100 * 1024, 'A') + "FORGED"};
  for (const std::string& p : payloads) {
    SCOPED_TRACE(p.substr(0, 12));
    relay.set_fixed_reply("/session/send", 200, nlohmann::json{{"ok", false}, {"error", p}}.dump());
    auto sent = chat_send_message(*node, *a.session.token, a.session, a.snapshot, "hi");
    ASSERT_FALSE(sent);
    // The second way in: a download address on a host other than the site's is refused, with the
    // payload in its path.
    auto far = transfer_download_url("https://s.example", "https://other.example/" + p);
    ASSERT_FALSE(far);
    for (const std::string& text : {sent.error().render(), far.error().render()}) {
      // Counted in characters, not bytes; the 80 allows for the program's own words around the
      // quoted part.
      EXPECT_LE(codec::utf8_char_count(text), codec::kPeerLineChars + 80) << text.substr(0, 80);
      EXPECT_NE(text.find("no"), std::string::npos) << text.substr(0, 80);
      // "FORGED" itself may remain, since harmless as text on the same line; what must vanish are
      // the characters that would move or reorder it.
      for (const char* hidden : {"\n", "\r", "\x7f", "\xc2\x9b", "\xe2\x80\xa8", "\xe2\x80\x8f", "\xe2\x80\xae"})
        EXPECT_EQ(text.find(hidden), std::string::npos) << text.substr(0, 80);
    }
  }
}

TEST_F(TwoSessions, OversizeSnapshotFails) {
  connect_both();
  // Set after connecting, which has to read normal snapshots and supply the token used below.
  relay.set_oversize_snapshot(true);
  auto snap = session_api_snapshot(*node, *a.session.token);
  ASSERT_FALSE(snap);
  EXPECT_NE(snap.error().render().find("response body too large"), std::string::npos);
}

}  // namespace
}  // namespace zub::chat::chat_test
