/*
 * Builds, renews and describes the in-memory chat session. Creation returns a ChatSession by
 * value; rotation later swaps the identity inside the same object and drops what was tied to the
 * old one, while the folder, event log and shown name carry over. The status text reads the
 * session through a pointer that may be null, and needs `now` from the same clock that stamped
 * created_at.
 */
#include "client/session.hpp"

#include <fmt/format.h>

namespace zub::chat {

Result<ChatSession> session_state_new(std::filesystem::path receive_dir, std::uint64_t now) {
  ChatSession session;
  session.identity = ZUB_TRY(profile::anon_identity_generate());
  session.receive_dir = std::move(receive_dir);
  session.events.push_back({"session created", {}});
  session.created_at = now;
  return session;
}

std::string session_self_label(const ChatSession& session) {
  if (!session.shown_name.empty()) return session.shown_badge + " " + session.shown_name;
  return session.identity.badge + " " + session.identity.anon_name;
}

void session_event_push(ChatSession& session, std::string own, std::string peer) {
  // New events enter at the front, so trimming from the back drops the oldest: the 51st push
  // removes the first event.
  session.events.push_front({std::move(own), std::move(peer)});
  while (session.events.size() > kSessionEventLimit) session.events.pop_back();
}

Status session_rotate_identity(ChatSession& session, std::uint64_t now) {
  // The new identity is made before the old one is wiped, so a failing random source returns with
  // the session unchanged.
  auto fresh = ZUB_TRY(profile::anon_identity_generate());
  profile::burner_profile_wipe(session.identity);
  session.identity = std::move(fresh);
  session.token.reset();
  // The pinned code covers both keys, so it stops matching once our own key changes.
  session.pinned.reset();
  session.warned_code.clear();
  session.sent.clear();
  session.shown.clear();
  session.created_at = now;
  session_event_push(session, "transfer code rotated");
  return {};
}

std::string session_elapsed_text(std::uint64_t seconds, bool english) {
  if (seconds < 60) return fmt::format(fmt::runtime(english ? "{}s" : "{} сек"), seconds);
  // 3725 seconds give 3725 / 60 = 62 and 3725 % 60 = 5, so "62m 5s"; hours are not split off.
  return fmt::format(fmt::runtime(english ? "{}m {}s" : "{} мин {} сек"), seconds / 60, seconds % 60);
}

std::string session_status_lines(const ChatSession* session, std::uint64_t now, bool english,
                                 const ShownValue& shown_value) {
  if (!session) return english ? "Session: not created\n" : "Сессия: не создана\n";
  std::string out;
  out += english ? "Session: open\n" : "Сессия: открыта\n";
  if (session->token)
    out += english ? "Peer: connected\n" : "Peer: подключён\n";
  else
    out += english ? "Peer: not connected\n" : "Peer: не подключён\n";
  const std::string label = fmt::format("{}: ", english ? "Receive folder" : "Папка приёма");
  const std::string folder = session->receive_dir.string();
  out += label + (shown_value ? shown_value(label, folder) : folder) + "\n";
  out += english ? "TTL: until CLI closes\n" : "TTL: до закрытия CLI\n";
  // The unsigned subtraction would wrap if `now` were behind created_at, so that case counts as 0.
  // Division cuts: 1,999,999,999 ns is 1 second.
  std::uint64_t secs = now > session->created_at ? (now - session->created_at) / 1'000'000'000 : 0;
  out += fmt::format("{}: {}\n", english ? "Open for" : "Открыта", session_elapsed_text(secs, english));
  return out;
}

}  // namespace zub::chat
