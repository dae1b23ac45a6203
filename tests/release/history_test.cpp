/*
 * Tests how the release history is read from a JSON reply and fetched over HTTP, and how the small
 * files beside a release are fetched. Parsing is tested on literal texts, while fetching runs
 * against loopback servers that return chosen statuses and bodies. Failures carry a context that
 * tells which step went wrong: `message()` gives that outer context alone and `render()` adds the
 * cause after a colon. Most of the fetch tests rest on this difference.
 */
#include <gtest/gtest.h>

#include "json/record.hpp"
#include "release/history.hpp"
#include "secure_http/client.hpp"
#include "support/http_server.hpp"
#include "support/ports.hpp"

namespace zub::release {
namespace {

// The text must be valid JSON, as the reader's result is unwrapped unchecked; only errors of the
// history parser come back to the caller.
Result<std::vector<CliReleaseHistoryRecord>> parse(std::string_view text) {
  return release_history_parse(json::parse(text).value());
}

TEST(ReleaseHistory, ReplyShapes) {
  struct Case {
    std::string_view text;
    std::size_t count;
  };
  // The list may be the reply itself or sit under "releases" or "history", and "release" holds a
  // single record. A container of the wrong type, a null or an unknown member counts as an empty
  // history, not as an error.
  const Case cases[] = {
      {R"([{"sha256":"a"},{"sha256":"b"}])", 2},
      {R"({"releases":[{"sha256":"a"}]})", 1},
      {R"({"history":[{"sha256":"a"},{"sha256":"b"}]})", 2},
      {R"({"releases":"text","history":[]})", 0},
      {R"({"releases":{"sha256":"a"}})", 0},
      {R"({"release":null})", 0},
      {R"({"release":{"sha256":"a"}})", 1},
      {R"("just text")", 0},
      {R"({"other":1})", 0},
  };
  for (const Case& c : cases) {
    auto list = parse(c.text);
    ASSERT_TRUE(list) << c.text << ": " << list.error().render();
    EXPECT_EQ(list->size(), c.count) << c.text;
  }
  // Once a container is accepted, a bad record fails the whole parse. The context ends with the
  // shape that was found, which is why "history" appears twice in the third message.
  const std::pair<std::string_view, std::string_view> failures[] = {
      {R"([{"version":"1"}])", "parse release history array: missing field `sha256`"},
      {R"({"releases":[{}]})", "parse release history releases: missing field `sha256`"},
      {R"({"history":[1]})", "parse release history history: invalid type: integer `1`, expected struct CliReleaseHistoryRecord"},
      {R"({"release":"x"})", "parse release history release: invalid type: string \"x\", expected struct CliReleaseHistoryRecord"},
  };
  for (const auto& [text, message] : failures) {
    auto list = parse(text);
    ASSERT_FALSE(list) << text;
    EXPECT_EQ(list.error().render(), message);
  }
}

TEST(ReleaseHistory, UrlIsTheBuiltInBase) {
  EXPECT_EQ(release_history_url(),
            std::string(release_public_base()) + "/api/releases/history?artifact=zub_cli.exe");
  // The path appended to the base begins with a slash, so a slash at the end here would double it.
  EXPECT_FALSE(release_public_base().ends_with("/"));
}

TEST(ReleaseHistory, FetchAgainstALoopbackServer) {
  auto server = zub::test::TestServer::http();
  const std::string path = "/api/releases/history";
  // The route is registered without the query, so a wrong query would still get this reply; the
  // check on the recorded target below is what covers it.
  server->reply("GET", path, 200,
                R"({"releases":[{"sha256":"AB","version":"0.2.0","status":"latest"}]})");
  auto list = release_history_fetch_at(server->base_url());
  ASSERT_TRUE(list) << list.error().render();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->at(0).version, "0.2.0");
  ASSERT_EQ(server->request_count(), 1u);
  EXPECT_EQ(server->requests()[0].target, "/api/releases/history?artifact=zub_cli.exe");
}

TEST(ReleaseHistory, FetchFailuresCarryTheirContexts) {
  auto server = zub::test::TestServer::http();
  // Each call starts its own server, so replies set up for one case can't answer another. Only the
  // outer context is returned, which leaves the cause out of the comparison.
  auto outer = [&](auto configure) {
    auto s = zub::test::TestServer::http();
    configure(*s);
    auto r = release_history_fetch_at(s->base_url());
    return r ? std::string("ok") : r.error().message();
  };
  const std::string path = "/api/releases/history";
  // "{}" would parse as an empty history, so this passes only if the status is checked before the
  // body is used.
  EXPECT_EQ(outer([&](zub::test::TestServer& s) { s.reply("GET", path, 404, "{}"); }),
            "release history status");
  EXPECT_EQ(outer([&](zub::test::TestServer& s) { s.reply("GET", path, 200, "not json"); }),
            "parse release history json");
  EXPECT_EQ(outer([&](zub::test::TestServer& s) { s.reply("GET", path, 200, R"([{"x":1}])"); }),
            "parse release history array");
  // One byte over the limit. A chunked reply announces no total length, so the limit has to hold
  // while the body is being read.
  EXPECT_EQ(outer([&](zub::test::TestServer& s) { s.chunked("GET", path, kHistoryBodyLimit + 1); }),
            "read release history body");
  // A redirect is not followed, and its body (a valid history here) is not taken for one.
  auto moved = zub::test::TestServer::http();
  moved->on("GET", path, [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    // Following this address would change the outcome from a status error into a connection error.
    res.set_header("Location", "http://127.0.0.1:1/elsewhere");
    res.set_content(R"([{"sha256":"ab"}])", "application/json");
  });
  auto redirected = release_history_fetch_at(moved->base_url());
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error().render(),
            "release history status: HTTP status 302 Found for url (" + moved->base_url() +
                "/api/releases/history?artifact=zub_cli.exe)");
  EXPECT_EQ(moved->request_count(), 1u);
  // A 203 reply is accepted too, so success is not tied to status 200 alone.
  EXPECT_EQ(outer([&](zub::test::TestServer& s) { s.reply("GET", path, 203, "[]"); }), "ok");

