/*
 * Runs two kinds of local server for tests. TestServer wraps cpp-httplib: on() records each
 * request and then runs its handler, and the reply, redirect and fault helpers are all built on
 * on(). RawHttpServer works on plain sockets, with one thread that accepts a connection, reads
 * requests byte for byte, answers them and only then takes the next connection. In both, a mutex
 * guards the recorded requests and a stopping flag, and the destructor sets that flag before it
 * joins the thread, so that waiting code gives up early.
 */
#include "support/http_server.hpp"

#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <cctype>
#include <stdexcept>
#include <string_view>
#include <strings.h>

namespace zub::test {

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // The lengths are compared first because strncasecmp looks at only `name.size()` characters:
  // without that check "Content-Type" would also match a longer name that starts with it.
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0)
      return value;
  return std::nullopt;
}

std::unique_ptr<TestServer> TestServer::http() {
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<TestServer>(new TestServer(std::make_unique<httplib::Server>(), false));
}

std::unique_ptr<TestServer> TestServer::https(const TestCertificate& cert) {
  auto server = std::make_unique<httplib::SSLServer>(cert.cert(), cert.key());
  // An SSLServer that could not load its certificate or key reports it only through is_valid(), so
  // this is checked before a thread is started for it.
  if (!server->is_valid()) throw std::runtime_error("cannot start the HTTPS test server");
  return std::unique_ptr<TestServer>(new TestServer(std::move(server), true));
}

TestServer::TestServer(std::unique_ptr<httplib::Server> server, bool tls)
    : server_(std::move(server)), tls_(tls) {
  // Short keep-alive so that stopping never waits long for an idle client connection.
  server_->set_keep_alive_timeout(1);
  // Binding is separate from listening so that the port is known before the thread starts and
  // before the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind the test server");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is a no-op until the listen loop runs, so a server destroyed right after it was made
  // would otherwise leave the loop running and the join waiting for ever.
  for (int waited = 0; !server_->is_running(); ++waited) {
    if (waited > 10000) throw std::runtime_error("the test server did not start listening");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TestServer::~TestServer() {
  {
    // The flag is set and announced before the server is stopped. A handler sleeping in
    // wait_or_stop() would otherwise hold up the join below until its full delay had passed.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string TestServer::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void TestServer::record(const httplib::Request& request) {
  RecordedRequest r;
  r.method = request.method;
  r.path = request.path;
  r.target = request.target;
  // The request is copied because cpp-httplib's object does not outlive the handler call. The lock
  // is taken only for the final push, so requests being copied do not block each other.
  for (const auto& [key, value] : request.headers) r.headers.emplace_back(key, value);
  r.body = request.body;
  r.remote_port = request.remote_port;
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(r));
}

void TestServer::on(std::string_view method, const std::string& pattern, Handler handler) {
  // Recording comes first, so a client that has its answer can rely on finding its request in
  // requests(). A request that matches no registered pattern is not recorded. The route table is
  // not locked and the listen thread is already running, so register handlers before clients start
  // sending.
  auto wrapped = [this, handler = std::move(handler)](const httplib::Request& req,
                                                     httplib::Response& res) {
    record(req);
    handler(req, res);
  };
  if (method == "GET") {
    server_->Get(pattern, wrapped);
  } else if (method == "POST") {
    server_->Post(pattern, wrapped);
  } else if (method == "PUT") {
    server_->Put(pattern, wrapped);
  } else if (method == "DELETE") {
    server_->Delete(pattern, wrapped);
  } else if (method == "PATCH") {
    server_->Patch(pattern, wrapped);
  } else if (method == "OPTIONS") {
    server_->Options(pattern, wrapped);
  } else {
    // Names are compared exactly, so "get" in lower case or "HEAD" ends here.
    throw std::invalid_argument("unsupported method for the test server");
  }
}

void TestServer::reply(std::string_view method, const std::string& pattern, int status,
                       std::string body, std::string content_type) {
  // The captures are copies, so the reply stays available for as long as the route exists.
  on(method, pattern, [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, content_type);
  });
}

void TestServer::redirect(std::string_view method, const std::string& pattern, int status,
                          std::string location) {
  on(method, pattern, [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_header("Location", location);
    res.set_content("moved", "text/plain");
  });
}

void TestServer::chunked(std::string_view method, const std::string& pattern, std::size_t size,
                         int status) {
  on(method, pattern, [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    // The counter is created per request, so each download starts from zero. It is shared because
    // the provider is called many times and its function object may be copied. With size = 150000
    // the calls write 65536, 65536 and 18928 bytes, and a fourth call ends the body.
    auto sent = std::make_shared<std::size_t>(0);
    res.set_chunked_content_provider("application/octet-stream",
                                     [size, sent](std::size_t, httplib::DataSink& sink) {
                                       if (*sent >= size) {
                                         sink.done();
                                         return true;
                                       }
                                       const std::size_t n = std::min<std::size_t>(65536, size - *sent);
                                       std::string block(n, 'x');
                                       *sent += n;
                                       return sink.write(block.data(), block.size());
                                     });
  });
}

void TestServer::announce_length(std::string_view method, const std::string& pattern,
                                 std::size_t length, int status) {
  on(method, pattern, [=, this](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content_provider(length, "application/octet-stream",
                             [this](std::size_t, std::size_t, httplib::DataSink&) {
                               // The head with the promised length has gone out by now. The wait
                               // ends after 10 seconds or when the server stops, and returning
                               // false makes cpp-httplib give up on the reply with the body still
                               // undelivered.
                               wait_or_stop(std::chrono::seconds(10));
                               return false;
                             });
  });
}

void TestServer::stall_after_headers(std::string_view method, const std::string& pattern,
                                     std::chrono::milliseconds stall, std::string first_bytes) {
  on(method, pattern, [=, this](const httplib::Request&, httplib::Response& res) {
    // Counts the provider calls of one request: the first sends `first_bytes`, the second stalls
    // and then ends the body properly. With empty `first_bytes` the first call stalls at once. A
    // client that waits long enough therefore gets a complete reply.
    auto step = std::make_shared<int>(0);
    res.set_chunked_content_provider(
        "application/json", [this, step, stall, first_bytes](std::size_t, httplib::DataSink& sink) {
          if ((*step)++ == 0 && !first_bytes.empty())
            return sink.write(first_bytes.data(), first_bytes.size());
          wait_or_stop(stall);
          sink.done();
          return true;
        });
  });
}

void TestServer::drop_connection(const httplib::Request& request) const {
  // Whatever the handler's answer tries to write then fails; that must not end the test.
  static std::once_flag ignore_sigpipe;
  // This changes the signal handling of the whole process and stays in force after the call.
  std::call_once(ignore_sigpipe, [] { ::signal(SIGPIPE, SIG_IGN); });
  // The server's end of the connection: the socket on this server's port whose peer is the
  // request's port on the loopback address.
  std::error_code ec;
  // The handler is not given its socket, so the process's open descriptors are searched through
  // Linux's /proc. Files, the listening socket and other descriptors without an IPv4 peer fail the
  // checks below and are skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    sockaddr_in own{};
    sockaddr_in peer{};
    socklen_t own_len = sizeof own;
    socklen_t peer_len = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_len) != 0 || own.sin_family != AF_INET ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0)
      continue;
    // Both ports have to match, in this direction. With the server on 40000 and the client on
    // 51000, the server's end has own port 40000 and peer 51000; the client's end, in the same
    // process when the test itself is the client, has them swapped and is left alone. The socket
    // is shut down, not closed, because the descriptor still belongs to cpp-httplib, which closes
    // it later.
    if (ntohs(own.sin_port) == port_ && ntohs(peer.sin_port) == request.remote_port) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
  throw std::runtime_error("the connection of the request to drop was not found");
}

