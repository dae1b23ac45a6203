// An https:// proxy: tinyproxy behind a socat TLS front end. The proxy's certificate is checked
// against the same roots as the servers' (and not at all with the insecure switch).

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "secure_http/body.hpp"
#include "secure_http/client.hpp"
#include "support/http_server.hpp"
#include "support/tinyproxy.hpp"
#include "support/tls_front_end.hpp"

namespace zub::secure_http {
namespace {

using namespace std::chrono_literals;
using zub::test::TestCertificate;
using zub::test::TestServer;
using zub::test::TinyProxy;
using zub::test::TlsFrontEnd;

class HttpsProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TlsFrontEnd::available())
      GTEST_SKIP() << "socat is not installed (apt-get install socat): no TLS front end for the "
                      "proxy";
    proxy_ = std::make_unique<TinyProxy>();
    server_ = TestServer::https(server_cert_);
    server_->reply("GET", "/through", 200, R"({"ok":true})");
  }

  // 0.0.0.0 reaches the local server but is no loopback host, so the request takes the proxy.
  std::string target() const {
    return "https://0.0.0.0:" + std::to_string(server_->port()) + "/through";
  }
  std::string connect_line() const {
    return "CONNECT 0.0.0.0:" + std::to_string(server_->port());
  }
  // Whether tinyproxy logged the tunnel after its first `from` bytes of log.
  bool proxy_saw_connect(std::size_t from = 0) const {
    const std::string log = proxy_->log();
    return from <= log.size() && log.find(connect_line(), from) != std::string::npos;
  }

  Result<Response> send_through(const TlsFrontEnd& front, std::optional<std::string> roots,
                                bool insecure = false) {
    ClientBuilder builder;
    builder.timeout(10s).proxy(front.url()).insecure_tls(insecure);
    if (roots) builder.root_certificates_pem(*roots);
    auto client = builder.build();
    if (!client) return std::unexpected(std::move(client).error());
    auto request = policy_get(*client, target());
    if (!request) return std::unexpected(std::move(request).error());
    return std::move(*request).send();
  }

  TestCertificate proxy_cert_;
  TestCertificate server_cert_;
  std::unique_ptr<TinyProxy> proxy_;
  std::unique_ptr<TestServer> server_;
};

TEST_F(HttpsProxy, ProxyAndServerCertificatesAreCheckedEachOnItsOwn) {
  struct Case {
    const char* name;
    bool trust_proxy;
    bool trust_server;
  };
  for (const Case& c : {Case{"both trusted", true, true}, Case{"proxy untrusted", false, true},
                        Case{"server untrusted", true, false}}) {
    SCOPED_TRACE(c.name);
    TlsFrontEnd front(proxy_cert_, proxy_->port());
    const std::size_t before = server_->request_count();
    const std::size_t log_before = proxy_->log().size();
    std::string roots;
    if (c.trust_proxy) roots += proxy_cert_.pem();
    if (c.trust_server) roots += server_cert_.pem();

    auto response = send_through(front, roots);
    if (c.trust_proxy && c.trust_server) {
      ASSERT_TRUE(response.has_value()) << response.error().render() << "\n" << front.log();
      EXPECT_EQ(response->status(), 200);
      EXPECT_EQ(server_->request_count(), before + 1);
      EXPECT_TRUE(proxy_saw_connect(log_before)) << proxy_->log();
      continue;
    }
    ASSERT_FALSE(response.has_value());
    const std::string error = response.error().render();
    EXPECT_NE(error.find("error sending request for url (" + target() + ")"), std::string::npos)
        << error;
    EXPECT_EQ(server_->request_count(), before);
    if (!c.trust_proxy) {
      // Dropped during the proxy's own handshake, before any request line reaches it.
      EXPECT_NE(error.find("certificate"), std::string::npos) << error;
      EXPECT_FALSE(proxy_saw_connect(log_before)) << proxy_->log();
    } else {
      // The tunnel stands; the server's handshake inside it fails. libcurl reports that one
      // only as a broken handshake (SSL_ERROR_SYSCALL), without naming the certificate.
      EXPECT_TRUE(proxy_saw_connect(log_before)) << proxy_->log();
    }
  }
}

TEST_F(HttpsProxy, InsecureSwitchAcceptsAnUntrustedProxyAndServer) {
  TlsFrontEnd front(proxy_cert_, proxy_->port());
  auto response = send_through(front, std::nullopt, /*insecure=*/true);
  ASSERT_TRUE(response.has_value()) << response.error().render() << "\n" << front.log();
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(read_text_body(*response, 100).value(), R"({"ok":true})");
  EXPECT_EQ(server_->request_count(), 1u);
  EXPECT_TRUE(proxy_saw_connect()) << proxy_->log();
}

// The proxy's certificate must also name the proxy's host: the test certificate names 127.0.0.1,
// not 127.0.0.2, although both reach this machine.
TEST_F(HttpsProxy, ProxyHostNameIsChecked) {
  TlsFrontEnd front(proxy_cert_, proxy_->port(), "127.0.0.2");
  auto refused = send_through(front, proxy_cert_.pem() + server_cert_.pem());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(server_->request_count(), 0u);
  EXPECT_FALSE(proxy_saw_connect()) << proxy_->log();

  auto insecure = send_through(front, std::nullopt, /*insecure=*/true);
  ASSERT_TRUE(insecure.has_value()) << insecure.error().render();
  EXPECT_EQ(insecure->status(), 200);
}

}  // namespace
}  // namespace zub::secure_http
