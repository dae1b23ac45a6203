#pragma once
// Small user files sealed under a purpose key of the main profile: a four-member JSON document
// { version 1, alg, nonce_b64, ciphertext_b64 } with a fresh 24-byte nonce and the
// XChaCha20-Poly1305 ciphertext (tag appended, no associated data), both in unpadded base64url.
// The key is never stored, so the file opens only under the profile and purpose that sealed it.
//
// Each record type has its own document name (in the reader's type errors), scheme text and error
// texts; they share this one procedure.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/record.hpp"
#include "secure_mem/locked_secret.hpp"

namespace zub::profile {

enum class EnvelopeKind { notes, burner_profile, cloud_settings, share_state, share_request };

struct EnvelopeTexts {
  std::string_view record;  // "EncryptedNotesFile", ...
  std::string_view alg;
  bool check_alg;  // the share state readers look at the version only
  std::string_view scheme_mismatch;
  std::string_view nonce_decoding;  // one "{}": the decoder's description
  std::string_view nonce_length;
  std::string_view ciphertext_decoding;  // one "{}"
  std::string_view decryption;
  std::string_view encryption;  // may hold one "{}": the cipher's message
};
const EnvelopeTexts& envelope_texts(EnvelopeKind kind);

inline constexpr std::string_view kBurnerAlg = "xchacha20poly1305+mainprofile-hkdf-v1";

// The document as stored.
template <EnvelopeKind K>
struct EnvelopeDoc {
  std::uint8_t version = 1;
  std::string alg;
  std::string nonce_b64;
  std::string ciphertext_b64;
};
using EncryptedNotesFile = EnvelopeDoc<EnvelopeKind::notes>;
using EncryptedProfileFile = EnvelopeDoc<EnvelopeKind::burner_profile>;
using EncryptedCloudSettingsFile = EnvelopeDoc<EnvelopeKind::cloud_settings>;
using EncryptedShareState = EnvelopeDoc<EnvelopeKind::share_state>;
using EncryptedShareRequestState = EnvelopeDoc<EnvelopeKind::share_request>;

// Seals `plaintext` and gives the pretty JSON document.
template <EnvelopeKind K>
Result<std::string> envelope_seal(secure_mem::Key32View key, ByteView plaintext);
// Checks and opens a parsed document. Errors: the kind's texts.
template <EnvelopeKind K>
Result<SecretBytes> envelope_open(const EnvelopeDoc<K>& doc, secure_mem::Key32View key);
// Parses a document (the JSON reader's messages, naming the kind's record).
template <EnvelopeKind K>
Result<EnvelopeDoc<K>> envelope_parse(std::string_view text);
// envelope_seal, then the owner-only atomic writer.
template <EnvelopeKind K>
Status envelope_write(const std::filesystem::path& path, secure_mem::Key32View key,
                      ByteView plaintext);

}  // namespace zub::profile

template <zub::profile::EnvelopeKind K>
struct zub::json::Record<zub::profile::EnvelopeDoc<K>> {
  using D = zub::profile::EnvelopeDoc<K>;
  static constexpr std::string_view name = [] {
    switch (K) {
      case zub::profile::EnvelopeKind::notes: return std::string_view("EncryptedNotesFile");
      case zub::profile::EnvelopeKind::burner_profile: return std::string_view("EncryptedProfileFile");
      case zub::profile::EnvelopeKind::cloud_settings:
        return std::string_view("EncryptedCloudSettingsFile");
      default: return std::string_view("EncryptedShareState");
    }
  }();
  static constexpr auto members = std::make_tuple(
      field("version", &D::version), field("alg", &D::alg), field("nonce_b64", &D::nonce_b64),
      field("ciphertext_b64", &D::ciphertext_b64));
};
