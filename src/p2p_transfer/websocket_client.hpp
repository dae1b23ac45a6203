#pragma once
// A small WebSocket client (RFC 6455) for the relay: ws to loopback hosts, wss against the
// built-in root certificates. Whole messages only; pings are answered inside read().

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::p2p {

enum class WsKind { binary, text, closed, timed_out };

// How a send ended: written to the connection, the peer gone, or `limit` passed first (the
// connection is then unusable).
enum class WsSent { sent, closed, timed_out };

struct WsMessage {
  WsKind kind = WsKind::closed;
  Bytes data;
};

class WebSocketClient {
 public:
  // Connects and completes the handshake within `limit`. `roots_pem` replaces the built-in root
  // certificates for wss (a private CA).
  static Result<WebSocketClient> connect(std::string_view url, std::chrono::milliseconds limit,
                                         std::optional<std::string> roots_pem = std::nullopt);
  WebSocketClient(WebSocketClient&&) noexcept;
  WebSocketClient& operator=(WebSocketClient&&) noexcept;
  ~WebSocketClient();

  // Sends one binary message; returns once it was written to the connection.
  Result<WsSent> send_binary(ByteView data, std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // The next text or binary message; `closed` at the end of the stream (a close message or the
  // connection's end); `timed_out` when `limit` passed first (the connection is then unusable).
  Result<WsMessage> read(std::optional<std::chrono::milliseconds> limit = std::nullopt);

  struct Impl;

 private:
  explicit WebSocketClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zub::p2p
