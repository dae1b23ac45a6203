#pragma once
// A TLS front end for a plain TCP service in tests: socat listens on a free loopback port,
// presents a test certificate and forwards each connection in clear to 127.0.0.1:{backend}.
// Put before TinyProxy it makes an HTTPS proxy (tinyproxy itself speaks only plain HTTP).
//
//   TinyProxy proxy;
//   TestCertificate proxy_cert;
//   TlsFrontEnd front(proxy_cert, proxy.port());
//   ... ClientBuilder().proxy(front.url()) ...; proxy.log() shows what passed through.

#include <string>
#include <sys/types.h>

#include "support/env.hpp"
#include "support/tls_cert.hpp"

namespace zub::test {

class TlsFrontEnd {
 public:
  // Whether socat is installed; tests skip when it is not.
  static bool available();

  // Starts socat on `listen_host` (a 127.x.y.z address); throws when socat is missing or does
  // not come up. `cert` is only read here (written to PEM files in a temporary folder).
  TlsFrontEnd(const TestCertificate& cert, int backend_port,
              std::string listen_host = "127.0.0.1");
  ~TlsFrontEnd();
  TlsFrontEnd(const TlsFrontEnd&) = delete;
  TlsFrontEnd& operator=(const TlsFrontEnd&) = delete;

  int port() const { return port_; }
  // "https://{listen_host}:{port}/", the form the network policy stores for a proxy.
  std::string url() const { return "https://" + host_ + ":" + std::to_string(port_) + "/"; }
  // socat's own messages (failed handshakes show here).
  std::string log() const;

 private:
  bool try_start(int port);
  void stop();

  TempDir dir_;
  std::string host_;
  int backend_port_ = 0;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace zub::test
