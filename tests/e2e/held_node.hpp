#pragma once
// A node that takes every request and holds it unanswered until the test lets it answer (503),
// so that a screen waiting on a request stays in that wait for as long as the test needs.

#include <atomic>
#include <memory>

#include "support/http_server.hpp"

namespace zub::test {

class HeldNode {
 public:
  HeldNode() : server_(TestServer::http()) {
    TestServer* s = server_.get();
    for (const char* method : {"GET", "POST"})
      s->on(method, ".*", [s, this](const httplib::Request&, httplib::Response& res) {
        while (!answers_.load()) s->wait_or_stop(std::chrono::milliseconds(20));
        res.status = 503;
      });
  }
  // However the test ends, the requests held end before the node stops.
  ~HeldNode() { answers_.store(true); }
  HeldNode(const HeldNode&) = delete;
  HeldNode& operator=(const HeldNode&) = delete;

  TestServer& server() { return *server_; }
  // Whether the requests held, and those to come, are answered.
  void answer(bool answers) { answers_.store(answers); }

 private:
  std::atomic<bool> answers_{false};
  std::unique_ptr<TestServer> server_;
};

}  // namespace zub::test
