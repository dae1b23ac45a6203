#pragma once
// A real HTTP proxy for tests: tinyproxy started on a free loopback port with a generated
// configuration, stopped when the object goes. Its log tells which requests passed through it.

#include <memory>
#include <string>
#include <sys/types.h>

#include "support/env.hpp"

namespace zub::test {

class TinyProxy {
 public:
  // Starts the proxy; throws when tinyproxy is missing or does not come up.
  TinyProxy();
  ~TinyProxy();
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:{port}/", the form the network policy stores.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // Everything tinyproxy has logged so far (it logs each request line, e.g. "CONNECT h:p").
  std::string log() const;

 private:
  bool try_start(int port);
  void stop();

  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace zub::test