void TestServer::wait_or_stop(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // The lock is released during the wait, so other requests can still be recorded. The predicate
  // ignores spurious wakeups and returns at once when the server is already stopping.
  stop_cv_.wait_for(lock, duration, [this] { return stopping_; });
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, which stays valid while handlers go on appending.
  return requests_;
}

std::size_t TestServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void TestServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// ---- RawHttpServer ---------------------------------------------------------------------------

RawHttpServer::RawHttpServer(Responder responder)
    : RawHttpServer(std::string()) {
  // The delegated constructor has already started the thread, so the responder is set under the
  // lock. No client can know the port before construction ends, so the empty reply is not what a
  // client of this server gets.
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

RawHttpServer::RawHttpServer(std::string reply) : reply_(std::move(reply)) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left at zero, so the system picks a free one, and getsockname() reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot start the raw test server");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
      }
      pollfd p{fd_, POLLIN, 0};
      // Polling for 50 ms at a time instead of blocking in accept lets the thread look at
      // stopping_ regularly.
      if (::poll(&p, 1, 50) <= 0) continue;
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      {
        std::lock_guard lock(mutex_);
        // Counted before any byte is read, so a client that connects and sends nothing is a hit
        // too. serve() takes this value as the connection's number, which works because no other
        // connection is accepted meanwhile.
        ++hits_;
      }
      serve(client);
      {
        // Cleared before the close, so write_to_open_connection() cannot send on a descriptor
        // number that is closed or already reused.
        std::lock_guard lock(mutex_);
        open_client_ = -1;
      }
      ::close(client);
    }
  });
}

