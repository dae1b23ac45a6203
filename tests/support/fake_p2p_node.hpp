#pragma once
// A node for live peer-to-peer transfers on 127.0.0.1 (Boost.Beast, HTTP and WebSocket on one
// port): POST /wuz/guard hands out receipts, /wuz/p2p/session opens a session, /wuz/p2p/join joins
// it, and the WebSocket at the session's ws_url relays binary messages between its two peers,
// holding them back until the other side is connected. Fault switches change what it relays.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zub::test {

enum class P2pFault {
  none,
  guard_refuses,      // /wuz/guard answers allowed false, risk 87
  tamper_frame,       // one bit of the sender's second message (the first data frame) flipped
  swap_frames,        // the sender's second and third messages delivered the other way round
  renumber_frame,     // the counter field of the sender's second message set to 7
  duplicate_frame,    // the sender's second message delivered twice
  text_and_ping,      // a text message and a ping before every relayed message (also junk that
                      // looks like a ready message to the sender); the transfer still succeeds
  early_close,        // the receiver's connection closed after the sender's second message
  truncate_stream,    // the sender's last message (DONE) never delivered, connection closed
  other_host_ws_url,  // the session replies name a relay on another host
  stall_sender,       // after the sender's third message the relay reads no more from it, as when
                      // the receiver stops reading and every buffer on the way is full
  hang_up_sender,     // after the sender's third message both connections end, as when the
                      // receiver goes away: the receiver's with a close, the sender's dropped
};

struct P2pRequest {
  std::string path;
  nlohmann::json body;
};

class FakeP2pNode {
 public:
  FakeP2pNode();
  ~FakeP2pNode();
  FakeP2pNode(const FakeP2pNode&) = delete;
  FakeP2pNode& operator=(const FakeP2pNode&) = delete;

  // "http://127.0.0.1:{port}"
  std::string base_url() const;
  void set_fault(P2pFault fault);
  // The HTTP requests received so far, in order.
  std::vector<P2pRequest> requests() const;
  // The token of the newest session, or "" before any.
  std::string last_session_token() const;
  // The session replies from now on carry `token` as their session token (the relay still knows
  // the session by the token it made); none goes back to the counted tokens.
  void forge_session_token(std::optional<std::string> token);
  // Every binary message the sender sent through the relay, as received.
  std::vector<std::string> sender_messages() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zub::test
