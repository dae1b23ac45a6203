/*
 * Checks the HTTP client end to end: a request is built under the network policy, sent to a local
 * test server, and then both the reply and what the server recorded are compared with what was
 * expected. The usual path runs from ClientBuilder to a client, through policy_get or policy_post
 * to a request, through send to a response whose headers have arrived, and on to a body reader
 * that takes the rest under a size limit. The policy can refuse at the first step, the transport
 * at the second, the limit or the format at the third, so each failure is looked for at its own
 * stage. Send consumes its request, hence the std::move, and a response gives up its body only
 * once. A test server needs its replies registered before the request that asks for them.
 */
#include "secure_http/client.hpp"

#include <gtest/gtest.h>

#include "secure_http/body.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/status.hpp"
#include "support/env.hpp"
#include "support/http_server.hpp"
#include "support/ports.hpp"
#include "support/tinyproxy.hpp"

namespace zub::secure_http {
namespace {

using namespace std::chrono_literals;
using zub::test::ConnectionTrap;
using zub::test::ScopedEnv;
using zub::test::TestCertificate;
using zub::test::TestServer;
using zub::test::TinyProxy;

// 2097152 bytes; the size error texts below spell this number out, so changing it means changing
// them too.
constexpr std::uint64_t k2MiB = 2 * 1024 * 1024;

// The limit covers a whole exchange, reading the body included, so a test whose server stalls
// fails in bounded time instead of hanging.
Client make_client(std::chrono::milliseconds limit = 5s) {
  return ClientBuilder().timeout(limit).build().value();
}

// For requests that must get a reply; its status does not matter, so 302, 404 and 599 come back as
// ordinary responses. A test that expects a failed send calls policy_get and send itself. The
// checks are EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value.
Response get(const Client& client, const std::string& url) {
  auto request = policy_get(client, url);
  EXPECT_TRUE(request.has_value()) << request.error().render();
  auto response = std::move(*request).send();
  EXPECT_TRUE(response.has_value()) << response.error().render();
  return std::move(*response);
}

// Plain http passes for a loopback host and https for a public one, while plain http to another
// address is refused. The requests are only built here, never sent, so the refusal comes before
// any traffic.
TEST(HttpClient, RefusesUrlsThePolicyRefusesBeforeSending) {
  auto client = make_client();
  EXPECT_TRUE(policy_get(client, "http://127.0.0.1:9091/node/status").has_value());
  EXPECT_TRUE(policy_post(client, "https://example.com/x").has_value());
  auto refused = policy_request(client, "GET", "http://192.0.2.7/x");
  ASSERT_FALSE(refused.has_value());
  // The message names the scheme and host only: the path /x of the refused URL is left out.
  EXPECT_EQ(refused.error().render(),
            "insecure URL scheme/host rejected by CLI network policy: http://192.0.2.7");
  // The node client's own path skips the policy but not the URL parser.
  EXPECT_FALSE(client.request("GET", "127.0.0.1:9091").has_value());
}

TEST(HttpClient, SendsHeadersAndBodiesAsGiven) {
  auto server = TestServer::http();
  server->reply("POST", "/json", 200, "{}");
  server->reply("GET", "/plain", 200, "{}");
  auto client = make_client();

  // Each builder step works on an rvalue and hands the request on, so the chain starts from a
  // moved value and ends in send.
  auto json = std::move(policy_post(client, server->url("/json")).value())
                  .header("x-control-token", "t0k")
                  .json(nlohmann::json{{"b", 1}, {"a", "x"}})
                  .send();
  ASSERT_TRUE(json.has_value()) << json.error().render();

  ASSERT_TRUE(std::move(policy_get(client, server->url("/plain?q=1")).value()).send());

  auto requests = server->requests();
  ASSERT_EQ(requests.size(), 2u);
  // The keys go in as b, a and arrive as a, b: nlohmann::json keeps its objects sorted by key, so
  // the bytes sent do not depend on the order in the source.
  EXPECT_EQ(requests[0].body, R"({"a":"x","b":1})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("x-control-token"), "t0k");
  // Checks that the client adds no header of its own here: no Expect with the JSON body, and no
  // User-Agent or Content-Type on the plain GET. A peer sees such headers only if the caller sets
  // them.
  EXPECT_FALSE(requests[0].header("Expect").has_value());
  EXPECT_EQ(requests[1].method, "GET");
  // The query string belongs to the request target and must arrive with it unchanged.
  EXPECT_EQ(requests[1].target, "/plain?q=1");
  EXPECT_FALSE(requests[1].header("User-Agent").has_value());
  EXPECT_FALSE(requests[1].header("Content-Type").has_value());
}

TEST(HttpClient, SendsMultipartBodiesByteForByte) {
  // The raw server keeps the request as it came over the wire, so the framing can be compared byte
  // by byte and not through a parser. Its canned reply announces two bytes, the length of "{}".
  zub::test::RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  auto client = make_client();
  MultipartForm form("----ZUBTransferBoundary");
  // A zero byte would cut short any code that treats the content as a C string, and 0xff is never
  // valid in UTF-8, so the payload must pass through as plain bytes.
  const std::uint8_t payload[] = {0, 1, 2, 0xff};
  form.field("folder", "transfers").file("file", "f.xenc", "application/octet-stream", payload);
  auto response =
      std::move(policy_post(client, server.url() + "/upload").value()).multipart(form).send();
  ASSERT_TRUE(response.has_value()) << response.error().render();
  EXPECT_EQ(response->status(), 200);

  using namespace std::string_literals;
  // The s suffix at the end is needed: it builds the string with its full length, while a plain
  // literal would end at the \x00 of the payload. Each delimiter line is "--" plus the boundary,
  // so the four dashes of the boundary become six, and the closing one has "--" after it as well.
  const std::string body =
      "------ZUBTransferBoundary\r\n"
      "Content-Disposition: form-data; name=\"folder\"\r\n\r\n"
      "transfers\r\n"
      "------ZUBTransferBoundary\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"f.xenc\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n"
      "\x00\x01\x02\xff\r\n"
      "------ZUBTransferBoundary--\r\n"s;
  auto raw = server.raw_requests().at(0);
  EXPECT_TRUE(raw.starts_with("POST /upload HTTP/1.1\r\n")) << raw;
  EXPECT_NE(raw.find("\r\nContent-Type: multipart/form-data; boundary=----ZUBTransferBoundary\r\n"),
            std::string::npos);
  // Matching the blank line together with the body at the very end shows that nothing stands
  // between headers and body and that nothing follows the body.
  EXPECT_TRUE(raw.ends_with("\r\n\r\n" + body)) << raw;

  // Without the final line break, as some peers want it.
  form.final_line_break(false);
  // The form is still usable after a request was made from it, and it is serialised again with the
  // new setting. Only the last CR LF goes, hence the two bytes taken off the expected text.
  auto bytes = form.bytes();
  EXPECT_EQ(as_text(bytes), body.substr(0, body.size() - 2));
}

// A POST without a body still states its length as 0, so the server knows that nothing follows,
// but it names no content type, since there is no content to describe.
TEST(HttpClient, EmptyPostHasNoFormContentType) {
  auto server = TestServer::http();
  server->reply("POST", "/x", 200, "{}");
  auto client = make_client();
  ASSERT_TRUE(std::move(policy_post(client, server->url("/x")).value()).send());
  auto request = server->requests().at(0);
  EXPECT_EQ(request.body, "");
  EXPECT_FALSE(request.header("Content-Type").has_value());
  EXPECT_EQ(request.header("Content-Length"), "0");
}

TEST(HttpClient, ReusesConnectionsOfOneClient) {
  auto server = TestServer::http();
  server->reply("GET", "/a", 200, "{}");
  auto client = make_client();
  for (int i = 0; i < 3; ++i) {
    auto response = get(client, server->url("/a"));
    // An HTTP/1.1 connection can carry the next request only once the reply before it has been
    // read to its end, so the body is taken on each turn although its content is not looked at.
    ASSERT_TRUE(read_body_limited(response, 100).has_value());
  }
  auto requests = server->requests();
  ASSERT_EQ(requests.size(), 3u);
  // The remote port is the client's end of the connection. The same port for all three requests
  // means that they shared one connection.
  EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
  EXPECT_EQ(requests[1].remote_port, requests[2].remote_port);
}

TEST(HttpClient, NeverFollowsRedirects) {
  auto server = TestServer::http();
  server->redirect("GET", "/old", 302, "/new");
  server->reply("GET", "/new", 200, "{}");
  // The client is a temporary that is gone after this statement, while the body is read further
  // down, so a response has to keep whatever it needs for that.
  auto response = get(make_client(), server->url("/old"));
  EXPECT_EQ(response.status(), 302);
  EXPECT_EQ(response.header("location"), "/new");
  EXPECT_EQ(read_text_body(response, 100).value(), "moved");
  // One request in all: /new was never asked for, even though the server would have answered it.
  EXPECT_EQ(server->request_count(), 1u);
}

// The option for the one client that must follow redirects: a policy-built request keeps the
// policy on every hop, and what identifies the caller stays with the first origin.
TEST(HttpClient, FollowsRedirectsOnlyWhenAskedAndKeepsThePolicyOnEveryHop) {
  // Two servers on different ports are two origins, which lets the test tell a redirect within one
  // origin from a redirect across.
  auto first = TestServer::http();
  auto second = TestServer::http();
  first->redirect("GET", "/same", 302, "/end");
  first->redirect("GET", "/cross", 302, second->url("/end"));
  // Plain http to an address that is not loopback: the policy refuses it as a first URL, and must
  // refuse it as a redirect target too.
  first->redirect("GET", "/outside", 302, "http://192.0.2.1/end");
  first->reply("GET", "/end", 200, "first");
  second->reply("GET", "/end", 200, "second");
  auto client = ClientBuilder().timeout(5s).follow_redirects(3).build().value();
  const auto fetch = [&](const std::string& url) {
    return policy_get(client, url).value().header("x-control-token", "t0k").send();
  };

  auto same = fetch(first->url("/same"));
  ASSERT_TRUE(same) << same.error().render();
  EXPECT_EQ(read_text_body(*same, 100).value(), "first");
  // The last request the first server saw is the one to /end after the redirect. Within the same
  // origin the token goes along.
  EXPECT_EQ(first->requests().back().header("x-control-token"), "t0k");

  auto cross = fetch(first->url("/cross"));
  ASSERT_TRUE(cross) << cross.error().render();
  EXPECT_EQ(read_text_body(*cross, 100).value(), "second");
  ASSERT_EQ(second->request_count(), 1u);
  EXPECT_FALSE(second->requests()[0].header("x-control-token"));

  auto outside = fetch(first->url("/outside"));
  ASSERT_FALSE(outside);
  // The error names the URL the caller asked for, not the target that was refused.
  EXPECT_EQ(outside.error().message(), "error following redirect for url (" + first->url("/outside") + ")");
}

// The hook marks the moment from which the peer may receive the request: the connection stands
// and nothing of the request has reached the server yet; once per hop; never without a connection.
TEST(HttpClient, TellsWhenTheRequestMayStartToGoOut) {
  auto server = TestServer::http();
  // A 307 has to be repeated with the same method and body, so the second hop is again a POST and
  // matches the reply registered for /end.
  server->redirect("POST", "/moved", 307, "/end");
  server->reply("POST", "/end", 200, "{}");
  const test::ClosedPort down;
  auto client = ClientBuilder().timeout(5s).follow_redirects(3).build().value();
  struct Case {
    std::string url;
    int hooks;
  } cases[] = {{server->url("/end"), 1}, {server->url("/moved"), 2}, {down.url() + "/end", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The server counts across all cases, so each case measures from the count it started with.
    const std::size_t seen_before = server->request_count();
    std::vector<std::size_t> seen_at_hook;
    auto sent = std::move(policy_post(client, c.url).value())
                    .body(std::string_view("payload"))
                    .before_sending([&] {
                      seen_at_hook.push_back(server->request_count() - seen_before);
                      return true;
                    })
                    .send();
    // Only the closed port has no hook call, and it is also the only case whose send fails.
    EXPECT_EQ(sent.has_value(), c.hooks > 0);
    EXPECT_EQ(seen_at_hook.size(), static_cast<std::size_t>(c.hooks));
    // At hook number n the server has seen the n earlier hops and not the current one. For /moved
    // the list is 0, 1: nothing before the first hop, then the redirected request before the
    // second.
    for (std::size_t hop = 0; hop < seen_at_hook.size(); ++hop) EXPECT_EQ(seen_at_hook[hop], hop);
  }
}

// A hook that says no stops the request where it stands: the connection is made, nothing of the
// request reaches the server, and the send fails.
TEST(HttpClient, AHookThatSaysNoSendsNothing) {
  auto server = TestServer::http();
  server->reply("POST", "/end", 200, "{}");
  auto client = ClientBuilder().timeout(5s).build().value();
  int hooks = 0;
  // Starts as true so that the check below passes only if the send itself writes false. The
  // variable must outlive the send, which is given its address.
  bool body_sent = true;
  auto sent = std::move(policy_post(client, server->url("/end")).value())
                  .body(std::string_view("payload"))
                  .report_body_sent(&body_sent)
                  .before_sending([&] {
                    ++hooks;
                    return false;
                  })
                  .send();
  EXPECT_FALSE(sent.has_value());
  // Exactly one call also shows that the refusal is not followed by another try.
  EXPECT_EQ(hooks, 1);
  EXPECT_FALSE(body_sent);
  EXPECT_EQ(server->request_count(), 0u);
}

TEST(HttpClient, ReportsStatusAndHeaders) {
  auto server = TestServer::http();
  server->reply("GET", "/missing", 404, "nope", "text/plain");
  server->reply("GET", "/odd", 599, "", "text/plain");
  auto client = make_client();
  auto missing = get(client, server->url("/missing"));
  // An error status is not a failed send: the reply arrives as usual, and status_error_text turns
  // it into a message when the caller wants one.
  EXPECT_EQ(missing.status(), 404);
  EXPECT_FALSE(missing.is_success());
  // Header names are looked up without regard to letter case.
  EXPECT_EQ(missing.header("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(missing.content_length(), 4u);
  EXPECT_EQ(missing.url(), server->url("/missing"));
  EXPECT_EQ(status_error_text(missing.status(), missing.url()),
            "HTTP status client error (404 Not Found) for url (" + server->url("/missing") + ")");
  EXPECT_EQ(get(client, server->url("/odd")).status(), 599);
}

TEST(HttpStatus, ReasonPhrases) {
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(422), "422 Unprocessable Entity");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(502), "502 Bad Gateway");
  // A code without a known phrase gets a placeholder in status_text, but status_error_text leaves
  // the phrase out, as 499 shows. Codes outside 4xx and 5xx, such as 302, give an empty error
  // text.
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
  EXPECT_EQ(status_error_text(503, "u"), "HTTP status server error (503 Service Unavailable) for url (u)");
  EXPECT_EQ(status_error_text(499, "u"), "HTTP status client error (499) for url (u)");
  EXPECT_EQ(status_error_text(302, "u"), "");
}

TEST(BodyReaders, EnforceTheLimit) {
  auto server = TestServer::http();
  server->announce_length("GET", "/announced", 3000000);
  server->chunked("GET", "/exact", k2MiB);
  server->chunked("GET", "/over", k2MiB + 1);
  server->reply("GET", "/small", 200, "12345", "text/plain");
  // The limit is twice the 10 seconds checked below, so a reader that waited for the announced
  // body would run past that check and fail it, instead of being saved by an early timeout.
  auto client = make_client(20s);

  // Refused from the header alone: the server never sends the body, so reading would stall.
  auto start = std::chrono::steady_clock::now();
  auto announced = get(client, server->url("/announced"));
  auto refused = read_body_limited(announced, k2MiB);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().render(), "response body too large: 3000000 > 2097152");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  auto exact = get(client, server->url("/exact"));
  // A chunked reply names no length, so the reader has to count what arrives. Exactly the limit is
  // accepted and one byte more is refused, with the counted 2097153 in the message.
  EXPECT_FALSE(exact.content_length().has_value());
  auto body = read_body_limited(exact, k2MiB);
  ASSERT_TRUE(body.has_value()) << body.error().render();
  EXPECT_EQ(body->size(), k2MiB);

  auto over = get(client, server->url("/over"));
  auto too_large = read_body_limited(over, k2MiB);
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error().render(), "response body too large: 2097153 > 2097152");

  auto small = get(client, server->url("/small"));
  EXPECT_EQ(read_body_limited(small, 4).error().render(), "response body too large: 5 > 4");
  // The refused read used the response up. A limit that would now fit does not bring the body
  // back, so the next check fetches it again.
  EXPECT_EQ(read_body_limited(small, 5).error().render(), "response body already read");
  auto fits = get(client, server->url("/small"));
  EXPECT_EQ(read_text_body(fits, 5).value(), "12345");
}

TEST(BodyReaders, DecodeTextAndJson) {
  auto server = TestServer::http();
  server->reply("GET", "/empty", 200, "", "text/plain");
  server->reply("GET", "/bom", 200, "\xEF\xBB\xBF{}", "application/json");
  server->reply("GET", "/latin1", 200, "caf\xE9", "text/plain");
  server->reply("GET", "/json", 200, R"({"a":[1,2]})");
  server->reply("GET", "/trailing", 200, R"({"a":1} x)");
  auto client = make_client();

  auto empty = get(client, server->url("/empty"));
  EXPECT_EQ(read_text_body(empty, k2MiB).value(), "");
  // A new request for the same path, since the first response's body has been read. An empty body
  // is fine as text but is not a JSON document.
  auto empty_json = get(client, server->url("/empty"));
  auto no_json = read_json_body<nlohmann::json>(empty_json, k2MiB);
  ASSERT_FALSE(no_json.has_value());
  EXPECT_EQ(no_json.error().message(), "response body is not valid JSON");

  auto bom = get(client, server->url("/bom"));
  EXPECT_EQ(read_text_body(bom, k2MiB).value(), "\xEF\xBB\xBF{}");
  auto bom_json = get(client, server->url("/bom"));
  // As text the byte order mark is kept, as JSON it is refused. The parser of nlohmann::json skips
  // such a mark when left to itself, so the refusal is up to read_json_body.
  EXPECT_EQ(read_json_body<nlohmann::json>(bom_json, k2MiB).error().message(),
            "response body is not valid JSON");

  auto latin1 = get(client, server->url("/latin1"));
  // In UTF-8, 0xE9 opens a sequence of three bytes, but here the text ends right after it.
  auto bad_text = read_text_body(latin1, k2MiB);
  ASSERT_FALSE(bad_text.has_value());
  EXPECT_EQ(bad_text.error().message(), "response body is not valid UTF-8");
  ASSERT_NE(bad_text.error().cause(), nullptr);

  auto json = get(client, server->url("/json"));
  EXPECT_EQ(read_json_body<nlohmann::json>(json, k2MiB).value(), nlohmann::json::parse(R"({"a":[1,2]})"));
  auto trailing = get(client, server->url("/trailing"));
  // One complete value is not enough: anything but blanks after it makes the whole body invalid.
  EXPECT_FALSE(read_json_body<nlohmann::json>(trailing, k2MiB).has_value());
}

TEST(HttpClient, TimeLimitCoversTheWholeExchange) {
  auto server = TestServer::http();
  // Two places to stall: this path sends its headers and part of the body first, the next one
  // holds back the whole reply. The first has to fail in the read, the second already in send.
  server->stall_after_headers("GET", "/stall-body", 5s, "{\"partial\":");
  server->on("GET", "/stall-head", [&](const httplib::Request&, httplib::Response& res) {
    server->wait_or_stop(5s);
    res.set_content("{}", "application/json");
  });
  auto client = make_client(500ms);

  auto start = std::chrono::steady_clock::now();
  auto head = std::move(policy_get(client, server->url("/stall-head")).value()).send();
  ASSERT_FALSE(head.has_value());
  EXPECT_EQ(head.error().message(),
            "error sending request for url (" + server->url("/stall-head") + ")");
  EXPECT_NE(head.error().render().find("timed out"), std::string::npos) << head.error().render();

  // Send returns once the headers are there, so the status is known although the body never
  // completes. The client's limit still applies to the read that follows.
  auto response = get(client, server->url("/stall-body"));
  EXPECT_EQ(response.status(), 200);
  auto body = read_body_limited(response, k2MiB);
  ASSERT_FALSE(body.has_value());
  EXPECT_NE(body.error().render().find("timed out"), std::string::npos) << body.error().render();
  // Two timeouts of 500 ms take about one second. Waiting out even one of the 5 second stalls
  // would break this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

TEST(HttpClient, TransportFailuresNameTheUrl) {
  ConnectionTrap closed;  // answers garbage: a 502 and a closed socket
  const test::ClosedPort down;
  auto client = make_client();
  auto refused = std::move(policy_get(client, down.url() + "/x").value()).send();
  ASSERT_FALSE(refused.has_value());
  // The message carries the full URL, path included; the reason given by the transport is in the
  // cause.
  EXPECT_EQ(refused.error().message(), "error sending request for url (" + down.url() + "/x)");
  ASSERT_NE(refused.error().cause(), nullptr);
}

TEST(HttpsClient, ChecksCertificatesUnlessInsecure) {
  TestCertificate cert;
  auto server = TestServer::https(cert);
  server->reply("GET", "/x", 200, R"({"ok":true})");

  // The built-in public roots do not know the test certificate.
  auto strict = ClientBuilder().timeout(5s).build().value();
  auto refused = std::move(policy_get(strict, server->url("/x")).value()).send();
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().render().find("certificate"), std::string::npos)
      << refused.error().render();
  // The handshake fails before any HTTP is sent, so the server has no request to count.
  EXPECT_EQ(server->request_count(), 0u);

  auto insecure = ClientBuilder().timeout(5s).insecure_tls(true).build().value();
  auto accepted = get(insecure, server->url("/x"));
  EXPECT_EQ(read_json_body<nlohmann::json>(accepted, 100).value()["ok"], true);

  auto trusting = ClientBuilder().timeout(5s).root_certificates_pem(cert.pem()).build().value();
  // Uses the name localhost, which the certificate has to cover: trusting the issuer does not
  // switch off the host name check, as the next request shows.
  auto trusted = get(trusting, "https://localhost:" + std::to_string(server->port()) + "/x");
  EXPECT_EQ(trusted.status(), 200);
  // Host name checks stay on: the certificate does not name 127.0.0.2.
  auto wrong_name = std::move(policy_get(trusting, "https://127.0.0.2:" +
                                                       std::to_string(server->port()) + "/x")
                                  .value())
                        .send();
  EXPECT_FALSE(wrong_name.has_value());
}

TEST(HttpsClient, PolicyBuilderTakesTheProcessPolicy) {
  auto builder = policy_client_builder();
  EXPECT_EQ(builder.timeout(), 15s);
  // Compared with the live policy and not with fixed values, so the test holds whatever proxy and
  // TLS settings the process has.
  EXPECT_EQ(builder.proxy(), network_policy().proxy);
  EXPECT_EQ(builder.insecure_tls(), network_policy().insecure_tls);
  EXPECT_EQ(policy_http_client_timeout(10s).value().timeout(), 10s);
}

// 0.0.0.0 reaches this machine but is no loopback host to the policy, so requests to it go
// through a configured proxy.
TEST(Proxy, HttpsGoesThroughTheProxyAsATunnel) {
  TinyProxy proxy;
  TestCertificate cert;
  auto server = TestServer::https(cert);
  server->reply("GET", "/tunnel", 200, "{}");
  // TLS runs through the tunnel to the server itself, so the client needs the test certificate as
  // a root, and that certificate must be valid for 0.0.0.0.
  auto client =
      ClientBuilder().timeout(10s).proxy(proxy.url()).root_certificates_pem(cert.pem()).build().value();
  const std::string target = "https://0.0.0.0:" + std::to_string(server->port()) + "/tunnel";
  auto response = get(client, target);
  EXPECT_EQ(response.status(), 200);
  EXPECT_EQ(server->request_count(), 1u);
  // Both checks are needed: the count shows that the request arrived, and the CONNECT line shows
  // that it went by way of the proxy.
  EXPECT_NE(proxy.log().find("CONNECT 0.0.0.0:" + std::to_string(server->port())),
            std::string::npos)
      << proxy.log();
}

TEST(Proxy, LoopbackRequestsBypassTheProxy) {
  // The trap only stands in as the proxy address and counts whoever connects, so a single request
  // sent the wrong way would show in its hits.
  ConnectionTrap proxy;
  auto server = TestServer::http();
  server->reply("GET", "/local", 200, "{}");
  auto client = ClientBuilder().timeout(5s).proxy(proxy.url() + "/").build().value();
  EXPECT_EQ(get(client, server->url("/local")).status(), 200);
  EXPECT_EQ(get(client, "http://localhost:" + std::to_string(server->port()) + "/local").status(),
            200);
  EXPECT_EQ(proxy.hits(), 0u);
}

TEST(Proxy, EnvironmentProxiesAreIgnored) {
  ConnectionTrap trap;
  TestCertificate cert;
  auto http = TestServer::http();
  http->reply("GET", "/x", 200, "{}");
  auto https = TestServer::https(cert);
  https->reply("GET", "/x", 200, "{}");

  std::vector<std::unique_ptr<ScopedEnv>> env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY"})
    env.push_back(std::make_unique<ScopedEnv>(name, trap.url()));
  // Exemptions are cleared as well. An inherited no_proxy could keep requests away from the trap
  // and let the test pass for the wrong reason.
  env.push_back(std::make_unique<ScopedEnv>("no_proxy", std::nullopt));
  env.push_back(std::make_unique<ScopedEnv>("NO_PROXY", std::nullopt));

  // Built after the variables are set, so they would be noticed whether they were read when
  // building or when sending.
  auto client = ClientBuilder().timeout(5s).root_certificates_pem(cert.pem()).build().value();
  EXPECT_EQ(get(client, http->url("/x")).status(), 200);
  EXPECT_EQ(get(client, "https://0.0.0.0:" + std::to_string(https->port()) + "/x").status(), 200);
  EXPECT_EQ(trap.hits(), 0u);

  // The trap does record a client that uses it.
  auto through_trap =
      ClientBuilder().timeout(5s).proxy(trap.url() + "/").root_certificates_pem(cert.pem()).build().value();
  (void)std::move(policy_get(through_trap, "https://0.0.0.0:" + std::to_string(https->port()) + "/x")
                      .value())
      .send();
  // The send's result is dropped because the trap does not forward anything. What matters is the
  // one hit, without which the zero above would prove nothing.
  EXPECT_EQ(trap.hits(), 1u);
}

}  // namespace
}  // namespace zub::secure_http
