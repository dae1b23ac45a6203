/*
 * Judges whether the partner in a session snapshot is the one whose key the user confirmed, and
 * builds the codes, status lines and refusals from that. partner_view is the centre: it compares
 * the snapshot with session.pinned and gives one of four states, on which the status line, trust,
 * retrust and verify act. The state is worked out anew on each call, so a changed snapshot takes
 * effect at once. Trust and retrust write the pin through one helper after the typed code has
 * matched; verify hands out a key in the pinned state alone.
 */
#include "client/pins.hpp"

#include <algorithm>

#include "codec/base64.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/sha2.hpp"
#include "platform/files.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/ui_lang.hpp"

namespace zub::chat {
namespace pins_detail {

using secure_fs::UiText;

// The refusals about the partner's key, shown in the chat in the language chosen.
constexpr UiText kUntrusted{
    "peer key untrusted; compare the verification code with your partner over another channel, then "
    "type /trust and the code",
    "ключ собеседника не проверен; сверьте код проверки с собеседником по другому каналу, затем "
    "введите /trust и код"};
constexpr UiText kKeyMissing{"peer public key missing", "нет открытого ключа собеседника"};
// These texts are run-time formats, which the compiler does not check: both languages must keep
// the same placeholders as the arguments passed where they are used.
constexpr UiText kPinnedAbsent{"the partner you verified (code {}) is not in the session",
                               "проверенного собеседника (код {}) нет в сессии"};
constexpr UiText kChanged{"the partner's key changed since you verified code {}; nothing is sent or opened",
                          "ключ собеседника изменился после проверки кода {}; ничего не отправляется "
                          "и не открывается"};
constexpr UiText kChangedRetrust{
    "the partner's key changed since you verified code {}; compare the new code with your partner over "
    "another channel, then type /retrust and the code",
    "ключ собеседника изменился после проверки кода {}; сверьте новый код с собеседником по другому "
    "каналу, затем введите /retrust и код"};
constexpr UiText kMismatch{"fingerprint mismatch; expected {}", "код не совпадает; ожидался {}"};
// Has no placeholder, unlike the mismatch text above: after a key change a wrong code must not be
// answered with the right one.
constexpr UiText kRetrustMismatch{
    "the partner's key changed and the code you typed is not the code of the new key; nothing was "
    "trusted",
    "ключ собеседника изменился, а введённый код не код нового ключа; доверие не установлено"};

// Text that does not decode as base64 is taken as its raw bytes, so any key text yields a
// fingerprint instead of an error.
Bytes key_bytes(std::string_view key_text) {
  if (auto decoded = codec::base64_decode(key_text)) return std::move(*decoded);
  auto view = as_bytes(key_text);
  return Bytes(view.begin(), view.end());
}

// Eight bytes of the digest give 16 hex digits.
std::string short_hex(ByteView data) {
  auto digest = crypto::sha256(data);
  return codec::hex_encode(ByteView(digest.data(), 8));
}

// A missing key and a blank one count the same: no partner. The key is stored trimmed, so it can
// be compared exactly with the pinned key, which came through here too.
std::optional<PartnerKey> partner_of(const Participant& p) {
  if (!p.public_key) return std::nullopt;
  std::string key(codec::trim(*p.public_key));
  if (key.empty()) return std::nullopt;
  // Computed before the return below moves `key` away.
  std::string fp = key_fingerprint(key);
  return PartnerKey{p.user_id, std::move(key), std::move(fp)};
}

Error untrusted() { return Error(std::string(kUntrusted.now())); }

// Nobody with a key in the partner's place.
Error absent(const ChatSession& session) {
  // Without a pin there is no code to name; with one, the message tells which verified partner is
  // gone.
  if (!session.pinned) return Error(std::string(kKeyMissing.now()));
  return Error(fmt::format(fmt::runtime(kPinnedAbsent.now()), session.pinned->code));
}

Error changed(const PinnedPartner& pin) {
  return Error(fmt::format(fmt::runtime(kChanged.now()), pin.code));
}

// `view.partner` must be set, so the callers rule out the waiting state first. An earlier pin is
// overwritten.
std::string pin(ChatSession& session, const PartnerView& view) {
  session.pinned = PinnedPartner{view.partner->user_id, view.partner->public_key, view.code};
  session.warned_code.clear();
  return view.code;
}

}  // namespace pins_detail

std::string key_fingerprint(std::string_view key_text) {
  return pins_detail::short_hex(pins_detail::key_bytes(key_text));
}

// Expects the partner's key already trimmed, as partner_of leaves it; the own key is trimmed here.
std::string verification_code(std::string_view own_public_key, std::string_view partner_key) {
  Bytes a = pins_detail::key_bytes(codec::trim(own_public_key));
  Bytes b = pins_detail::key_bytes(partner_key);
  // Puts the smaller key first so both users hash the same bytes. With own key 02… and partner key
  // 01… the two are swapped and 01…02… is hashed; on the partner's side they already stand in that
  // order.
  if (std::ranges::lexicographical_compare(b, a)) std::swap(a, b);
  a.insert(a.end(), b.begin(), b.end());
  return pins_detail::short_hex(a);
}

std::optional<PartnerKey> peer_fingerprint(const SessionSnapshot& snapshot) {
  for (const auto& p : snapshot.participants) {
    if (p.user_id == snapshot.self_user_id) continue;
    // The first participant other than us settles the answer: if it has no key the result is none,
    // and later participants are not looked at.
    return pins_detail::partner_of(p);
  }
  return std::nullopt;
}

PartnerView partner_view(const ChatSession& session, const SessionSnapshot& snapshot) {
  const auto& own = session.identity.identity_public_key;
  auto seen = [&](PartnerState state, PartnerKey partner) {
    // The code is made before `partner` is moved into the view.
    std::string code = verification_code(own, partner.public_key);
    return PartnerView{state, std::move(partner), std::move(code)};
  };
  // Before anything is pinned there is no key to compare with, so a partner found here can be no
  // more than unverified.
  if (!session.pinned) {
    auto partner = peer_fingerprint(snapshot);
    if (!partner) return {};
    return seen(PartnerState::unverified, std::move(*partner));
  }
  // The pinned key decides who the partner is; the relay's user ids do not.
  std::optional<PartnerKey> first_other;
  // The whole list is searched for the pinned key before a change is reported. If a stranger is
  // listed ahead of the pinned partner, the result is still pinned.
  for (const auto& p : snapshot.participants) {
    if (p.user_id == snapshot.self_user_id) continue;
    auto partner = pins_detail::partner_of(p);
    if (!partner) continue;
    if (partner->public_key == session.pinned->public_key)
      return seen(PartnerState::pinned, std::move(*partner));
    // Kept as the key to show if the pinned one is not found; its code is the one retrust will ask
    // for.
    if (!first_other) first_other = std::move(partner);
  }
  // Other participants without keys mean waiting, not a change.
  if (!first_other) return {};
  return seen(PartnerState::changed, std::move(*first_other));
}

bool message_from_pinned_partner(const ChatSession& session, const SessionSnapshot& snapshot,
                                 const ChatMessage& message) {
  // Our own messages are ruled out before the id and key comparisons. Without a pin no message
  // counts as the partner's.
  if (!session.pinned || message.sender_id == snapshot.self_user_id) return false;
  // The pinned id is enough by itself; the loop below covers a partner who now sits under another
  // user id and is recognised by key.
  if (message.sender_id == session.pinned->user_id) return true;
  for (const auto& p : snapshot.participants)
    if (p.user_id == message.sender_id && p.public_key &&
        codec::trim(*p.public_key) == session.pinned->public_key)
      return true;
  return false;
}

// Takes the snapshot before the session, the reverse of the other functions here.
std::string peer_pin_status_line(const SessionSnapshot& snapshot, const ChatSession& session,
                                 bool english) {
  const auto view = partner_view(session, snapshot);
  switch (view.state) {
    case PartnerState::waiting:
      if (session.pinned)
        return fmt::format(fmt::runtime(english ? "waiting: the partner you verified (code {}) is "
                                                  "not in the session"
                                                : "ожидание: проверенного собеседника (код {}) нет "
                                                  "в сессии"),
                           session.pinned->code);
      return english ? "waiting" : "ожидание";
    case PartnerState::unverified:
      // The code proves nothing until both people compare it outside this relay: the line asks
      // for that comparison and does not hand over a command ready to copy.
      return fmt::format(
          fmt::runtime(english ? "not verified: code {}; compare it with your partner over another "
                                 "channel (a call, in person) and only if it matches type /trust "
                                 "and the code"
                               : "не проверено: код {}; сверьте его с собеседником по другому "
                                 "каналу (звонок, лично) и только при совпадении введите /trust и "
                                 "код"),
          view.code);
    case PartnerState::pinned:
      return "pinned " + view.code;
    // partner_view gives this state only when a pin exists, so session.pinned can be read without
    // a test. The verified code goes in first, the new one second.
    case PartnerState::changed:
      return fmt::format(
          fmt::runtime(english ? "PARTNER KEY CHANGED: you verified code {}, the relay now shows "
                                 "code {}; nothing is sent or opened until you compare the new code "
                                 "with your partner over another channel and type /retrust and the "
                                 "code"
                               : "КЛЮЧ СОБЕСЕДНИКА ИЗМЕНИЛСЯ: вы проверили код {}, релей теперь "
                                 "показывает код {}; ничего не отправляется и не открывается, пока "
                                 "вы не сверите новый код с собеседником по другому каналу и не "
                                 "введёте /retrust и код"),
          session.pinned->code, view.code);
  }
  return {};
}

Result<std::string> peer_pin_trust(ChatSession& session, const SessionSnapshot& snapshot,
                                   std::string_view typed_code) {
  const auto view = partner_view(session, snapshot);
  // The state is judged before the typed code, so after a change even the correct new code is
  // refused here.
  switch (view.state) {
    case PartnerState::waiting:
      return std::unexpected(pins_detail::absent(session));
    case PartnerState::changed:
      return fail(fmt::runtime(pins_detail::kChangedRetrust.now()), session.pinned->code);
    case PartnerState::unverified:
    // Trusting an already pinned partner needs the code again and rewrites the pin, which picks up
    // the user id the partner has now.
    case PartnerState::pinned:
      break;
  }
  // The code is on the screen already: saying it again tells nothing new.
  if (!codec::equals_ignore_ascii_case(typed_code, view.code))
    return fail(fmt::runtime(pins_detail::kMismatch.now()), view.code);
  return pins_detail::pin(session, view);
}

Result<std::string> peer_pin_retrust(ChatSession& session, const SessionSnapshot& snapshot,
                                     std::string_view typed_code) {
  const auto view = partner_view(session, snapshot);
  // The second call works out the view again from the same unchanged inputs, so it cannot meet the
  // changed state and refuse for that reason.
  if (view.state != PartnerState::changed) return peer_pin_trust(session, snapshot, typed_code);
  // `view.code` belongs to the new key; the code verified earlier does not pass.
  if (!codec::equals_ignore_ascii_case(typed_code, view.code))
    return fail("{}", pins_detail::kRetrustMismatch.now());
  return pins_detail::pin(session, view);
}

// The gate before sealing or opening: three of the four states give an error, and the session is
// left as it was.
Result<VerifiedPeer> peer_pin_verify(const ChatSession& session, const SessionSnapshot& snapshot) {
  const auto view = partner_view(session, snapshot);
  switch (view.state) {
    case PartnerState::waiting:
      return std::unexpected(pins_detail::absent(session));
    case PartnerState::unverified:
      return std::unexpected(pins_detail::untrusted());
    case PartnerState::changed:
      return std::unexpected(pins_detail::changed(*session.pinned));
    case PartnerState::pinned:
      break;
  }
  return VerifiedPeer{view.partner->public_key, view.partner->fingerprint};
}

void peer_pins_file_remove() {
  const auto path = secure_fs::data_dir() / "peer_key_pins.json";
  // A file that is not there is skipped. The result of the removal is dropped, so a failure goes
  // unreported.
  if (platform::lstat_path(path)) (void)platform::remove_file(path);
}

}  // namespace zub::chat
