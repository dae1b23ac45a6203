#pragma once
// A node that takes every request and holds it unanswered until the test lets it answer (503),
// so that a screen waiting on a request stays in that wait for as long as the test needs.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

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
  // Waits until a request past the first `before` has come (false when `limit`, which only catches
  // a hang, passed first).
  bool wait_asked_past(std::size_t before, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (server_->request_count() <= before)
      if (std::chrono::steady_clock::now() > end) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  }
  // Whether the requests held, and those to come, are answered.
  void answer(bool answers) { answers_.store(answers); }

 private:
  std::atomic<bool> answers_{false};
  std::unique_ptr<TestServer> server_;
};

}  // namespace zub::test
