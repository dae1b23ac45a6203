#pragma once
// Two chat sessions against one fake relay, as two users on two machines would hold them.

#include <gtest/gtest.h>

#include <string>

#include "client/cipher.hpp"
#include "client/pins.hpp"
#include "client/relay.hpp"
#include "client/session.hpp"
#include "support/env.hpp"
#include "support/fake_relay.hpp"

namespace zub::chat::chat_test {

inline std::string error_text(const Error& e) { return e.render(); }

struct Side {
  ChatSession session;
  SessionSnapshot snapshot;
};

// A and B each create a session, connect by the other's code and publish their keys.
class TwoSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = node_relay_base(relay.chat_link());
    ASSERT_TRUE(r) << r.error().render();
    node = std::make_unique<NodeRelay>(std::move(*r));
    a.session = *session_state_new(data.root() / "recv-a", 0);
    b.session = *session_state_new(data.root() / "recv-b", 0);
  }
  // Connect both and publish identities (A first: A waits, B pairs).
  void connect_both() {
    auto first = session_api_connect(*node, a.session.identity.hx_key, b.session.identity.hx_key,
                                     a.session.identity.identity_public_key, "never");
    ASSERT_TRUE(first) << first.error().render();
    ASSERT_TRUE(first->pending.value_or(false));
    auto second = session_api_connect(*node, b.session.identity.hx_key, a.session.identity.hx_key,
                                      b.session.identity.identity_public_key, "never");
    ASSERT_TRUE(second && second->token);
    b.session.token = *second->token;
    auto again = session_api_connect(*node, a.session.identity.hx_key, b.session.identity.hx_key,
                                     a.session.identity.identity_public_key, "never");
    ASSERT_TRUE(again && again->token);
    a.session.token = *again->token;
    for (Side* s : {&a, &b})
      ASSERT_TRUE(session_api_identity(*node, *s->session.token, s->session.identity.identity_public_key));
    refresh();
  }
  void refresh() {
    for (Side* s : {&a, &b}) {
      auto snap = session_api_snapshot(*node, *s->session.token);
      ASSERT_TRUE(snap) << snap.error().render();
      s->snapshot = std::move(*snap);
    }
  }
  std::string code_of(const Side& s) {
    auto p = peer_fingerprint(s.snapshot);
    return p ? verification_code(s.session.identity.identity_public_key, p->public_key) : "";
  }

  test::SandboxDataDir data;
  test::FakeRelay relay;
  std::unique_ptr<NodeRelay> node;
  Side a, b;
};

}  // namespace zub::chat::chat_test
