// The one place of the client that includes Boost.Beast (its headers are heavy to compile).

#include "p2p_transfer/websocket_client.hpp"

#include <limits>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "secure_http/root_certificates.hpp"
#include "secure_http/url.hpp"

namespace zub::p2p {

namespace ws_client_detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// 4 MiB, set on the stream before the upgrade. A longer message makes the read fail, which also
// bounds how far the read buffer can grow.
constexpr std::size_t kMaxMessage = 4 * 1024 * 1024;
// The most of the relay's answer to the upgrade request that is read. A 101 answer is a few
// hundred bytes, and a refusal's body is never looked at. Beast's own limit on that answer's body
// is lost when the first bytes of the body come in the same read as the head: it then reads a
// refusal of any length to its end, 1,536 bytes a read (a 200 MB refusal held the client for
// seconds, and for minutes on a loaded machine).
constexpr std::size_t kMaxUpgradeAnswer = 64 * 1024;

// A rate policy that limits nothing and counts the bytes read from the socket, so that the
// connect can stop reading an upgrade answer that is too long.
class ReadCounter {
 public:
  // Bytes taken from the TCP socket; on a TLS connection that means encrypted bytes.
  std::size_t read = 0;

 private:
  // Beast reaches the private members below through this class, so their names and signatures are
  // fixed by its rate policy interface.
  friend class beast::rate_policy_access;
  static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  std::size_t available_read_bytes() const noexcept { return kAll; }
  std::size_t available_write_bytes() const noexcept { return kAll; }
  void transfer_read_bytes(std::size_t n) noexcept { read += n; }
  void transfer_write_bytes(std::size_t) const noexcept {}
  void on_timer() const noexcept {}
};
using TcpStream = beast::basic_stream<tcp, beast::tcp_stream::executor_type, ReadCounter>;

Error beast_error(const beast::error_code& ec) { return Error(ec.message()); }

// The other end went away: a close message, the stream's end, or a reset or broken connection.
bool is_peer_gone(const beast::error_code& ec) {
  // A relay that drops TCP without ending TLS properly shows up as stream_truncated, so it is
  // counted as gone too. Other errors, including a cancelled operation, are not.
  return ec == websocket::error::closed || ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::broken_pipe || ec == asio::ssl::error::stream_truncated;
}

// Runs the context until `done`, or until `limit` passes (then the socket is cancelled).
bool run_until(asio::io_context& ioc, const bool& done, std::optional<std::chrono::milliseconds> limit,
               TcpStream& lowest) {
  // A context that ran out of work stays stopped, and without a restart the next run would return
  // at once with nothing done.
  ioc.restart();
  if (!limit) {
    ioc.run();
    return true;
  }
  // Returns early once the operation has finished, as no work is left then; the full limit passes
  // only when the other end is silent.
  ioc.run_for(*limit);
  if (done) return true;
  // Cancelling only asks the operation to end. The handler writes to local variables of the
  // caller, so the context must run until the handler has been called; returning sooner would
  // leave it pointing at a dead stack frame.
  lowest.cancel();
  ioc.restart();
  ioc.run();
  return false;
}

// Hides the stream type, so that WebSocketClient can hold a TLS or a plain connection through one
// pointer.
struct Base {
  virtual ~Base() = default;
  virtual Result<WsSent> send_binary(ByteView data, std::optional<std::chrono::milliseconds> limit) = 0;
  virtual Result<WsMessage> read(std::optional<std::chrono::milliseconds> limit) = 0;
};

template <class Stream>
struct Connection final : Base {
  // Borrowed from Impl, which must outlive the connection.
  asio::io_context& ioc;
  websocket::stream<Stream> ws;
  beast::flat_buffer buffer;

  // The arguments after the context build the stream itself: the context alone for plain TCP, the
  // context and the TLS settings for TLS.
  template <class... Args>
  explicit Connection(asio::io_context& context, Args&&... args)
      : ioc(context), ws(std::forward<Args>(args)...) {}

  Result<WsSent> send_binary(ByteView data, std::optional<std::chrono::milliseconds> limit) override {
    ws.binary(true);
    bool done = false;
    beast::error_code error;
    // The data is not copied. It must stay valid until this function returns, which is enough
    // because run_until comes back only after the write has ended.
    ws.async_write(asio::buffer(data.data(), data.size()), [&](beast::error_code ec, std::size_t) {
      error = ec;
      done = true;
    });
    if (!run_until(ioc, done, limit, beast::get_lowest_layer(ws))) return WsSent::timed_out;
    // Tested before the general error, so a peer that left is an ordinary result the caller can
    // word itself, not a failure.
    if (is_peer_gone(error)) return WsSent::closed;
    if (error) return fail(beast_error(error));
    return WsSent::sent;
  }

