#pragma once
// The one temporary chat session of the process: a throw-away identity (wiped when it is replaced
// or the session ends), the receive folder, the event log (newest first, at most 50), the relay
// token once connected, when the identity was made, the partner the user verified and what the
// conversation has sent and shown. It lives only in memory and ends with the profile that made it,
// so no record of who was talked to stays behind.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "profile/burner.hpp"

namespace zub::chat {

inline constexpr std::size_t kSessionEventLimit = 50;

// The partner the user verified in this session: the seat's user id and key when the code was
// compared, and that code (over both keys), the one the user knows.
struct PinnedPartner {
  std::string user_id;
  std::string public_key;  // trimmed text
  std::string code;
};

// One line of a session's history: the program's words (and the user's own, a folder or a file
// the user sent), then perhaps a partner's (the name of a file it sent), which alone the console
// may cut.
struct SessionEvent {
  std::string own;
  std::string peer;
  std::string text() const { return own + peer; }
  friend bool operator==(const SessionEvent& event, std::string_view text) { return event.text() == text; }
};

struct ChatSession {
  profile::Profile identity;
  std::filesystem::path receive_dir;
  std::deque<SessionEvent> events;
  std::optional<std::string> token;
  std::uint64_t created_at = 0;  // monotonic nanoseconds
  // The name and badge of the burner profile the main menu shows: a new identity keeps them, so
  // the user meets one name for themself on every screen. Empty: the identity's own.
  std::string shown_name;
  std::string shown_badge;
  std::optional<PinnedPartner> pinned;
  // The code of a changed partner key the user was already warned about (the warning waits for a
  // key once per change).
  std::string warned_code;
  // Digests of the ciphertexts this client sent: the relay can reflect them, never pass them off
  // as the partner's.
  std::set<std::string> sent;
  // Digest of each ciphertext shown -> the message id it was first shown under.
  std::map<std::string, std::string> shown;
};

// The name and badge this session goes by on our screens.
std::string session_self_label(const ChatSession& session);

// A fresh identity, the folder, one event "session created", no token, created now. A failure of
// the random source is the only error.
Result<ChatSession> session_state_new(std::filesystem::path receive_dir, std::uint64_t now);
void session_event_push(ChatSession& session, std::string own, std::string peer = {});
// A new identity in place of the old one (wiped); the token, the pinned partner and what was sent
// and shown are dropped, the age restarts and "transfer code rotated" is logged.
Status session_rotate_identity(ChatSession& session, std::uint64_t now);

// "59s", "62m 5s" (Russian "59 сек", "62 мин 5 сек").
std::string session_elapsed_text(std::uint64_t seconds, bool english);
// The status block, one line each, ending with a line feed. Without a session only
// "Session: not created". `shown_value` gives a value of the user's own (the receive folder) as
// the screen shows it after the row's label (by default as it is).
using ShownValue = std::function<std::string(std::string_view printed, std::string_view value)>;
std::string session_status_lines(const ChatSession* session, std::uint64_t now, bool english,
                                 const ShownValue& shown_value = {});

}  // namespace zub::chat
