// The only test-kit file that includes Boost.Beast.

#include "support/fake_p2p_node.hpp"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

namespace zub::test {

namespace fake_p2p_detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct Peer;

// A session has two sides, index 0 for the sender and 1 for the receiver. Each Peer owns its
// session, so the links back are weak. A connection lives only as long as its pending handlers,
// and its slot then expires.
struct Session {
  std::string token;
  std::string sender_key;
  std::weak_ptr<Peer> peers[2];
  std::deque<std::pair<bool, std::string>> pending[2];  // waiting for the side's connection
  // Counts the sender's binary messages, including those a fault drops. The faults choose their
  // message by the zero-based value, so 1 is the second message.
  std::uint64_t from_sender = 0;
  std::optional<std::string> held;  // swap_frames: the message delivered after the next one
};

nlohmann::json receipt_json() {
  return {{"receipt_id", "r-1"},     {"request_hash", "h"}, {"chain_id", "zub"},
          {"verdict", "allow"},      {"risk_score", 3},     {"reasons", nlohmann::json::array()},
          {"node_id", "fake-node"},  {"issued_at", 1},      {"expires_at", 2},
          {"signature", "sig"}};
}

}  // namespace fake_p2p_detail

// Handlers hold a plain pointer to the state: the state owns the io_context that owns the
// handlers, so a shared pointer there would keep both alive forever.
struct FakeP2pNode::State {
  // Declared first so that it is destroyed last: the acceptor, the stalled peers and the sockets
  // they hold all refer to it.
  fake_p2p_detail::asio::io_context ioc;
  fake_p2p_detail::tcp::acceptor acceptor{ioc};
  std::thread thread;
  std::atomic<P2pFault> fault{P2pFault::none};
  mutable std::mutex mutex;  // guards the recordings below; the relay state lives on the io thread
  std::vector<P2pRequest> requests;
  std::vector<std::string> sender_messages;
  std::string last_token;
  std::optional<std::string> forged_token;
  // Keyed by the token the node made, even while a forged one is shown to clients. Only the io
  // thread touches this map, so it needs no lock.
  std::map<std::string, std::shared_ptr<fake_p2p_detail::Session>> sessions;
  std::uint64_t next_token = 0x1000;
  std::vector<std::shared_ptr<void>> stalled;  // connections nothing reads any more, kept open

  void accept();
  std::string handle_http(const std::string& target, const std::string& body, unsigned& status);
};

namespace fake_p2p_detail {

// One entry in a peer's send queue. It owns its bytes, because asio::buffer only points at them
// while a write is under way.
struct Out {
  enum Kind { binary, text, ping, close } kind;
  std::string data;
};

// One WebSocket end of a session. Everything here runs on the io thread, and each pending read or
// write handler holds a shared pointer that keeps the peer alive.
struct Peer : std::enable_shared_from_this<Peer> {
  websocket::stream<beast::tcp_stream> ws;
  FakeP2pNode::State* node;
  std::shared_ptr<Session> session;
  int side = 0;  // 0 sender, 1 receiver
  beast::flat_buffer buffer;
  // The front item is the one being written. A deque fits because push_back leaves references to
  // existing elements valid, so new items can be queued during a write.
  std::deque<Out> out;
  bool writing = false;
  bool closed = false;

  Peer(tcp::socket socket, FakeP2pNode::State* n) : ws(std::move(socket)), node(n) {}

