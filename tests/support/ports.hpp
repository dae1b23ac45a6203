#pragma once

#include <string>
#include <string_view>

namespace zub::test {

// A TCP port the kernel just handed out on the IPv4 address `host` (0 when none could be had).
// The caller's program binds it right after; callers retry on the rare clash.
int free_port(const std::string& host = "127.0.0.1");

// A loopback port that stays closed while the object lives: bound, so no other program can take
// it, but never listened on, so a connection to it is refused at once. For "the peer is down"
// cases, in place of a fixed port some program on the machine may be serving on.
class ClosedPort {
 public:
  explicit ClosedPort(const std::string& host = "127.0.0.1");
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  int port() const { return port_; }
  // "{scheme}://{host}:{port}", without a trailing slash.
  std::string url(std::string_view scheme = "http") const;

 private:
  std::string host_;
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port that is listened on but never served: a client's connection completes (it waits
// in the queue) and is counted, so a test can show that a command reached for no server at all.
class CountingListener {
 public:
  explicit CountingListener(const std::string& host = "127.0.0.1");
  ~CountingListener();
  CountingListener(const CountingListener&) = delete;
  CountingListener& operator=(const CountingListener&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view scheme = "http") const;
  // The connections made so far (each is taken from the queue and closed as it is counted).
  int connections();

 private:
  std::string host_;
  int fd_ = -1;
  int port_ = 0;
  int count_ = 0;
};

}  // namespace zub::test
