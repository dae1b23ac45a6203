/*
 * Takes TCP ports from the kernel, either just to learn a free number or to hold the port for an
 * object's lifetime. Both classes get their socket from bound_socket, which alone decides whether
 * it listens, and close it in their destructors. A held port is therefore released only when its
 * object goes.
 */
#include "support/ports.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zub::test {

int free_port(const std::string& host) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  int port = 0;
  if (fd >= 0 && ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) == 1) {
    socklen_t len = sizeof addr;
    // The port in `addr` is still zero, which lets the kernel choose one; getsockname then reads
    // back the choice.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port = ntohs(addr.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

namespace {

// A TCP socket bound to an ephemeral port of `host` (and listening, when asked); its port.
int bound_socket(const std::string& host, bool listening, int& port) {
  // A listening socket is non-blocking so that connections() can empty the queue and return at
  // once when nobody waits.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (listening ? SOCK_NONBLOCK : 0), 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  socklen_t len = sizeof addr;
  if (fd < 0 || ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      (listening && ::listen(fd, 128) != 0) ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // A constructor that throws gets no destructor call, so the descriptor has to be closed here.
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot take a port on " + host);
  }
  port = ntohs(addr.sin_port);
  return fd;
}

std::string port_url(std::string_view scheme, const std::string& host, int port) {
  return std::string(scheme) + "://" + host + ":" + std::to_string(port);
}

}  // namespace

ClosedPort::ClosedPort(const std::string& host) : host_(host) {
  fd_ = bound_socket(host, false, port_);
}

ClosedPort::~ClosedPort() { ::close(fd_); }

std::string ClosedPort::url(std::string_view scheme) const { return port_url(scheme, host_, port_); }

CountingListener::CountingListener(const std::string& host) : host_(host) {
  fd_ = bound_socket(host, true, port_);
}

CountingListener::~CountingListener() { ::close(fd_); }

std::string CountingListener::url(std::string_view scheme) const {
  return port_url(scheme, host_, port_);
}

int CountingListener::connections() {
  // The count carries over between calls: two clients, a call, one more client and another call
  // give 2, then 3.
  for (int client; (client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
    ::close(client);
    ++count_;
  }
  return count_;
}

}  // namespace zub::test