  void start(http::request<http::string_body> request, std::shared_ptr<Session> s, int which) {
    session = std::move(s);
    side = which;
    // Raises the limit above Beast's default of 16 MiB, so that large frames pass through.
    ws.read_message_max(64 * 1024 * 1024);
    ws.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      // The side counts as connected only once the handshake is done. Registering and emptying the
      // backlog happen in one handler, so no new message can overtake those that waited.
      self->session->peers[self->side] = self;
      auto& waiting = self->session->pending[self->side];
      while (!waiting.empty()) {
        self->push({waiting.front().first ? Out::binary : Out::text, waiting.front().second});
        waiting.pop_front();
      }
      self->read();
    });
  }

  // Queues an item and starts the writer if it is idle. Under text_and_ping the extra messages go
  // in ahead of each binary one, which itself still follows unchanged.
  void push(Out item) {
    if (closed) return;
    const P2pFault fault = node->fault.load();
    if (fault == P2pFault::text_and_ping && item.kind == Out::binary) {
      out.push_back({Out::text, "relay notice"});
      out.push_back({Out::ping, ""});
      if (side == 0) {  // things the sender must not take for the ready message
        // A text message of the ready message's shape (text must be UTF-8, so its key is letters).
        out.push_back({Out::text, item.data.substr(0, 13) + std::string(32, 'A')});
        out.push_back({Out::binary, item.data + "x"});
        std::string bent = item.data;
        bent[0] ^= 1;
        out.push_back({Out::binary, bent});
      }
    }
    out.push_back(std::move(item));
    // Beast allows one outstanding write per stream, so while one is running its completion
    // handler picks up the new item.
    if (!writing) write_next();
  }

  // Sends the front item. The handler then removes it and calls back here until the queue is
  // empty, which keeps messages in the order they were pushed.
  void write_next() {
    if (out.empty() || closed) {
      writing = false;
      return;
    }
    writing = true;
    Out& item = out.front();
    // The defaulted size lets one handler serve both writes and pings, whose handlers receive only
    // an error code. The item is popped here and no earlier, because the write still reads its
    // data.
    auto done = [self = shared_from_this()](beast::error_code ec, std::size_t = 0) {
      if (ec) {
        self->closed = true;
        return;
      }
      self->out.pop_front();
      self->write_next();
    };
    switch (item.kind) {
      case Out::binary:
      case Out::text:
        ws.binary(item.kind == Out::binary);
        ws.async_write(asio::buffer(item.data), done);
        break;
      case Out::ping:
        ws.async_ping({}, [done](beast::error_code ec) { done(ec); });
        break;
      case Out::close:
        // Set before the close goes out, so later pushes are dropped. Items queued ahead of the
        // close have already been sent by now.
        closed = true;
        ws.async_close(websocket::close_code::normal, [](beast::error_code) {});
        break;
    }
  }

  // A side that has not connected, or whose peer object is gone, gets its messages stored in
  // pending. One that is marked closed but still alive drops them in push.
  void deliver(int to, bool binary, std::string data) {
    if (auto peer = session->peers[to].lock())
      peer->push({binary ? Out::binary : Out::text, std::move(data)});
    else
      session->pending[to].emplace_back(binary, std::move(data));
  }

  // The close waits its turn in the queue, so messages relayed earlier still reach that side. If
  // the side is not connected nothing happens, and the close is not remembered.
  void close_side(int which) {
    if (auto peer = session->peers[which].lock()) peer->push({Out::close, ""});
  }

  // The sender's messages go through the fault switch on their way to the receiver.
  void relay_from_sender(std::string data) {
    const std::uint64_t index = session->from_sender++;
    {
      // Recorded before the fault switch, so tests see the bytes as the sender sent them. The lock
      // is needed because sender_messages() copies the list from the test's thread.
      std::lock_guard lock(node->mutex);
      node->sender_messages.push_back(data);
    }
    switch (node->fault.load()) {
      case P2pFault::tamper_frame:
        // Flips the lowest bit of the last byte and keeps the length.
        if (index == 1) data.back() ^= 1;
        break;
      case P2pFault::renumber_frame:
        if (index == 1) data[13] = 7;
        break;
      case P2pFault::duplicate_frame:
        // Sends one extra copy. The message itself then goes out through the deliver at the end.
        if (index == 1) deliver(1, true, data);
        break;
      case P2pFault::swap_frames:
        if (index == 1) {
          // With messages 0, 1, 2, 3 the receiver gets 0, 2, 1, 3. If no third message follows,
          // the held one is never delivered.
          session->held = std::move(data);
          return;
        }
        if (index == 2 && session->held) {
          deliver(1, true, std::move(data));
          deliver(1, true, std::move(*session->held));
          session->held.reset();
          return;
        }
        break;
      case P2pFault::early_close:
        // Messages 0 and 1 get through. Message 2 triggers the close and is dropped with all later
        // ones, while the sender's own connection stays open.
        if (index == 2) {
          close_side(1);
          return;
        }
        if (index > 2) return;
        break;
      case P2pFault::hang_up_sender:
        if (index == 2) {
          close_side(1);
          beast::error_code ignored;
          // Closes the TCP socket directly, without a WebSocket close frame, so the sender sees a
          // dropped connection. The next read on it then fails and ends the peer.
          beast::get_lowest_layer(ws).socket().close(ignored);
          closed = true;
          return;
        }
        break;
      case P2pFault::truncate_stream:
        // The frame is recognised by its length alone, 85 bytes, so data frames in a test using
        // this fault must have another size.
        if (data.size() == 13 + 8 + 12 + 36 + 16) {  // the DONE frame's size
          close_side(1);
          return;
        }
        break;
      default:
        break;
    }
    deliver(1, true, std::move(data));
  }

  // Reads one message, passes it on and starts the next read. Only the sender's binary messages
  // are counted, recorded and exposed to faults; text and everything from the receiver goes
  // straight across.
  void read() {
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->closed = true;
        return;
      }
      std::string data = beast::buffers_to_string(self->buffer.data());
      self->buffer.consume(self->buffer.size());
      const bool binary = self->ws.got_binary();
      if (self->side == 0 && binary)
        self->relay_from_sender(std::move(data));
      else
        self->deliver(1 - self->side, binary, std::move(data));
      if (self->side == 0 && self->session->from_sender >= 3 &&
          self->node->fault.load() == P2pFault::stall_sender) {
        // Without a further read no handler would own the peer and its socket would close, so the
        // node takes ownership.
        self->node->stalled.push_back(self);  // nothing reads it any more, yet it stays open
        return;
      }
      self->read();
    });
  }
};

