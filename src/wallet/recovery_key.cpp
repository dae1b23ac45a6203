/*
 * Turns a 32-byte secret into key text and back. Encoding puts a version byte before the secret
 * and hands both to the bech32m encoder; decoding normalises the text, checks prefix and checksum,
 * regroups the 5-bit words into bytes and checks size and version. The parse functions run that
 * whole decoding but return the normalised text, not the secret.
 */
#include "wallet/recovery_key.hpp"

#include <array>
#include <string>

#include "codec/bech32.hpp"
#include "codec/text.hpp"
#include "platform/random.hpp"

namespace zub::wallet {
namespace {

constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kSecretSize = 32;
// Recovery key texts may be longer than addresses; the bech32 limit for them is 1023.
constexpr std::size_t kMaxKeyText = 1023;

Error seed_error() { return Error(std::string(kSeedError.now())); }

// 5-bit groups packed into bytes; incomplete trailing bits are dropped.
SecretBytes words_to_bytes(ByteView words) {
  // A key's 53 words hold 265 bits, so 265 / 8 gives 33 bytes and the one spare bit is dropped.
  SecretBytes out(words.size() * 5 / 8);
  std::uint32_t acc = 0;
  unsigned bits = 0;
  std::size_t o = 0;
  for (std::uint8_t w : words) {
    // At most 7 bits wait from earlier words and 5 are added, so 12 bits are enough; the cast
    // below discards bits already written out.
    acc = ((acc << 5) | w) & 0xFFF;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out[o++] = static_cast<std::uint8_t>(acc >> bits);
    }
  }
  acc = 0;
  return out;
}

}  // namespace

std::string_view recovery_key_hrp(RecoveryKeyKind kind) {
  return kind == RecoveryKeyKind::wallet ? "zubwlt" : "zubprf";
}

Result<SecretBytes> recovery_key_encode(RecoveryKeyKind kind, ByteView secret) {
  if (secret.size() != kSecretSize) return fail(seed_error());
  SecretBytes payload(1 + kSecretSize);
  payload[0] = kVersion;
  for (std::size_t i = 0; i < kSecretSize; ++i) payload[1 + i] = secret[i];
  // The text is 6 prefix characters, a separator, 53 characters for 264 bits and 6 of checksum: 66
  // in all.
  auto text = codec::bech32_encode_secret(recovery_key_hrp(kind), payload, codec::Bech32Variant::bech32m,
                                          kMaxKeyText);
  if (!text) return fail(seed_error());
  return text;
}

Result<SecretBytes> recovery_key_generate(RecoveryKeyKind kind) {
  SecretBytes secret(kSecretSize);
  auto drawn = platform::random_fill(secret.span());
  if (!drawn) return fail_with(std::move(drawn).error(), "system CSPRNG unavailable");
  return recovery_key_encode(kind, secret);
}

Result<SecretBytes> zub_wallet_generate_recovery_key() {
  return recovery_key_generate(RecoveryKeyKind::wallet);
}

SecretBytes normalize_key_input(std::string_view text) {
  // Characters are either dropped or copied at their own length, so the input size is always
  // enough.
  SecretBytes buffer(text.size());
  std::size_t n = 0;
  for (auto it = codec::Utf8Chars(text).begin(), end = codec::Utf8Chars(text).end(); it != end;
       ++it) {
    const codec::Utf8Char c = *it;
    if (c.valid && codec::is_unicode_white_space(c.code_point)) continue;
    // Bytes that are not valid UTF-8 are kept too, so damage stays in the text instead of
    // vanishing from it.
    for (std::size_t i = 0; i < c.length; ++i)
      buffer[n++] = static_cast<std::uint8_t>(codec::to_ascii_lower(text[it.offset() + i]));
  }
  return SecretBytes(ByteView(buffer.data(), n));
}

Result<DecodedRecoveryKey> recovery_key_decode(std::string_view text, RecoveryKeyKind kind) {
  const SecretBytes normalized = normalize_key_input(text);
  const std::string_view key = normalized.text();
  const std::string_view hrp = recovery_key_hrp(kind);
  if (key.size() < hrp.size() || key.substr(0, hrp.size()) != hrp) return fail(seed_error());
  auto decoded = codec::bech32_decode(key, kMaxKeyText);
  // The prefix test above would also pass a longer human-readable part that merely begins with the
  // expected one; this compares it whole.
  if (!decoded || decoded->hrp != hrp) return fail(seed_error());
  SecretBytes payload = words_to_bytes(decoded->data);
  // The size is tested first, so the version byte is read only from a payload that has one.
  if (payload.size() != 1 + kSecretSize || payload[0] != kVersion) return fail(seed_error());
  return DecodedRecoveryKey{kind, kVersion, SecretBytes(ByteView(payload.data() + 1, kSecretSize))};
}

namespace {
Result<SecretBytes> parse_kind(std::string_view text, RecoveryKeyKind kind) {
  SecretBytes normalized = normalize_key_input(text);
  auto decoded = recovery_key_decode(normalized.text(), kind);
  // The decoder's failure is already the seed error: said once.
  if (!decoded) return std::unexpected(std::move(decoded).error());
  return normalized;
}
}  // namespace

Result<SecretBytes> wallet_recovery_key_parse(std::string_view text) {
  return parse_kind(text, RecoveryKeyKind::wallet);
}
Result<SecretBytes> profile_recovery_key_parse(std::string_view text) {
  return parse_kind(text, RecoveryKeyKind::profile);
}

Status refuse_recovery_key_as_phrase(std::string_view text) {
  const SecretBytes normalized = normalize_key_input(text);
  const std::string_view t = normalized.text();
  // Only the prefix is tested, so a mistyped or incomplete key is refused as well; passing says
  // nothing about the phrase itself.
  if (t.size() >= 6 && (t.substr(0, 6) == "zubprf" || t.substr(0, 6) == "zubwlt"))
    return fail(seed_error());
  return {};
}

}  // namespace zub::wallet