  Result<WsMessage> read(std::optional<std::chrono::milliseconds> limit) override {
    // Beast appends to the buffer, so without this the previous message would stand in front of
    // the new one.
    buffer.clear();
    bool done = false;
    beast::error_code error;
    ws.async_read(buffer, [&](beast::error_code ec, std::size_t) {
      error = ec;
      done = true;
    });
    if (!run_until(ioc, done, limit, beast::get_lowest_layer(ws))) return WsMessage{WsKind::timed_out, {}};
    if (is_peer_gone(error)) return WsMessage{WsKind::closed, {}};
    if (error) return fail(beast_error(error));
    const auto data = buffer.data();
    const auto* begin = static_cast<const std::uint8_t*>(data.data());
    // Copied out, because the next read clears the buffer. A flat_buffer keeps its bytes in one
    // block, so a single range covers the whole message.
    return WsMessage{ws.got_binary() ? WsKind::binary : WsKind::text, Bytes(begin, begin + data.size())};
  }
};

}  // namespace ws_client_detail

// The order of members matters: they are destroyed from last to first, so the connection goes
// before the TLS settings and the context it refers to. Being on the heap, they also stay in place
// when the client is moved.
struct WebSocketClient::Impl {
  boost::asio::io_context ioc;
  std::unique_ptr<boost::asio::ssl::context> tls;
  std::unique_ptr<ws_client_detail::Base> connection;
};

WebSocketClient::WebSocketClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here and not in the header, because Impl is a complete type only in this file.
WebSocketClient::WebSocketClient(WebSocketClient&&) noexcept = default;
WebSocketClient& WebSocketClient::operator=(WebSocketClient&&) noexcept = default;
WebSocketClient::~WebSocketClient() = default;

