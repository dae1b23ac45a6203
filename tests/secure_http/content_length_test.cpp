// A reply's Content-Length is where its body ends: only one plain decimal number is taken. Every
// other form is refused by name before any of the body is read, rather than read the way the
// library reads it ("1,2" as 1, "0x7b" as 0, twenty digits as no length at all).

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "secure_http/body.hpp"
#include "secure_http/client.hpp"
#include "support/http_server.hpp"

namespace zub::secure_http {
namespace {

using namespace std::chrono_literals;
using zub::test::RawHttpServer;

// A reply whose head carries `length_lines` (each "Content-Length: ..." with its line end) and
// a body of twelve bytes.
std::string reply_with(const std::string& length_lines) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + length_lines +
         "\r\n[1,2,3,4,56]";
}
std::string one_length(const std::string& value) { return "Content-Length: " + value + "\r\n"; }

// Each other form is refused with the header named and the value shown as the peer's text; the
// plain forms are read as before (blanks around the number, leading zeros, the same length
// twice, the largest length a reply to HEAD may name).
TEST(ContentLength, OnlyOnePlainDecimalNumberIsTaken) {
  struct Case {
    std::string name;
    std::string lines;
    std::string cause;  // empty: the reply is read
    std::string method = "GET";
    std::optional<std::uint64_t> length = 12;
    std::string interim = "";  // a 1xx reply before the final one
  };
  const std::string not_a_number = "its Content-Length header is not one decimal number";
  const auto refused = [&](const std::string& shown) { return not_a_number + ": '" + shown + "'"; };
  const std::vector<Case> cases = {
      {"a list", one_length("1,2"), refused("1,2")},
      {"a list of the same length", one_length("12, 12"), refused("12, 12")},
      {"hexadecimal", one_length("0x7b"), refused("0x7b")},
      {"a plus sign", one_length("+12"), refused("+12")},
      {"a blank inside", one_length("1 2"), refused("1 2")},
      {"a tab inside", one_length("1\t2"), refused("1 2")},
      {"an exponent", one_length("1e1"), refused("1e1")},
      {"a fraction", one_length("12.0"), refused("12.0")},
      {"twenty digits", one_length("00000000000000000012"), refused("00000000000000000012")},
      {"past a signed 64-bit count", one_length("9223372036854775808"),
       refused("9223372036854775808")},
      {"far past it", one_length("99999999999999999999"), refused("99999999999999999999")},
      {"a terminal control after it", one_length("12\x1b[2J"), refused("12[2J")},
      {"two that differ", one_length("12") + one_length("13"),
       "its Content-Length headers disagree: '12' and '13'"},
      {"two that differ, in another letter case", one_length("12") + "content-length: 5\r\n",
       "its Content-Length headers disagree: '12' and '5'"},
      // The library refuses these before their header reaches the client's reader.
      {"letters", one_length("abc"), not_a_number},
      {"a minus sign", one_length("-12"), not_a_number},
      {"empty", one_length(""), not_a_number},
      {"digits of another script", one_length("\xd9\xa1\xd9\xa2"), not_a_number},

      {"plain", one_length("12"), ""},
      {"blanks around it", "Content-Length: \t 12 \t\r\n", ""},
      {"leading zeros", one_length("0000000000000000012"), ""},
      {"twice the same", one_length("12") + "CONTENT-LENGTH: 12\r\n", ""},
      {"the largest, to HEAD", one_length("9223372036854775807"), "", "HEAD",
       9223372036854775807u},
      // An interim reply's own length is not compared with the final one's.
      {"after an interim reply", one_length("12"), "", "GET", 12,
       "HTTP/1.1 100 Continue\r\nContent-Length: 7\r\n\r\n"},
  };
  auto client = ClientBuilder().timeout(20s).build().value();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reply = c.interim + reply_with(c.lines);
    if (c.method == "HEAD") reply = reply.substr(0, reply.find("\r\n\r\n") + 4);
    RawHttpServer server(reply);
    const std::string url = server.url() + "/subnet/list";
    auto response = std::move(policy_request(client, c.method, url).value()).send();
    if (!c.cause.empty()) {
      ASSERT_FALSE(response.has_value()) << "read with status " << response->status();
      EXPECT_EQ(response.error().message(), "invalid reply from url (" + url + ")");
      ASSERT_NE(response.error().cause(), nullptr) << response.error().render();
      EXPECT_EQ(response.error().cause()->message(), c.cause) << response.error().render();
      EXPECT_FALSE(is_transport_error(response.error()));
      continue;
    }
    ASSERT_TRUE(response.has_value()) << response.error().render();
    EXPECT_EQ(response->content_length(), c.length);
    if (c.method == "HEAD") continue;
    auto body = read_text_body(*response, kApiReplyLimit);
    ASSERT_TRUE(body.has_value()) << body.error().render();
    EXPECT_EQ(*body, "[1,2,3,4,56]");
  }
}

}  // namespace
}  // namespace zub::secure_http
