#pragma once
// A real HTTP (or HTTPS) server on 127.0.0.1 with an ephemeral port, for tests of every module
// that talks to a server. Handlers are cpp-httplib handlers; every request that reaches one is
// recorded (method, path, query, headers, body, client port) before the handler runs.
//
//   auto server = zub::test::TestServer::http();
//   server->reply("GET", "/node/status", 200, R"({"synced":true})");
//   server->on("POST", "/miner/start", [](const httplib::Request& req, httplib::Response& res) {
//     res.set_content(req.body, "application/json");
//   });
//   ... client sends to server->url("/node/status") ...
//   EXPECT_EQ(server->requests().at(0).header("x-control-token"), token);
//
// Fault switches: any status, redirects, chunked bodies, a Content-Length that is never
// delivered, a stall after the headers, non-JSON bodies (reply with any text).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

#include "support/tls_cert.hpp"

namespace zub::test {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int remote_port = 0;

  // The first header of that name (any letter case), or none.
  std::optional<std::string> header(std::string_view name) const;
};

class TestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  static std::unique_ptr<TestServer> http();
  // An HTTPS server presenting `cert` (which must outlive the server).
  static std::unique_ptr<TestServer> https(const TestCertificate& cert);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:{port}" (or https), without a trailing slash.
  std::string base_url() const;
  std::string url(std::string_view path) const { return base_url() + std::string(path); }

  // Registers a handler; `pattern` is a cpp-httplib path pattern (a regular expression).
  void on(std::string_view method, const std::string& pattern, Handler handler);
  // A fixed reply.
  void reply(std::string_view method, const std::string& pattern, int status, std::string body,
             std::string content_type = "application/json");
  // A redirect reply with a Location header.
  void redirect(std::string_view method, const std::string& pattern, int status,
                std::string location);
  // A chunked body of `size` bytes of 'x' (no Content-Length).
  void chunked(std::string_view method, const std::string& pattern, std::size_t size,
               int status = 200);
  // Announces Content-Length `length` and then sends nothing (until the server stops).
  void announce_length(std::string_view method, const std::string& pattern, std::size_t length,
                       int status = 200);
  // Sends the head of a chunked reply (and `first_bytes` of body), then stalls for `stall`.
  void stall_after_headers(std::string_view method, const std::string& pattern,
                           std::chrono::milliseconds stall, std::string first_bytes = "");

  // Closes the connection `request` came on, from a handler, before any byte of its answer: the
  // client sees its request taken and the connection end with no reply, as when a peer or the
  // network between goes away. What the handler then answers goes nowhere.
  void drop_connection(const httplib::Request& request) const;

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  void clear_requests();

  // Sleeps up to `duration`, returning early when the server stops (for handlers that stall).
  void wait_or_stop(std::chrono::milliseconds duration);

  httplib::Server& raw() { return *server_; }

 private:
  TestServer(std::unique_ptr<httplib::Server> server, bool tls);
  void record(const httplib::Request& request);

  std::unique_ptr<httplib::Server> server_;
  bool tls_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::vector<RecordedRequest> requests_;
};

// A bare TCP server that keeps every request byte for byte (cpp-httplib parses multipart bodies
// away) and answers each connection with one fixed reply, then closes it (or, once told to keep
// connections open, answers every request that comes on it). With its default reply (502) it
// doubles as a trap: an address that must never be contacted, such as a proxy named only in the
// environment. It serves one connection at a time.
class RawHttpServer {
 public:
  explicit RawHttpServer(
      std::string reply = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
  // Answers each request with what `responder` makes of its bytes (head and body), for peers
  // whose requests the HTTP library would refuse to parse.
  using Responder = std::function<std::string(const std::string& request)>;
  explicit RawHttpServer(Responder responder);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // From now on the reply goes out as a server that flushes after every write sends it: the head
  // on its own, then the rest in pieces of `size` bytes, each sent at once (0: one write, the
  // default). The connection is closed after the last piece, whatever the head announced.
  void write_in_pieces(std::size_t size);
  // From now on a connection stays open after its reply and each further request on it is
  // answered the same way, until the client closes it (or leaves it idle for two seconds).
  void keep_connections_open();
  // Writes `bytes` on the connection being served now, as a server that sends more than its
  // reply does; false when no connection is open.
  bool write_to_open_connection(std::string_view bytes);
  // Connections accepted so far.
  std::size_t hits() const;
  // What each request sent: the head and, when it announced one, its Content-Length body.
  std::vector<std::string> raw_requests() const;
  // The connection (1 for the first accepted) each request of raw_requests() came on.
  std::vector<std::size_t> request_connections() const;

 private:
  void serve(int client);
  // Reads one request into `data` (which may start with bytes already read); false at the end
  // of the connection, when it stays idle or when the server stops.
  bool read_request(int client, std::string& data, std::string& request);

  std::string reply_;
  Responder responder_;
  std::size_t piece_ = 0;
  bool keep_open_ = false;
  int open_client_ = -1;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::size_t hits_ = 0;
  std::vector<std::string> raw_;
  std::vector<std::size_t> raw_connections_;
};
using ConnectionTrap = RawHttpServer;

}  // namespace zub::test
