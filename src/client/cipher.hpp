#pragma once
// The chat's message cipher. Both participants derive one 32-byte session key from their
// temporary X25519 identities (BLAKE2b-256 of the shared secret); each chat text is sealed with
// XChaCha20-Poly1305 under a fresh 24-byte nonce and travels as two standard base64 texts. Keys
// are derived when needed and never stored.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/relay.hpp"
#include "client/session.hpp"
#include "core/error.hpp"
#include "secure_mem/locked_secret.hpp"

namespace zub::chat {

inline constexpr std::string_view kEncryptedPlaceholder = "[encrypted]";

// A 32-byte key from canonical standard base64; "expected 32-byte key" for any other length.
Result<secure_mem::LockedSecret32> session_key_b64(std::string_view text);
// BLAKE2b-256(X25519(own secret, partner public)).
Result<secure_mem::LockedSecret32> session_shared_key(std::string_view own_secret_b64,
                                                      std::string_view partner_public_b64);

struct SealedText {
  std::string ciphertext;  // base64 of the sealed bytes (tag appended)
  std::string nonce;       // base64 of 24 bytes
};
Result<SealedText> chat_encrypt(secure_mem::Key32View key, std::string_view text);
// The opened text; none for any failure (bad base64, nonce length, tag, UTF-8).
std::optional<std::string> chat_open(secure_mem::Key32View key, std::string_view ciphertext,
                                     std::string_view nonce);
// The opened text, or "[encrypted]" for any failure.
std::string chat_decrypt(secure_mem::Key32View key, std::string_view ciphertext,
                         std::string_view nonce);

// "id:{id}" when the id is not blank, else "fallback:{sender}:{ts}:{nonce}:{ciphertext}".
std::string chat_dedupe_key(const ChatMessage& message);
// The first message of every key, in input order.
std::vector<ChatMessage> chat_dedupe(const std::vector<ChatMessage>& messages);

// Checks the partner's pin, seals `text` under the session key, notes the ciphertext as ours and
// posts it. A refused message: "relay: " and the relay's error text, or "send failed".
Status chat_send_message(const NodeRelay& relay, std::string_view token, ChatSession& session,
                         const SessionSnapshot& snapshot, std::string_view text);

}  // namespace zub::chat