// Serves one request per connection, either answering it over HTTP or handing the socket to a
// Peer. Request and response are members because the asynchronous calls use them after the
// starting function returns.
struct HttpConnection : std::enable_shared_from_this<HttpConnection> {
  beast::tcp_stream stream;
  FakeP2pNode::State* node;
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  http::response<http::string_body> response;

  HttpConnection(tcp::socket socket, FakeP2pNode::State* n) : stream(std::move(socket)), node(n) {}

  void start() {
    http::async_read(stream, buffer, request, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->handle();
    });
  }

  void handle() {
    const std::string target(request.target());
    if (websocket::is_upgrade(request)) {
      // /wuz/p2p/ws/{token}/{a|b}
      const std::string prefix = "/wuz/p2p/ws/";
      if (target.starts_with(prefix) && target.size() > prefix.size() + 2) {
        // Cuts off the prefix in front and the two characters of "/a" or "/b" at the end. The size
        // check above guarantees a token of at least one character.
        const std::string token = target.substr(prefix.size(), target.size() - prefix.size() - 2);
        const int side = target.back() == 'b' ? 1 : 0;
        auto found = node->sessions.find(token);
        if (found != node->sessions.end()) {
          auto peer = std::make_shared<Peer>(stream.release_socket(), node);
          peer->start(std::move(request), found->second, side);
          return;
        }
      }
      // A malformed path or unknown token gets no HTTP answer, just a closed connection.
      stream.socket().close();
      return;
    }
    unsigned status = 200;
    const std::string body = node->handle_http(target, request.body(), status);
    response.result(status);
    response.version(11);
    response.set(http::field::content_type, "application/json");
    response.keep_alive(false);
    response.body() = body;
    response.prepare_payload();
    http::async_write(stream, response, [self = shared_from_this()](beast::error_code, std::size_t) {
      beast::error_code ignored;
      self->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    });
  }
};

}  // namespace fake_p2p_detail

