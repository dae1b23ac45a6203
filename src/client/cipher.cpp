/*
 * Turns the base64 keys of a session into one shared key, seals and opens chat texts with it,
 * drops repeated messages and sends new ones. Sending runs as a chain of pin check, key, seal,
 * note and post, and the first failure ends it. Opening reports no reason for a failure, so one
 * unreadable message can be shown as a placeholder beside the others.
 */
#include "client/cipher.hpp"

#include <set>

#include "client/pins.hpp"
#include "client/shown.hpp"
#include "codec/base64.hpp"
#include "codec/text.hpp"
#include "crypto/aead.hpp"
#include "crypto/blake2b.hpp"
#include "crypto/x25519.hpp"
#include "platform/random.hpp"

namespace zub::chat {

Result<secure_mem::LockedSecret32> session_key_b64(std::string_view text) {
  auto decoded = ZUB_TRY(codec::base64_decode_secret(text));
  // Must come before the view below, which takes 32 bytes from the buffer whatever its real
  // length.
  if (decoded.size() != 32) return fail("expected 32-byte key");
  return secure_mem::locked_secret32_new(secure_mem::Key32View(decoded.data(), 32));
}

// Both sides reach the same key, because X25519 of one's own secret and the other's public key
// gives the same value either way round.
Result<secure_mem::LockedSecret32> session_shared_key(std::string_view own_secret_b64,
                                                      std::string_view partner_public_b64) {
  auto secret = ZUB_TRY(session_key_b64(own_secret_b64));
  auto pub = ZUB_TRY(session_key_b64(partner_public_b64));
  SecretBytes shared = ZUB_TRY(crypto::x25519(secret.view(), pub.view()));
  // The hash is written straight into the locked buffer, with no plain copy of the final key in
  // between.
  auto key = secure_mem::locked_secret32_zeroed();
  ZUB_TRY(crypto::blake2b(shared.view(), ByteView{}, MutableByteView(key.bytes())));
  return key;
}

Result<SealedText> chat_encrypt(secure_mem::Key32View key, std::string_view text) {
  std::array<std::uint8_t, 24> nonce{};
  // A failed fill returns here, so the zeroed nonce never reaches the cipher. A nonce repeated
  // under the same key would break the encryption.
  ZUB_TRY(platform::random_fill(nonce));
  auto sealed = ZUB_TRY(crypto::xchacha20poly1305_seal(key, nonce, {}, as_bytes(text)));
  return SealedText{codec::base64_encode(sealed), codec::base64_encode(nonce)};
}

std::optional<std::string> chat_open(secure_mem::Key32View key, std::string_view ciphertext,
                                     std::string_view nonce) {
  auto sealed = codec::base64_decode(ciphertext);
  if (!sealed) return std::nullopt;
  auto nonce_bytes = codec::base64_decode_exact(nonce, 24, {"bad nonce length"});
  if (!nonce_bytes) return std::nullopt;
  // An empty text seals to the tag alone, so a length equal to the tag size is still accepted.
  if (sealed->size() < crypto::kAeadTagSize) return std::nullopt;
  auto plain = crypto::xchacha20poly1305_open(key, *nonce_bytes, {}, *sealed);
  if (!plain || !codec::is_valid_utf8(plain->text())) return std::nullopt;
  return std::string(plain->text());
}

std::string chat_decrypt(secure_mem::Key32View key, std::string_view ciphertext,
                         std::string_view nonce) {
  return chat_open(key, ciphertext, nonce).value_or(std::string(kEncryptedPlaceholder));
}

// The prefixes keep the two kinds of key apart, so an id cannot equal a fallback key. Trimming
// serves the blank test alone; the id goes in as received.
std::string chat_dedupe_key(const ChatMessage& m) {
  if (!codec::trim(m.id).empty()) return "id:" + m.id;
  return fmt::format("fallback:{}:{}:{}:{}", m.sender_id, m.ts, m.nonce, m.ciphertext);
}

std::vector<ChatMessage> chat_dedupe(const std::vector<ChatMessage>& messages) {
  std::vector<ChatMessage> out;
  std::set<std::string> seen;
  for (const auto& m : messages)
    if (seen.insert(chat_dedupe_key(m)).second) out.push_back(m);
  return out;
}

Status chat_send_message(const NodeRelay& relay, std::string_view token, ChatSession& session,
                         const SessionSnapshot& snapshot, std::string_view text) {
  auto peer = ZUB_TRY(peer_pin_verify(session, snapshot));
  auto key = ZUB_TRY(session_shared_key(session.identity.identity_private_key.text(), peer.public_key));
  auto sealed = ZUB_TRY(chat_encrypt(key.view(), text));
  // Comes before the next statement moves the ciphertext away, and before the post, so the text
  // stays noted even when sending fails.
  note_sent(session, sealed.ciphertext);
  SessionMessageRequest body{std::move(sealed.ciphertext), std::move(sealed.nonce),
                             "xchacha20poly1305", 1};
  auto reply = ZUB_TRY(session_api_send(relay, token, body));
  // The relay answered but refused; a request that failed outright has already returned above.
  if (!reply.ok) return fail("{}", relay_refusal(reply.error, "send failed"));
  return {};
}

}  // namespace zub::chat