bool RawHttpServer::read_request(int client, std::string& data, std::string& request) {
  std::size_t wanted = std::string::npos;  // total bytes once the head is known
  const auto find_end = [&] {
    std::size_t end = data.find("\r\n\r\n");
    if (end == std::string::npos) return;
    std::size_t length = 0;
    std::string head = data.substr(0, end);
    // Only this copy is lowered, to find the header in any letter case; the recorded bytes stay as
    // sent. The leading line break in the search text keeps a name such as X-Content-Length from
    // matching.
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
      length = std::stoul(head.substr(at + 17));
    // With the blank line found at offset 100 and a Content-Length of 20, the request ends at 100
    // + 4 + 20 = 124. Without that header it ends right after the head.
    wanted = end + 4 + length;
  };
  // Bytes left over from the previous read may already hold a whole request; the loop then does
  // not wait for the socket at all.
  find_end();
  char buffer[65536];
  for (int idle = 0; idle < 40 && (wanted == std::string::npos || data.size() < wanted);) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) {
      // Forty empty polls of 50 ms make the two-second limit. The count is not reset when data
      // arrives, so it covers all pauses within one request.
      ++idle;
      continue;
    }
    ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
    if (wanted == std::string::npos) find_end();
  }
  // If the head never became complete, `wanted` is still the largest value and everything read is
  // taken, so a partial request is handed on too. Bytes beyond the request stay in `data` for the
  // next call.
  const std::size_t taken = std::min(wanted, data.size());
  request = data.substr(0, taken);
  data.erase(0, taken);
  return !request.empty();
}

void RawHttpServer::serve(int client) {
  std::size_t connection = 0;
  {
    std::lock_guard lock(mutex_);
    connection = hits_;
    open_client_ = client;
  }
  std::string data;  // bytes read past the request being answered
  for (bool first = true;; first = false) {
    std::string request;
    // The first request is answered whatever came; a later one only when one came.
    if (!read_request(client, data, request) && !first) return;
    Responder responder;
    std::size_t piece = 0;
    bool keep_open = false;
    {
      // The settings are copied for each request, so a change applies from the next one. The
      // responder then runs without the lock and may itself call methods of this server. The
      // request is recorded before the reply goes out, so a client holding its reply finds it in
      // raw_requests().
      std::lock_guard lock(mutex_);
      raw_.push_back(request);
      raw_connections_.push_back(connection);
      responder = responder_;
      piece = piece_;
      keep_open = keep_open_;
    }
    const std::string reply = responder ? responder(request) : reply_;
    const auto send_all = [client](std::string_view bytes) {
      for (std::size_t sent = 0; sent < bytes.size();) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
      }
      return true;
    };
    if (piece == 0) {
      if (!send_all(reply)) return;
    } else {
      // Every write leaves at once, as the flush of a buffered server makes it.
      const int on = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      const std::string_view all(reply);
      const std::size_t head_end = all.find("\r\n\r\n");
      // The head keeps its blank line. A 40-byte head with a 10-byte body and a piece size of 4
      // goes out as 40, 4, 4 and 2 bytes; a reply without a blank line goes out in one write.
      std::size_t at = head_end == std::string_view::npos ? all.size() : head_end + 4;
      if (!send_all(all.substr(0, at))) return;
      for (; at < all.size(); at += piece)
        if (!send_all(all.substr(at, piece))) return;
    }
    if (!keep_open) return;
  }
}

void RawHttpServer::write_in_pieces(std::size_t size) {
  std::lock_guard lock(mutex_);
  piece_ = size;
}

void RawHttpServer::keep_connections_open() {
  std::lock_guard lock(mutex_);
  keep_open_ = true;
}

bool RawHttpServer::write_to_open_connection(std::string_view bytes) {
  // Holding the lock during the send keeps the serving thread from clearing and closing the
  // descriptor midway. The thread's own replies are sent without this lock, so wait for the reply
  // to arrive first if the extra bytes must follow it.
  std::lock_guard lock(mutex_);
  if (open_client_ < 0) return false;
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n =
        ::send(open_client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

RawHttpServer::~RawHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The thread still polls fd_ until it sees the flag, so the socket is closed only after the
  // join.
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

std::size_t RawHttpServer::hits() const {
  std::lock_guard lock(mutex_);
  return hits_;
}

std::vector<std::string> RawHttpServer::raw_requests() const {
  std::lock_guard lock(mutex_);
  return raw_;
}

std::vector<std::size_t> RawHttpServer::request_connections() const {
  // Entry i belongs to entry i of raw_requests(), as both lists grow together under the lock. Each
  // getter locks separately, so compare them when no request is under way.
  std::lock_guard lock(mutex_);
  return raw_connections_;
}

}  // namespace zub::test