Result<WebSocketClient> WebSocketClient::connect(std::string_view url, std::chrono::milliseconds limit,
                                                 std::optional<std::string> roots_pem) {
  namespace d = ws_client_detail;
  namespace asio = d::asio;
  namespace beast = d::beast;
  const secure_http::Url parsed = ZUB_TRY(secure_http::parse_url(url));
  const bool secure = parsed.scheme == "wss";
  if (!secure && parsed.scheme != "ws") return fail("unsupported websocket scheme: {}", parsed.scheme);
  std::string host = parsed.host;
  // An IPv6 host comes in brackets: "[::1]" becomes "::1" for resolving and for the TLS name,
  // while the Host header keeps the brackets.
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  const std::string port = std::to_string(parsed.port_or_default().value_or(secure ? 443 : 80));
  std::string target = parsed.path_text();
  if (parsed.query) target += "?" + *parsed.query;
  // The port is named only if the URL gave one: host h with port 8443 gives "h:8443", and without
  // a port just "h".
  const std::string host_header = parsed.port ? parsed.host + ":" + port : parsed.host;

  auto impl = std::make_unique<Impl>();
  try {
    // Resolve and connect under the limit.
    d::tcp::resolver resolver(impl->ioc);
    beast::error_code error;
    d::tcp::resolver::results_type endpoints;
    bool done = false;
    resolver.async_resolve(host, port, [&](beast::error_code ec, d::tcp::resolver::results_type r) {
      error = ec;
      endpoints = std::move(r);
      done = true;
    });
    impl->ioc.run_for(limit);
    if (!done) {
      // The handler refers to locals of this function, so it must have run before the return.
      resolver.cancel();
      impl->ioc.restart();
      impl->ioc.run();
      return fail("connection timed out");
    }
    if (error) return fail(d::beast_error(error));

    // Generic, because the TLS and plain connections are different types but share all steps
    // except the TLS one.
    const auto handshake = [&](auto& conn) -> Status {
      auto& lowest = beast::get_lowest_layer(conn.ws);
      // One deadline spans the TCP connect, the TLS handshake and the upgrade together; name
      // resolution ran under the limit on its own before.
      lowest.expires_after(limit);
      bool finished = false;
      beast::error_code ec;
      lowest.async_connect(endpoints, [&](beast::error_code e, const d::tcp::endpoint&) {
        ec = e;
        finished = true;
      });
      impl->ioc.restart();
      impl->ioc.run();
      if (!finished) return fail("connection timed out");
      if (ec) return fail(d::beast_error(ec));
      // Compiled in only where a TLS layer lies between the WebSocket and the TCP stream.
      if constexpr (!std::is_same_v<std::decay_t<decltype(conn.ws.next_layer())>, d::TcpStream>) {
        // Lets a server with several host names choose the matching certificate; the next line
        // checks that certificate against the same host.
        if (!SSL_set_tlsext_host_name(conn.ws.next_layer().native_handle(), host.c_str()))
          return fail("TLS server name could not be set");
        conn.ws.next_layer().set_verify_callback(asio::ssl::host_name_verification(host));
        finished = false;
        conn.ws.next_layer().async_handshake(asio::ssl::stream_base::client, [&](beast::error_code e) {
          ec = e;
          finished = true;
        });
        impl->ioc.restart();
        impl->ioc.run();
        if (!finished) return fail("connection timed out");
        if (ec) return fail(d::beast_error(ec));
      }
      finished = false;
      conn.ws.read_message_max(d::kMaxMessage);
      // Starts the count at the upgrade, so the bytes of the TLS handshake do not use up the
      // allowance.
      lowest.rate_policy().read = 0;
      conn.ws.async_handshake(host_header, target.empty() ? "/" : target, [&](beast::error_code e) {
        ec = e;
        finished = true;
      });
      impl->ioc.restart();
      bool too_long = false;
      // Runs one handler at a time so that the count is looked at between reads. Closing the
      // socket makes the pending handshake end with an error, and the run after the loop collects
      // what is left.
      while (!finished && impl->ioc.run_one()) {
        if (!too_long && lowest.rate_policy().read > d::kMaxUpgradeAnswer) {
          too_long = true;
          lowest.close();
        }
      }
      impl->ioc.run();
      // Reported before ec, which by now holds only the error caused by closing the socket.
      if (too_long)
        return fail("the answer to the WebSocket upgrade is longer than {} bytes", d::kMaxUpgradeAnswer);
      if (!finished) return fail("connection timed out");
      if (ec) return fail(d::beast_error(ec));
      // Lifts the connect deadline, which would otherwise cut off a transfer still running when it
      // passes. From here each send or read brings its own limit.
      lowest.expires_never();
      return {};
    };

    if (secure) {
      impl->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
      impl->tls->set_verify_mode(asio::ssl::verify_peer);
      impl->tls->set_options(asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 |
                             asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
      // Roots passed by the caller replace the built-in ones; they are not added to them.
      const std::string pem = roots_pem ? *roots_pem : std::string(secure_http::detail::root_certificates_pem());
      impl->tls->add_certificate_authority(asio::buffer(pem.data(), pem.size()), error);
      if (error) return fail(d::beast_error(error));
      auto conn = std::make_unique<d::Connection<beast::ssl_stream<d::TcpStream>>>(impl->ioc, impl->ioc,
                                                                                          *impl->tls);
      ZUB_TRY(handshake(*conn));
      // Stored only after the whole handshake, so a client that connect returns always has an open
      // WebSocket behind it at that moment.
      impl->connection = std::move(conn);
    } else {
      auto conn = std::make_unique<d::Connection<d::TcpStream>>(impl->ioc, impl->ioc);
      ZUB_TRY(handshake(*conn));
      impl->connection = std::move(conn);
    }
  } catch (const std::exception& e) {
    // Asio and Beast may throw, for instance while the stream or TLS settings are built; callers
    // see such a failure as an ordinary error result.
    return fail("{}", e.what());
  }
  return WebSocketClient(std::move(impl));
}

Result<WsSent> WebSocketClient::send_binary(ByteView data, std::optional<std::chrono::milliseconds> limit) {
  try {
    // Needs a client that has not been moved from, since the move takes the connection along.
    return impl_->connection->send_binary(data, limit);
  } catch (const std::exception& e) {
    return fail("{}", e.what());
  }
}

Result<WsMessage> WebSocketClient::read(std::optional<std::chrono::milliseconds> limit) {
  try {
    return impl_->connection->read(limit);
  } catch (const std::exception& e) {
    return fail("{}", e.what());
  }
}

}  // namespace zub::p2p
