#pragma once
// Peer key pins. The partner's key reaches us through the relay, which is not trusted, so before
// anything is sealed for a partner or opened from one the two users compare a verification code
// out of band and each types it in. The code covers both public keys of the session (SHA-256 of
// the two decoded keys, the smaller byte string first; its first 8 bytes as 16 lower-case hex
// digits): both users see the same code, and a relay that hands either side a key of its own makes
// the codes differ. The confirmed partner key is then pinned in "peer_key_pins.json" of the data
// folder under the pair (own session key, partner user id); a later change of the partner's key
// is refused.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "client/relay.hpp"
#include "client/session.hpp"
#include "core/error.hpp"
#include "json/record.hpp"

namespace zub::chat {

inline constexpr std::uint64_t kPeerPinFileCap = 1024 * 1024;

struct PeerPin {
  std::string public_key;   // the partner key as pinned (trimmed text)
  std::string fingerprint;  // key_fingerprint of it
  std::string trusted_at;   // RFC 3339 UTC, whole seconds, "Z"
};
struct PeerPinStore {
  std::map<std::string, PeerPin> pins;
};

struct PartnerKey {
  std::string user_id;
  std::string public_key;  // trimmed
  std::string fingerprint;
};
struct VerifiedPeer {
  std::string public_key;
  std::string fingerprint;
};

// "peer_key_pins.json" in the data folder (the folder is created when missing).
std::filesystem::path peer_pins_path();
// The store; a missing file is an empty store. An unreadable, oversized or invalid file is an
// error (the trust operation then refuses to write over it).
Result<PeerPinStore> peer_pins_read();
// The store for lookups: any failure reads as an empty store.
PeerPinStore peer_pins_load();

// First 8 bytes of SHA-256 over the key's decoded bytes (its text when it is not canonical
// standard base64), as 16 lower-case hex digits.
std::string key_fingerprint(std::string_view key_text);
// The code both users compare: over both keys, the smaller decoded byte string first.
std::string verification_code(std::string_view own_public_key, std::string_view partner_key);
// SHA-256 hex of own public key + "|" + partner user id.
std::string peer_pin_key(std::string_view own_public_key, std::string_view partner_user_id);

// The first participant that is not us, with a non-blank key; none otherwise.
std::optional<PartnerKey> peer_fingerprint(const SessionSnapshot& snapshot);

// "waiting" / "ожидание"; "verify {code}; /trust {code}"; "PIN MISMATCH {pinned} -> {current}";
// "pinned {code}".
std::string peer_pin_status_line(const SessionSnapshot& snapshot, const ChatSession& session,
                                 bool english);
// Pins the partner key when `typed_code` is the verification code (ASCII case ignored); gives
// the code.
Result<std::string> peer_pin_trust(const ChatSession& session, const SessionSnapshot& snapshot,
                                   std::string_view typed_code);
// The partner key when it is pinned for this session and unchanged.
Result<VerifiedPeer> peer_pin_verify(const ChatSession& session, const SessionSnapshot& snapshot);

}  // namespace zub::chat

template <>
struct zub::json::Record<zub::chat::PeerPin> {
  using R = zub::chat::PeerPin;
  static constexpr std::string_view name = "PeerPin";
  static constexpr auto members =
      std::make_tuple(field("public_key", &R::public_key), field("fingerprint", &R::fingerprint),
                      field("trusted_at", &R::trusted_at));
};
template <>
struct zub::json::Record<zub::chat::PeerPinStore> {
  using R = zub::chat::PeerPinStore;
  static constexpr std::string_view name = "PeerPinStore";
  static constexpr auto members = std::make_tuple(field("pins", &R::pins).or_default());
};