  // Exactly the limit is fine.
  std::string big = "[" + std::string(kHistoryBodyLimit - 2, ' ') + "]";
  // Two brackets and kHistoryBodyLimit - 2 spaces make exactly the limit. Together with the
  // chunked case above, this fixes the limit as inclusive.
  server->reply("GET", path, 200, big);
  auto at_limit = release_history_fetch_at(server->base_url());
  EXPECT_TRUE(at_limit) << at_limit.error().render();

  // Nothing listening: a transport failure.
  const zub::test::ClosedPort port;
  auto closed = release_history_fetch_at(port.url());
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message(), "connect to ZUB release history");
  // A non-loopback http base is refused by the URL policy before any request.
  auto refused = release_history_fetch_at("http://192.0.2.1");
  ASSERT_FALSE(refused);
  // The connection context would mean that a request had been tried, so any other message is
  // accepted.
  EXPECT_NE(refused.error().message(), "connect to ZUB release history");
}

// A reply nested far deeper than any record, well inside the body limit, stops at the reader's
// nesting limit instead of the stack's.
TEST(ReleaseHistory, DeeplyNestedReplyStopsAtTheNestingLimit) {
  auto server = zub::test::TestServer::http();
  const std::size_t levels = 400000;
  server->reply("GET", "/api/releases/history", 200,
                std::string(levels, '[') + std::string(levels, ']'));
  auto list = release_history_fetch_at(server->base_url());
  ASSERT_FALSE(list);
  // The body is 800000 bytes on one line. The reader gives up at the 128th opening bracket, hence
  // column 128.
  EXPECT_EQ(list.error().render(),
            "parse release history json: recursion limit exceeded at line 1 column 128");
}

TEST(ReleaseHistory, SideFileLimitsFollowTheLabel) {
  auto server = zub::test::TestServer::http();
  // One byte more than the 4096 allowed for "sha256". The same body passes under the "native
  // release manifest" label, so the label picks the limit as well as the wording of errors.
  server->reply("GET", "/f", 200, std::string(4097, 'a'), "application/octet-stream");
  server->reply("GET", "/missing", 404, "");
  auto client = secure_http::policy_http_client().value();
  auto small = release_side_file_fetch(client, server->url("/f"), "sha256");
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().render(), "read update sha256 bytes: response body too large: 4097 > 4096");
  auto manifest = release_side_file_fetch(client, server->url("/f"), "native release manifest");
  ASSERT_TRUE(manifest) << manifest.error().render();
  EXPECT_EQ(manifest->size(), 4097u);
  auto missing = release_side_file_fetch(client, server->url("/missing"), "sha256");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "update sha256 status");
  // The target exists but is too large for this label. Had the redirect been followed, the error
  // would be about the body size and not about status 301.
  server->redirect("GET", "/moved", 301, "/f");
  auto moved = release_side_file_fetch(client, server->url("/moved"), "sha256");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().render(),
            "update sha256 status: HTTP status 301 Moved Permanently for url (" +
                server->url("/moved") + ")");
  auto remote_http = release_side_file_fetch(client, "http://192.0.2.1/f", "sha256");
  ASSERT_FALSE(remote_http);
  const zub::test::ClosedPort closed;
  auto down = release_side_file_fetch(client, closed.url() + "/x", "sha256");
  ASSERT_FALSE(down);
  // Here the context includes the URL, unlike the fixed text used when fetching the history.
  EXPECT_EQ(down.error().message(), "download update sha256: " + closed.url() + "/x");
}

}  // namespace
}  // namespace zub::release
