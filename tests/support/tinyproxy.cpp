/*
 * Runs tinyproxy as a child process on a loopback port and ends it with the object. The
 * constructor tries up to five ports; each try writes a configuration, forks, and polls until the
 * port accepts a connection or the child exits. pid_ is positive only while there is a child to
 * stop and reap, which makes stop() harmless when repeated.
 */
#include "support/tinyproxy.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/ports.hpp"

namespace zub::test {
namespace {

constexpr const char* kTinyproxyBinary = "/usr/bin/tinyproxy";

// A connection that is made and closed at once is enough to show that somebody listens on the
// port.
bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

}  // namespace

TinyProxy::TinyProxy() {
  if (::access(kTinyproxyBinary, X_OK) != 0)
    throw std::runtime_error("tinyproxy is not installed (apt-get install tinyproxy)");
  // Another process can take a port between its choice and tinyproxy's bind, so a failed start is
  // tried again with a newly chosen one.
  for (int attempt = 0; attempt < 5; ++attempt)
    if (try_start(free_port())) return;
  throw std::runtime_error("tinyproxy did not start: " + log());
}

TinyProxy::~TinyProxy() { stop(); }

bool TinyProxy::try_start(int port) {
  if (port <= 0) return false;
  const auto conf = dir_.write("tinyproxy.conf",
                               "Port " + std::to_string(port) +
                                   "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                                   "LogLevel Connect\nDisableViaHeader Yes\n");
  const std::string log_path = (dir_ / "tinyproxy.log").string();
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Opened for appending, so the messages of earlier attempts stay in the log that the
    // constructor's last error quotes.
    int out = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::execl(kTinyproxyBinary, kTinyproxyBinary, "-d", "-c", conf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  pid_ = pid;
  port_ = port;
  for (int i = 0; i < 100; ++i) {
    if (accepts(port)) return true;
    int status = 0;
    // The child has ended, for example with 127 when exec failed. This call has reaped it, so pid_
    // is cleared to keep stop() from signalling a number the system may reuse.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // After 100 waits of 50 ms, about 5 seconds, the child still runs without accepting; it is ended
  // before the next attempt.
  stop();
  return false;
}

void TinyProxy::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string TinyProxy::log() const {
  std::ifstream in(dir_ / "tinyproxy.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace zub::test
