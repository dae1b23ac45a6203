#pragma once
// What a conversation shows of a relay snapshot, decided by this client and not by the relay. The
// relay picks ids, senders, names and times, so a message is told by its ciphertext: one this
// client sent is ours wherever the relay puts it; a ciphertext is shown once, under the id it was
// first shown with; only the pinned partner's messages are opened as theirs, anything else is
// marked as coming from an unverified participant and stays sealed. Names are shown without the
// marks this program adds to them.

#include <string>
#include <string_view>
#include <vector>

#include "client/relay.hpp"
#include "client/session.hpp"

namespace zub::chat {

inline constexpr std::string_view kUntrustedPlaceholder = "[encrypted: peer key untrusted]";
inline constexpr std::string_view kUnverifiedPlaceholder = "[not opened: sender not verified]";

enum class MessageSide { own, partner, unverified };
struct ShownMessage {
  const ChatMessage* message = nullptr;  // into the snapshot
  MessageSide side = MessageSide::partner;
  std::string text;  // the opened text, or a placeholder
};

// SHA-256 hex of a ciphertext's text.
std::string ciphertext_digest(std::string_view ciphertext);
// Notes a ciphertext this client is sending.
void note_sent(ChatSession& session, std::string_view ciphertext);

// The messages to show, in the snapshot's order; notes each ciphertext shown in the session.
std::vector<ShownMessage> conversation_messages(ChatSession& session, const SessionSnapshot& snapshot);

// A name, badge or title the relay sent, as one cell of a row without the marks this program adds
// ("(you)", "(verified)", brackets, "|", check marks): they can only come from us. Blanks folded,
// cut to `columns` columns.
std::string shown_name(std::string_view text, std::size_t columns = 64);
std::string shown_name(const codec::PeerText& text, std::size_t columns = 64);
// A participant's or sender's badge, a blank and their name, as the relay sent them.
codec::PeerText relay_label(const codec::PeerText& badge, const codec::PeerText& name);

}  // namespace zub::chat
