#include "client/shown.hpp"

#include <optional>
#include <set>

#include "client/cipher.hpp"
#include "client/pins.hpp"
#include "codec/hex.hpp"
#include "codec/peer_cell.hpp"
#include "codec/text.hpp"
#include "crypto/sha2.hpp"

namespace zub::chat {
namespace shown_detail {

// Enough for any real conversation; past it messages are still shown, only no longer remembered.
constexpr std::size_t kShownLimit = 65536;

// The characters our marks are made of: parentheses, brackets, braces, angle brackets, the
// participant separator and check marks, in ASCII and full-width forms.
bool mark_char(char32_t c) {
  switch (c) {
    case U'(': case U')': case U'[': case U']': case U'{': case U'}': case U'<': case U'>':
    case U'|': case U'\uFF08': case U'\uFF09': case U'\uFF3B': case U'\uFF3D': case U'\uFF5C':
    case U'\u2713': case U'\u2714': case U'\u2705': case U'\u2611':
      return true;
    default:
      return false;
  }
}

}  // namespace shown_detail

std::string ciphertext_digest(std::string_view ciphertext) {
  return codec::hex_encode(crypto::sha256(as_bytes(ciphertext)));
}

void note_sent(ChatSession& session, std::string_view ciphertext) {
  session.sent.insert(ciphertext_digest(ciphertext));
}

std::vector<ShownMessage> conversation_messages(ChatSession& session, const SessionSnapshot& snapshot) {
  // Texts are shown only while the pinned partner sits in its place with the pinned key; a partner
  // that is not pinned, or a change of its key, leaves every text sealed.
  const auto peer = peer_pin_verify(session, snapshot);
  // The key with the pinned partner, derived once, whatever key the relay shows in its place now:
  // it alone tells the partner's messages from anybody else's, during a change as much as before.
  std::optional<secure_mem::LockedSecret32> key;
  if (session.pinned) {
    auto derived =
        session_shared_key(session.identity.identity_private_key.text(), session.pinned->public_key);
    if (derived) key.emplace(std::move(*derived));
  }
  std::vector<ShownMessage> out;
  std::set<std::string> in_this_snapshot, ids;
  for (const auto& m : snapshot.messages) {
    if (!ids.insert(chat_dedupe_key(m)).second) continue;
    const std::string digest = ciphertext_digest(m.ciphertext);
    if (!in_this_snapshot.insert(digest).second) continue;
    if (auto it = session.shown.find(digest); it != session.shown.end()) {
      if (it->second != m.id) continue;
    } else if (session.shown.size() < shown_detail::kShownLimit) {
      session.shown.emplace(digest, m.id);
    }
    ShownMessage shown{&m, MessageSide::partner, {}};
    if (session.sent.contains(digest))
      shown.side = MessageSide::own;
    else if (m.sender_id == snapshot.self_user_id)
      shown.side = MessageSide::unverified;  // "ours", but this client never sent it
    else if (session.pinned && !message_from_pinned_partner(session, snapshot, m))
      shown.side = MessageSide::unverified;
    if (shown.side == MessageSide::partner && key) {
      // Only the pinned key proves the partner wrote it: what does not open with it came from
      // somebody else, whatever user id the relay put on it. During a change the partner's own
      // messages stay the partner's, and stay sealed.
      if (auto opened = chat_open(key->view(), m.ciphertext, m.nonce)) {
        if (peer) shown.text = std::move(*opened);
      } else {
        shown.side = MessageSide::unverified;
      }
    }
    if (shown.side == MessageSide::unverified)
      shown.text = std::string(kUnverifiedPlaceholder);
    else if (!peer)
      shown.text = std::string(kUntrustedPlaceholder);
    else if (!key)
      shown.text = std::string(kEncryptedPlaceholder);
    else if (shown.side == MessageSide::own)
      shown.text = chat_decrypt(key->view(), m.ciphertext, m.nonce);
    out.push_back(std::move(shown));
  }
  return out;
}

std::string shown_name(std::string_view text, std::size_t columns) {
  const std::string line = codec::peer_line(text);
  std::string out;
  for (auto c : codec::Utf8Chars(line)) {
    if (!c.valid) continue;
    if (shown_detail::mark_char(c.code_point)) continue;
    codec::append_utf8(out, c.code_point);
  }
  // "(you)" without its parentheses is a word like any other; the blanks left around removed
  // marks are folded with the rest.
  return codec::peer_cell(out, columns);
}

std::string shown_name(const codec::PeerText& text, std::size_t columns) {
  return shown_name(std::string_view(text.received_bytes()), columns);
}

codec::PeerText relay_label(const codec::PeerText& badge, const codec::PeerText& name) {
  return codec::PeerText(badge.received_bytes() + " " + name.received_bytes());
}

}  // namespace zub::chat
