// A server that sends more than its reply on a kept-alive connection: what follows the end the
// reply's head set (its length, its last chunk, or no body at all) is never read as the answer
// to the next request, which goes out on a fresh connection instead.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "secure_http/body.hpp"
#include "secure_http/client.hpp"
#include "support/http_server.hpp"
#include "support/tls_cert.hpp"
#include "support/tls_front_end.hpp"

namespace zub::secure_http {
namespace {

using namespace std::chrono_literals;
using zub::test::RawHttpServer;
using zub::test::TestCertificate;
using zub::test::TlsFrontEnd;

const std::string kForged = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n\"forged\"";
const std::string kSecond = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n\"second\"";

std::string request_path(const std::string& request) {
  const std::size_t start = request.find(' ') + 1;
  return request.substr(start, request.find(' ', start) - start);
}

// Each surplus in every framing, whether it came with the reply or once the reply was read; and
// honest replies, whose connection serves the next requests too.
TEST(ReplyPastItsEnd, TheNextRequestGoesOutOnAFreshConnection) {
  struct Case {
    std::string name;
    std::string method;
    std::string first;  // the reply to the first request, with what follows it in the same write
    std::string late;   // written on the connection once the first reply was read
    std::string first_body;
    bool honest = false;  // the reply ends where its head says: its connection is kept
  };
  const std::string length_head = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n";
  const std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7\r\n\"first\"\r\n0\r\n\r\n";
  const std::vector<Case> cases = {
      {"a forged reply after a length's body, one write", "GET", length_head + "\"first\"" + kForged,
       "", "\"first\""},
      {"bytes that are no reply after a length's body, one write", "GET",
       length_head + "\"first\"garbage\r\n\r\n", "", "\"first\""},
      {"a forged reply after a length's body, written later", "GET", length_head + "\"first\"",
       kForged, "\"first\""},
      {"a forged reply after the last chunk, one write", "GET", chunked + kForged, "",
       "\"first\""},
      {"a forged reply after the last chunk, written later", "GET", chunked, kForged,
       "\"first\""},
      {"a body after the head of a reply to HEAD", "HEAD",
       "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n" + kForged, "", ""},
      {"a body after a 204 head", "GET", "HTTP/1.1 204 No Content\r\n\r\n" + kForged, "", ""},
      {"an honest length", "GET", length_head + "\"first\"", "", "\"first\"", true},
      {"an honest chunked body", "GET", chunked, "", "\"first\"", true},
      {"an honest reply to HEAD", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n", "", "",
       true},
  };
  // Over TLS too (a TLS front end before the same server), where the surplus comes as records
  // of its own; bytes written later are left to plain HTTP, where they are on the client's socket
  // as soon as the write returns.
  TestCertificate cert;
  const bool tls_available = TlsFrontEnd::available();
  for (const bool tls : {false, true}) {
    if (tls && !tls_available)
      GTEST_SKIP() << "socat is not installed (apt-get install socat): no TLS front end";
    auto client = ClientBuilder().timeout(20s).root_certificates_pem(cert.pem()).build().value();
    for (const Case& c : cases) {
      if (tls && !c.late.empty()) continue;
      SCOPED_TRACE(c.name + (tls ? ", over TLS" : ""));
      RawHttpServer server([&](const std::string& request) {
        return request_path(request) == "/first" ? c.first : kSecond;
      });
      server.keep_connections_open();
      std::optional<TlsFrontEnd> front;
      std::string base = server.url();
      if (tls) {
        front.emplace(cert, server.port());
        base = "https://127.0.0.1:" + std::to_string(front->port());
      }
      auto first = policy_request(client, c.method, base + "/first").value();
      auto first_reply = std::move(first).send();
      ASSERT_TRUE(first_reply.has_value()) << first_reply.error().render();
      auto first_body = read_text_body(*first_reply, kApiReplyLimit);
      ASSERT_TRUE(first_body.has_value()) << first_body.error().render();
      EXPECT_EQ(*first_body, c.first_body);
      if (!c.late.empty()) {
        ASSERT_TRUE(server.write_to_open_connection(c.late));
      }

      // The next request (with a body, which goes out whole) and the one after it.
      int hooks = 0;
      auto second = std::move(policy_post(client, base + "/second").value())
                        .body(std::string_view("payload"))
                        .before_sending([&] {
                          ++hooks;
                          return true;
                        })
                        .send();
      ASSERT_TRUE(second.has_value()) << second.error().render();
      auto second_body = read_text_body(*second, kApiReplyLimit);
      ASSERT_TRUE(second_body.has_value()) << second_body.error().render();
      EXPECT_EQ(*second_body, "\"second\"");
      EXPECT_EQ(hooks, 1);
      auto third = std::move(policy_get(client, base + "/second").value()).send();
      ASSERT_TRUE(third.has_value()) << third.error().render();
      EXPECT_EQ(read_text_body(*third, kApiReplyLimit).value_or("?"), "\"second\"");

      // The first connection served the first request only and the new one is kept; an honest
      // one serves all three.
      const std::vector<std::size_t> connections =
          c.honest ? std::vector<std::size_t>{1, 1, 1} : std::vector<std::size_t>{1, 2, 2};
      EXPECT_EQ(server.request_connections(), connections);
      const auto requests = server.raw_requests();
      ASSERT_EQ(requests.size(), 3u);
      EXPECT_TRUE(requests[1].ends_with("\r\n\r\npayload")) << requests[1];
    }
  }
}

}  // namespace
}  // namespace zub::secure_http