// Takes one connection and then arms itself for the next. An accept error ends the loop.
void FakeP2pNode::State::accept() {
  acceptor.async_accept([self = this](boost::beast::error_code ec, fake_p2p_detail::tcp::socket socket) {
    if (ec) return;
    std::make_shared<fake_p2p_detail::HttpConnection>(std::move(socket), self)->start();
    self->accept();
  });
}

std::string FakeP2pNode::State::handle_http(const std::string& target, const std::string& body, unsigned& status) {
  using fake_p2p_detail::receipt_json;
  nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
  {
    std::lock_guard lock(mutex);
    // Every request is kept, unknown paths included. A body that is not JSON is recorded as a
    // discarded value, since parsing is told not to throw.
    requests.push_back({target, request});
  }
  const P2pFault f = fault.load();
  // Normally empty, which makes ws_url a bare path on this node.
  const std::string host = f == P2pFault::other_host_ws_url ? "http://127.0.0.2:1" : "";
  if (target == "/wuz/guard") {
    const bool allowed = f != P2pFault::guard_refuses;
    // The receipt is the same in both cases, so its verdict stays "allow" even when allowed is
    // false.
    return nlohmann::json{{"risk", allowed ? 3 : 87}, {"allowed", allowed}, {"receipt", receipt_json()}}.dump();
  }
  if (target == "/wuz/p2p/session") {
    auto session = std::make_shared<fake_p2p_detail::Session>();
    // The first session gets ZUB-P2P-0000000000001000, and the hexadecimal number rises by one for
    // each session after it.
    session->token = fmt::format("ZUB-P2P-{:016X}", next_token++);
    session->sender_key = request.value("ephemeral_pubkey", "");
    sessions[session->token] = session;
    std::string shown = session->token;
    {
      std::lock_guard lock(mutex);
      last_token = session->token;
      // Only the reply's token field changes. The map, last_token and ws_url keep the real token,
      // so joining with the forged one gives 404.
      if (forged_token) shown = *forged_token;
    }
    return nlohmann::json{{"session_token", shown},
                          {"ws_url", host + "/wuz/p2p/ws/" + session->token + "/a"}}
        .dump();
  }
  if (target == "/wuz/p2p/join") {
    auto found = sessions.find(request.value("session_token", ""));
    if (found == sessions.end()) {
      status = 404;
      return "unknown session";
    }
    return nlohmann::json{{"ws_url", host + "/wuz/p2p/ws/" + found->first + "/b"},
                          {"peer_a", {{"ephemeral_pubkey", found->second->sender_key}}}}
        .dump();
  }
  status = 404;
  return "not found";
}

FakeP2pNode::FakeP2pNode() : state_(std::make_shared<State>()) {
  using fake_p2p_detail::tcp;
  // Port 0 lets the system pick a free port, which base_url() reads back.
  const tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  // Must come before the thread starts: run() returns at once when the io_context has no work.
  state_->accept();
  state_->thread = std::thread([state = state_.get()] { state->ioc.run(); });
}

FakeP2pNode::~FakeP2pNode() {
  // The thread uses a plain pointer to the state, so it has to be stopped and joined before the
  // state goes away.
  state_->ioc.stop();
  state_->thread.join();
}

std::string FakeP2pNode::base_url() const {
  return fmt::format("http://127.0.0.1:{}", state_->acceptor.local_endpoint().port());
}

void FakeP2pNode::set_fault(P2pFault fault) { state_->fault = fault; }

std::vector<P2pRequest> FakeP2pNode::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::string FakeP2pNode::last_session_token() const {
  std::lock_guard lock(state_->mutex);
  return state_->last_token;
}

void FakeP2pNode::forge_session_token(std::optional<std::string> token) {
  std::lock_guard lock(state_->mutex);
  state_->forged_token = std::move(token);
}

std::vector<std::string> FakeP2pNode::sender_messages() const {
  std::lock_guard lock(state_->mutex);
  return state_->sender_messages;
}

}  // namespace zub::test
