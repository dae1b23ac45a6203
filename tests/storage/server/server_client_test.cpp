#include <gtest/gtest.h>

#include "secure_http/client.hpp"
#include "storage/server/server_client.hpp"
#include "support/fake_storage_server.hpp"
#include "support/http_server.hpp"

namespace zub::storage {
namespace {

using Ep = test::FakeStorageServer::Endpoint;

Bytes server_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

secure_http::Client server_client() { return secure_http::policy_http_client().value(); }

TEST(StorageServerClient, MultipartUploadIsSentByteForByte) {
  test::RawHttpServer raw(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"ok\":true}");
  struct Case {
    std::string base;
    std::string token;
    std::string target;
  } cases[] = {
      {raw.url(), "t0k", "POST /upload "},
      {raw.url() + "/", "", "POST //upload "},  // a trailing slash is kept; an empty token sent
  };
  const std::string content("\0\x01payload\r\n--", 13);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    auto reply = storage_server_upload_multipart(server_client(), c.base, c.token, "a.txt.xenc",
                                                 as_bytes(content));
    ASSERT_TRUE(reply) << reply.error().render();
    EXPECT_TRUE(reply->ok);
    EXPECT_FALSE(reply->cid);
    const std::string sent = raw.raw_requests().back();
    EXPECT_TRUE(sent.starts_with(c.target)) << sent.substr(0, 40);
    const std::string token_line = c.token.empty() ? "\r\nX-Token:" : "\r\nX-Token: " + c.token;
    EXPECT_NE(sent.find(token_line + "\r\n"), std::string::npos);
    EXPECT_NE(sent.find("\r\nContent-Type: multipart/form-data; boundary=----ZUBUploadBoundary\r\n"),
              std::string::npos);
    const std::string body = sent.substr(sent.find("\r\n\r\n") + 4);
    EXPECT_EQ(body,
              "------ZUBUploadBoundary\r\nContent-Disposition: form-data; name=\"file\"; "
              "filename=\"a.txt.xenc\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                  content + "\r\n------ZUBUploadBoundary--");
    EXPECT_EQ(body.size(), content.size() + 10 + 152);
  }
}

std::string http_reply(int status, const std::string& body) {
  return fmt::format("HTTP/1.1 {} X\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
                     status, body.size(), body);
}

TEST(StorageServerClient, RepliesAreReadWhateverTheStatus) {
  const std::string two_mib_prefix = R"({"ok":true,"error":")";
  std::string exact(2 * 1024 * 1024 - two_mib_prefix.size() - 2, 'x');
  exact = two_mib_prefix + exact + "\"}";
  ASSERT_EQ(exact.size(), kStorageReplyLimit);
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string error;  // empty: readable
  } cases[] = {
      {"500 with a refusal record", 500, R"({"ok":false,"error":"quota exceeded"})", ""},
      {"only ok", 200, R"({"ok":true})", ""},
      {"exactly 2 MiB", 200, exact, ""},
      {"one byte over 2 MiB", 200, exact + " ", "response body too large: 2097153 > 2097152"},
      {"401 without ok", 401, R"({"error":"unauthorized"})", "response body is not valid JSON"},
      {"html error page", 502, "<html>bad gateway</html>", "response body is not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::RawHttpServer raw(http_reply(c.status, c.body));
    auto reply = storage_server_upload_multipart(server_client(), raw.url(), "t", "f", {});
    if (c.error.empty()) {
      EXPECT_TRUE(reply) << reply.error().render();
    } else {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error().message(), c.error);
    }
  }
  test::RawHttpServer raw(http_reply(500, R"({"ok":false,"error":"quota exceeded"})"));
  auto refused = storage_server_upload_multipart(server_client(), raw.url(), "t", "f", {});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->error, "quota exceeded");
}

TEST(StorageServerClient, ListRecordsNeedEveryMember) {
  EXPECT_TRUE(json::read<ListResponse>(
      R"({"ok":false,"files":[{"cid":"c","name":"n","size_bytes":1536,"uploaded_at":"t","x":1}]})"));
  auto missing = json::read<ListResponse>(
      R"({"ok":true,"files":[{"cid":"c","name":"n","size_bytes":1}]})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().render().find("uploaded_at"), std::string::npos);
  EXPECT_FALSE(json::read<QuotaResponse>(R"({"ok":true,"used_gb":1,"quota_gb":2,"free_bytes":3})"));
}

TEST(StorageServerClient, CidsStayInsideTheFileEndpoint) {
  struct Case {
    std::string cid;
    std::string path;  // as sent, or the error
    bool ok;
  } cases[] = {
      {"bafy123", "/file/bafy123", true},
      {"../upload", "/file/..%2Fupload", true},
      {"a b?c#d", "/file/a%20b%3Fc%23d", true},
      {"..", "cid: a dot segment cannot name a file", false},
      {".", "cid: a dot segment cannot name a file", false},
      {"", "empty cid", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cid);
    auto url = storage_file_url("http://127.0.0.1:1", c.cid);
    ASSERT_EQ(url.has_value(), c.ok);
    if (c.ok)
      EXPECT_EQ(*url, "http://127.0.0.1:1" + c.path);
    else
      EXPECT_EQ(url.error().render(), c.path);
  }
}

TEST(StorageServerClient, TalksToTheStorageServer) {
  test::FakeStorageServer server("tok");
  auto up = storage_server_upload_multipart(server_client(), server.base_url(), "tok", "x.xenc",
                                            server_bytes("blob"));
  ASSERT_TRUE(up) << up.error().render();
  ASSERT_TRUE(up->ok && up->cid) << up->error.value_or("");
  EXPECT_EQ(server.blob(*up->cid), "blob");
  EXPECT_EQ(server.name_of(*up->cid), "x.xenc");
  auto again = storage_server_upload_multipart(server_client(), server.base_url(), "tok", "y.xenc",
                                               server_bytes("blob"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->deduplicated, true);
  // A wrong token is refused by the server.
  auto denied = storage_server_upload_multipart(server_client(), server.base_url(), "bad", "x",
                                                server_bytes("other"));
  EXPECT_FALSE(denied);
  auto file = storage_server_send(server_client(), "GET", storage_file_url(server.base_url(), *up->cid).value(),
                                  "tok");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status(), 200);
  EXPECT_EQ(as_text(file->read_body_limited(kStorageBlobLimit).value()), "blob");
  // The URL policy applies: plain http to another host is refused before anything is sent.
  auto refused = storage_server_send(server_client(), "GET", "http://example.com/quota", "tok");
  EXPECT_FALSE(refused);
}

}  // namespace
}  // namespace zub::storage
