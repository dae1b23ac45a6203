#pragma once
// Peer key pins. The partner's key reaches us through the relay, which is not trusted, so before
// anything is sealed for a partner or opened from one the two users compare a verification code
// out of band and each types it in. The code covers both public keys of the session (SHA-256 of
// the two decoded keys, the smaller byte string first; its first 8 bytes as 16 lower-case hex
// digits): both users see the same code, and a relay that hands either side a key of its own makes
// the codes differ.
//
// The verified partner is pinned in the chat session itself (`ChatSession::pinned`): the seat, its
// key and the code the user compared. The pin lives and ends with the session, so nothing on disk
// lists who was talked to. Once a partner is pinned the seat is theirs: a participant with the
// pinned key is the partner whatever user id the relay gives it; any other key in the partner's
// place (the same user id with another key, or another participant where the partner was) is a
// change. A change stops sending and opening, is told in terms of the code the user compared, and
// only "/retrust" with the new code, compared again, pins the new key.

#include <optional>
#include <string>
#include <string_view>

#include "client/relay.hpp"
#include "client/session.hpp"
#include "core/error.hpp"

namespace zub::chat {

struct PartnerKey {
  std::string user_id;
  std::string public_key;  // trimmed
  std::string fingerprint;
};
struct VerifiedPeer {
  std::string public_key;
  std::string fingerprint;
};

// Where the partner's seat stands for this session and snapshot.
enum class PartnerState {
  waiting,     // nobody with a key in the partner's place (before joining, or the partner left)
  unverified,  // a partner, not pinned yet
  pinned,      // the pinned partner, with the pinned key
  changed,     // another key in the pinned partner's place
};
struct PartnerView {
  PartnerState state = PartnerState::waiting;
  std::optional<PartnerKey> partner;  // who sits in the partner's place (none while waiting)
  std::string code;                   // the verification code with that partner's key
};

// First 8 bytes of SHA-256 over the key's decoded bytes (its text when it is not canonical
// standard base64), as 16 lower-case hex digits.
std::string key_fingerprint(std::string_view key_text);
// The code both users compare: over both keys, the smaller decoded byte string first.
std::string verification_code(std::string_view own_public_key, std::string_view partner_key);

// The first participant that is not us, with a non-blank key; none otherwise.
std::optional<PartnerKey> peer_fingerprint(const SessionSnapshot& snapshot);
PartnerView partner_view(const ChatSession& session, const SessionSnapshot& snapshot);
// The message came from the pinned partner: its sender is the pinned seat or a participant that
// holds the pinned key.
bool message_from_pinned_partner(const ChatSession& session, const SessionSnapshot& snapshot,
                                 const ChatMessage& message);

// "waiting"; "not verified: code {code}; compare it…"; "pinned {code}"; in a change, that the
// partner's key changed, with the code the user verified and the code of the key shown now.
std::string peer_pin_status_line(const SessionSnapshot& snapshot, const ChatSession& session,
                                 bool english);
// Pins the partner when `typed_code` is the verification code (ASCII case ignored); gives the
// code. In a change it refuses whatever was typed: the new key is trusted only by
// `peer_pin_retrust`.
Result<std::string> peer_pin_trust(ChatSession& session, const SessionSnapshot& snapshot,
                                   std::string_view typed_code);
// The deliberate step after a change: pins the new key when `typed_code` is its code. A wrong
// code says the key changed, never which code would pass. Outside a change, `peer_pin_trust`.
Result<std::string> peer_pin_retrust(ChatSession& session, const SessionSnapshot& snapshot,
                                     std::string_view typed_code);
// The partner key when the pinned partner sits in its place with the pinned key.
Result<VerifiedPeer> peer_pin_verify(const ChatSession& session, const SessionSnapshot& snapshot);

// Removes the pin file older versions kept in the data folder ("peer_key_pins.json"): a plain
// list of partners and times that no session can use again.
void peer_pins_file_remove();

}  // namespace zub::chat
