// Replies whose body stops early: a server states a length (or chunks the body), writes less and
// closes. Whatever the timing of the close, no reader hands out what came as the whole body.

#include <gtest/gtest.h>

#include <string>

#include "secure_http/body.hpp"
#include "secure_http/client.hpp"
#include "support/http_server.hpp"

namespace zub::secure_http {
namespace {

using namespace std::chrono_literals;
using zub::test::RawHttpServer;

std::string length_reply(std::size_t sent, std::size_t announced) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(announced) + "\r\n\r\n" + std::string(sent, 'x');
}

// `chunks` whole chunks of 64 KiB, and never the last (empty) chunk that ends the body.
std::string chunked_reply_without_end(std::size_t chunks) {
  std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t i = 0; i < chunks; ++i) reply += "10000\r\n" + std::string(65536, 'x') + "\r\n";
  return reply;
}

enum class Reader { bytes, text, json };

// The length of what the reader handed out, or its error.
Result<std::size_t> read_with(Reader reader, Response& response) {
  switch (reader) {
    case Reader::bytes: {
      auto bytes = read_body_limited(response, kDownloadLimit);
      if (!bytes) return std::unexpected(std::move(bytes).error());
      return bytes->size();
    }
    case Reader::text: {
      auto text = read_text_body(response, kDownloadLimit);
      if (!text) return std::unexpected(std::move(text).error());
      return text->size();
    }
    case Reader::json:
      break;
  }
  auto value = read_json_body<nlohmann::json>(response, kDownloadLimit);
  if (!value) return std::unexpected(std::move(value).error());
  return value->dump().size();
}

TEST(ShortBody, IsNeverTakenAsWhole) {
  struct Case {
    std::string name;
    std::string reply;
    std::size_t piece;  // 0: the reply in one write; else the body in flushed pieces of this size
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"length, short by many, one write", length_reply(1000000, 5000000), 0,
       "the reply ended after 1000000 of 5000000 bytes"},
      {"length, short by many, streamed", length_reply(1000000, 5000000), 65536,
       "the reply ended after 1000000 of 5000000 bytes"},
      {"length, short by one, one write", length_reply(4999999, 5000000), 0,
       "the reply ended after 4999999 of 5000000 bytes"},
      {"length, short by one, streamed", length_reply(4999999, 5000000), 65536,
       "the reply ended after 4999999 of 5000000 bytes"},
      {"small body short by one", length_reply(9, 10), 0, "the reply ended after 9 of 10 bytes"},
      {"chunked, cut before the last chunk, one write", chunked_reply_without_end(4), 0,
       "the reply ended after 262144 bytes, before its last chunk"},
      {"chunked, cut before the last chunk, streamed", chunked_reply_without_end(4), 4096,
       "the reply ended after 262144 bytes, before its last chunk"},
  };
  auto client = ClientBuilder().timeout(20s).build().value();
  for (const Case& c : cases) {
    RawHttpServer server(c.reply);
    server.write_in_pieces(c.piece);
    for (Reader reader : {Reader::bytes, Reader::text, Reader::json}) {
      SCOPED_TRACE(c.name + ", reader " + std::to_string(static_cast<int>(reader)));
      const std::string url = server.url() + "/nft/x/image";
      auto response = std::move(policy_get(client, url).value()).send();
      ASSERT_TRUE(response.has_value()) << response.error().render();
      ASSERT_EQ(response->status(), 200);
      auto read = read_with(reader, *response);
      ASSERT_FALSE(read.has_value()) << "taken as a whole body of " << *read << " bytes";
      // The JSON and text readers pass the reading error up unchanged.
      EXPECT_EQ(read.error().message(), "error reading response body from url (" + url + ")");
      ASSERT_NE(read.error().cause(), nullptr) << read.error().render();
      EXPECT_EQ(read.error().cause()->message(), c.cause) << read.error().render();
    }
  }
}

// The same servers with the whole body, and replies whose head names a length of no body to
// come, are read as before.
TEST(ShortBody, WholeBodiesAndBodylessRepliesStillRead) {
  auto client = ClientBuilder().timeout(20s).build().value();
  for (std::size_t piece : {std::size_t{0}, std::size_t{65536}}) {
    RawHttpServer whole(length_reply(1000000, 1000000));
    whole.write_in_pieces(piece);
    auto response = std::move(policy_get(client, whole.url() + "/x").value()).send().value();
    auto body = read_body_limited(response, kDownloadLimit);
    ASSERT_TRUE(body.has_value()) << body.error().render();
    EXPECT_EQ(body->size(), 1000000u);
  }
  {
    std::string chunked = chunked_reply_without_end(2) + "0\r\n\r\n";
    RawHttpServer server(chunked);
    server.write_in_pieces(4096);
    auto response = std::move(policy_get(client, server.url() + "/x").value()).send().value();
    auto body = read_body_limited(response, kDownloadLimit);
    ASSERT_TRUE(body.has_value()) << body.error().render();
    EXPECT_EQ(body->size(), 131072u);
  }
  {
    RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n");
    auto response =
        std::move(policy_request(client, "HEAD", server.url() + "/x").value()).send().value();
    EXPECT_EQ(response.content_length(), 5000u);
    auto body = read_body_limited(response, kDownloadLimit);
    ASSERT_TRUE(body.has_value()) << body.error().render();
    EXPECT_TRUE(body->empty());
  }
  {
    RawHttpServer server("HTTP/1.1 304 Not Modified\r\nContent-Length: 5000\r\n\r\n");
    auto response = std::move(policy_get(client, server.url() + "/x").value()).send().value();
    auto body = read_body_limited(response, kDownloadLimit);
    ASSERT_TRUE(body.has_value()) << body.error().render();
    EXPECT_TRUE(body->empty());
  }
}

}  // namespace
}  // namespace zub::secure_http
