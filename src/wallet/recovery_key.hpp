#pragma once
// Recovery keys: the text form of a 32-byte secret that the user writes down and pastes back.
// A key is the bech32m text of a version byte 1 followed by the secret, under the human-readable
// part "zubwlt" (the ZUB Wallet's entropy) or "zubprf" (a main profile's secret). Decoders also
// accept a bech32 checksum. This is the one place both the wallet and the profile code turn keys
// into secrets and back.
//
// The key texts are secrets themselves, so they travel in wiping buffers (SecretBytes; .text()
// gives the characters).

#include <cstdint>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "wallet/texts.hpp"

namespace zub::wallet {

enum class RecoveryKeyKind { wallet, profile };

// "zubwlt" or "zubprf".
std::string_view recovery_key_hrp(RecoveryKeyKind kind);

// The one error every decoding failure reports (it exists only in this form).
inline constexpr Text kSeedError{"✗ seed error", "✗ ошибка seed"};

inline constexpr std::size_t kRecoveryKeyLength = 66;

struct DecodedRecoveryKey {
  RecoveryKeyKind kind;
  std::uint8_t version;
  SecretBytes secret;  // 32 bytes
};

// The lowercase bech32m text (66 characters) of a 32-byte secret.
Result<SecretBytes> recovery_key_encode(RecoveryKeyKind kind, ByteView secret);
// A fresh secret from the system's random source, encoded. A failing source is an error (a key
// is never made from anything but random bytes).
Result<SecretBytes> recovery_key_generate(RecoveryKeyKind kind);
Result<SecretBytes> zub_wallet_generate_recovery_key();

// Pasted keys are accepted with white space anywhere (spaces, line breaks) and in either case:
// every Unicode white-space character is removed and ASCII letters are lower-cased.
SecretBytes normalize_key_input(std::string_view text);

// The secret of a key of `kind`; "✗ ошибка seed" for anything else (another kind, a bad
// character or checksum, a payload other than version 1 and 32 bytes).
Result<DecodedRecoveryKey> recovery_key_decode(std::string_view text, RecoveryKeyKind kind);

// The normalised key text after checking that it decodes ("✗ ошибка seed" over the decoding
// error otherwise). The decoded secret is wiped; callers decode again when they need it.
Result<SecretBytes> wallet_recovery_key_parse(std::string_view text);
Result<SecretBytes> profile_recovery_key_parse(std::string_view text);

// Refuses ("✗ ошибка seed") a recovery key given where a BIP-39 phrase is expected.
Status refuse_recovery_key_as_phrase(std::string_view text);

}  // namespace zub::wallet
