#include "client/pins.hpp"

#include <algorithm>

#include "codec/base64.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "core/time_format.hpp"
#include "crypto/sha2.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::chat {
namespace pins_detail {

Bytes key_bytes(std::string_view key_text) {
  if (auto decoded = codec::base64_decode(key_text)) return std::move(*decoded);
  auto view = as_bytes(key_text);
  return Bytes(view.begin(), view.end());
}

std::string short_hex(ByteView data) {
  auto digest = crypto::sha256(data);
  return codec::hex_encode(ByteView(digest.data(), 8));
}

Error mismatch(const PeerPin& pin, const PartnerKey& partner) {
  return Error(fmt::format("peer key pin mismatch; expected {}, got {}", pin.fingerprint,
                           partner.fingerprint));
}

}  // namespace pins_detail

std::filesystem::path peer_pins_path() {
  auto dir = secure_fs::data_dir();
  (void)platform::create_dirs_owner_only(dir);
  return dir / "peer_key_pins.json";
}

Result<PeerPinStore> peer_pins_read() {
  const auto path = peer_pins_path();
  if (!platform::lstat_path(path)) return PeerPinStore{};
  auto bytes = ZUB_TRY(secure_fs::read_file_capped(path, kPeerPinFileCap));
  return json::read<PeerPinStore>(bytes);
}

PeerPinStore peer_pins_load() {
  auto store = peer_pins_read();
  return store ? std::move(*store) : PeerPinStore{};
}

std::string key_fingerprint(std::string_view key_text) {
  return pins_detail::short_hex(pins_detail::key_bytes(key_text));
}

std::string verification_code(std::string_view own_public_key, std::string_view partner_key) {
  Bytes a = pins_detail::key_bytes(codec::trim(own_public_key));
  Bytes b = pins_detail::key_bytes(partner_key);
  if (std::ranges::lexicographical_compare(b, a)) std::swap(a, b);
  a.insert(a.end(), b.begin(), b.end());
  return pins_detail::short_hex(a);
}

std::string peer_pin_key(std::string_view own_public_key, std::string_view partner_user_id) {
  std::string text = std::string(own_public_key) + "|" + std::string(partner_user_id);
  return codec::hex_encode(crypto::sha256(as_bytes(text)));
}

std::optional<PartnerKey> peer_fingerprint(const SessionSnapshot& snapshot) {
  for (const auto& p : snapshot.participants) {
    if (p.user_id == snapshot.self_user_id) continue;
    if (!p.public_key) return std::nullopt;
    std::string key(codec::trim(*p.public_key));
    if (key.empty()) return std::nullopt;
    std::string fp = key_fingerprint(key);
    return PartnerKey{p.user_id, std::move(key), std::move(fp)};
  }
  return std::nullopt;
}

std::string peer_pin_status_line(const SessionSnapshot& snapshot, const ChatSession& session,
                                 bool english) {
  auto partner = peer_fingerprint(snapshot);
  if (!partner) return english ? "waiting" : "ожидание";
  const auto& own = session.identity.identity_public_key;
  auto store = peer_pins_load();
  auto it = store.pins.find(peer_pin_key(own, partner->user_id));
  if (it == store.pins.end()) {
    std::string code = verification_code(own, partner->public_key);
    // The code proves nothing until both people compare it outside this relay: the line asks for
    // that comparison and does not hand over a command ready to copy.
    return fmt::format(
        fmt::runtime(english ? "not verified: code {}; compare it with your partner over another "
                               "channel (a call, in person) and only if it matches type /trust "
                               "and the code"
                             : "не проверено: код {}; сверьте его с собеседником по другому "
                               "каналу (звонок, лично) и только при совпадении введите /trust и "
                               "код"),
        code);
  }
  if (it->second.public_key != partner->public_key)
    return fmt::format("PIN MISMATCH {} -> {}", it->second.fingerprint, partner->fingerprint);
  return "pinned " + verification_code(own, partner->public_key);
}

Result<std::string> peer_pin_trust(const ChatSession& session, const SessionSnapshot& snapshot,
                                   std::string_view typed_code) {
  auto partner = peer_fingerprint(snapshot);
  if (!partner) return fail("peer public key missing");
  const auto& own = session.identity.identity_public_key;
  std::string code = verification_code(own, partner->public_key);
  if (!codec::equals_ignore_ascii_case(typed_code, code))
    return fail("fingerprint mismatch; expected {}", code);
  // A store that cannot be read is never replaced by one holding only the new pin.
  auto store = peer_pins_read();
  if (!store)
    return fail_with(std::move(store).error(), "peer key pins {} cannot be read and are left as they are",
                     peer_pins_path().string());
  const std::string key = peer_pin_key(own, partner->user_id);
  if (auto it = store->pins.find(key); it != store->pins.end() &&
                                       it->second.public_key != partner->public_key)
    return std::unexpected(pins_detail::mismatch(it->second, *partner));
  store->pins[key] = PeerPin{partner->public_key, partner->fingerprint,
                             rfc3339_utc_seconds(platform::wall_clock_now().secs)};
  std::string text = json::write_pretty(*store);
  if (text.size() > kPeerPinFileCap)
    return fail("peer key pin store is full ({} > {} bytes); the pin was not added", text.size(),
                kPeerPinFileCap);
  ZUB_TRY(secure_fs::write_atomic_owner_only(peer_pins_path(), as_bytes(text)));
  return code;
}

Result<VerifiedPeer> peer_pin_verify(const ChatSession& session, const SessionSnapshot& snapshot) {
  auto partner = peer_fingerprint(snapshot);
  if (!partner) return fail("peer public key missing");
  const auto& own = session.identity.identity_public_key;
  auto store = peer_pins_load();
  auto it = store.pins.find(peer_pin_key(own, partner->user_id));
  if (it == store.pins.end())
    return fail(
        "peer key untrusted; compare the verification code with your partner over another channel, "
        "then type /trust and the code");
  if (it->second.public_key != partner->public_key)
    return std::unexpected(pins_detail::mismatch(it->second, *partner));
  return VerifiedPeer{partner->public_key, partner->fingerprint};
}

}  // namespace zub::chat
