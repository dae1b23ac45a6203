// The node storage API's client side against a real loopback server: URL, multipart layout,
// path segments and the reply rule.

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "support/http_server.hpp"

namespace zub::storage::test {
namespace {

TEST(StorageNodeUrl, TrimsAndDropsTrailingSlashesAndNamesAVariableItRefuses) {
  struct Case {
    std::optional<std::string> env;
    std::string want;  // the URL, or the error
  } cases[] = {
      {std::nullopt, "http://127.0.0.1:9091"},
      {"  http://127.0.0.1:9091//  ", "http://127.0.0.1:9091"},
      {"http://127.0.0.1:7000/base/", "http://127.0.0.1:7000/base"},
      {"   ", "ZUB_NODE_URL is empty: give the server's URL (https://..., or http:// to this machine), "
             "or unset it to use the default"},
      {"/storage", "ZUB_NODE_URL '/storage': is not a URL: relative URL without a base"},
      {"http://192.0.2.7", "ZUB_NODE_URL 'http://192.0.2.7': is refused: plain http:// goes only to this "
                           "machine (localhost, 127.0.0.1, [::1]); use https://"},
      // The request paths are added to the URL: a query or a fragment would take them in.
      {"http://127.0.0.1:7000/?q=1", "ZUB_NODE_URL 'http://127.0.0.1:7000/?q=1': is refused: a server's URL "
                                     "takes no query ('?') or fragment ('#'), since the client adds each "
                                     "request's path to it"},
      {"http://127.0.0.1:7000#", "ZUB_NODE_URL 'http://127.0.0.1:7000#': is refused: a server's URL takes no "
                                 "query ('?') or fragment ('#'), since the client adds each request's path "
                                 "to it"},
  };
  for (const auto& c : cases) {
    // Set anew for each case and put back at the end of the pass, so no case sees the value of the
    // one before; nullopt leaves the variable unset.
    zub::test::ScopedEnv env("ZUB_NODE_URL", c.env);
    const auto url = storage_node_url();
    // One comparison serves both outcomes: a URL where an error was due, or the reverse, shows up
    // as a plain text mismatch.
    EXPECT_EQ(url ? *url : url.error().render(), c.want);
  }
}

TEST(StorageMultipart, BodyIsExactlyTheThreePartsAroundTheObject) {
  // The length is given because the first byte is NUL, which would end a plain C string at once.
  // The seven bytes are NUL, CR, LF, two dashes, x and 0xff: a line break followed by dashes
  // inside the object must pass through unescaped.
  const std::string object("\x00\r\n--x\xff", 7);
  // The boundary is passed without the two dashes that open each delimiter line, so its four
  // leading dashes become six in the expected body, and the closing line gets two more at its end.
  const Bytes body = storage_multipart_body("----ZUBCloudStorage5", "zub1abc", 30, "id.zubcloud", as_bytes(object));
  const std::string want =
      "------ZUBCloudStorage5\r\nContent-Disposition: form-data; name=\"owner\"\r\n\r\nzub1abc\r\n"
      "------ZUBCloudStorage5\r\nContent-Disposition: form-data; name=\"days\"\r\n\r\n30\r\n"
      "------ZUBCloudStorage5\r\nContent-Disposition: form-data; name=\"file\"; filename=\"id.zubcloud\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      object + "\r\n------ZUBCloudStorage5--";
  EXPECT_EQ(as_text(body), want);
}

TEST(StoragePathSegment, IdsCannotChangeThePath) {
  // Dots are encoded only when they are the whole id: in "../x" the encoded slash already makes it
  // one harmless segment name, while a bare ".." would still climb a level.
  struct Case {
    std::string id, want;
  } cases[] = {{"abc123", "abc123"}, {"../x", "..%2Fx"}, {"..", "%2E%2E"}, {"a?b#c", "a%3Fb%23c"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(storage_path_segment(c.id), c.want) << c.id;
}

TEST_F(CloudNodeTest, ReplyRuleRefusesErrorsOkFalseAndBrokenRecords) {
  using E = FakeStorageNode::Endpoint;
  struct Case {
    E endpoint;
    int status;
    std::string body;
    std::string want;
  } cases[] = {
      {E::capacity, 404, "no such thing", "node request failed: 404 Not Found; body: no such thing"},
      {E::capacity, 200, "not json", "response body is not valid JSON: "},
      {E::capacity, 200,
       R"({"ok":false,"capacity":{"total_committed_gb":1,"proven_used_gb":1,"available_gb_approx":1,"active_storage_nodes":1}})",
       "node storage request was refused, with no reason given"},
      {E::liveness, 200, R"({"ok":true})", "response body is not valid JSON: missing field `liveness`"},
      {E::list_uploads, 500, std::string(3 * 1024 * 1024, 'x'), "node request failed: 500 Internal Server Error; body: <body unavailable>"},
  };
  for (const auto& c : cases) {
    // The fixed reply holds for this endpoint until it is cleared at the end of the pass.
    node_.fix(c.endpoint, FakeStorageNode::FixedReply{c.status, c.body});
    // Every endpoint other than capacity and liveness falls through to the list call, so a case
    // for a further endpoint needs its own branch here.
    auto r = c.endpoint == E::capacity   ? storage_capacity(false)
             : c.endpoint == E::liveness ? storage_upload_status("u1", false)
                                         : storage_list_uploads(false);
    // Only the beginning is compared, since the JSON parser's own words follow "not valid JSON: ".
    // The status is judged before the body: the 404 with a body that is not JSON is reported as a
    // 404.
    EXPECT_TRUE(err_text(r).starts_with(c.want)) << err_text(r);
    node_.fix(c.endpoint, std::nullopt);
  }
  // The untouched node answers: the pretty capacity, members in order.
  auto capacity = storage_capacity(true);
  ASSERT_TRUE(capacity);
  EXPECT_EQ(*capacity,
            "{\n  \"total_committed_gb\": 1200,\n  \"proven_used_gb\": 340,\n  \"available_gb_approx\": 860,\n"
            "  \"active_storage_nodes\": 7\n}\n");
}

TEST_F(CloudNodeTest, ListSendsTheTrimmedOwnerAndStatusEncodesTheId) {
  {
    zub::test::ScopedEnv owner("ZUB_STORAGE_OWNER", "  zub1owner  ");
    auto list = storage_list_uploads(false);
    ASSERT_TRUE(list) << err_text(list);
    EXPECT_EQ(*list, "cloud uploads: no uploads\n");
  }
  {
    // An owner of blanks only counts as none: the header is left out altogether, not sent empty.
    zub::test::ScopedEnv owner("ZUB_STORAGE_OWNER", "   ");
    EXPECT_EQ(*storage_list_uploads(true), "[]\n");
  }
  const auto requests = node_.requests();
  // Stops the test here if a call sent nothing or sent twice, since the lines below index both
  // requests in the order of the calls.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("x-owner"), "zub1owner");
  EXPECT_FALSE(requests[1].header("x-owner"));

  // An id is one path segment however it is spelt (seen byte for byte on the wire).
  zub::test::RawHttpServer raw;
  // Takes over from the fake node for the rest of the test, so the request line can be read as it
  // was sent.
  zub::test::ScopedEnv url("ZUB_NODE_URL", raw.url());
  (void)storage_upload_status("../x", false);
  ASSERT_EQ(raw.raw_requests().size(), 1u);
  EXPECT_TRUE(raw.raw_requests()[0].starts_with("GET /storage/upload/..%2Fx/liveness HTTP/1.1\r\n"))
      << raw.raw_requests()[0];
}

}  // namespace
}  // namespace zub::storage::test
