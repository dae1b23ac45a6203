/*
 * Seals a file key for one receiver and opens it again, builds the texts that grants and requests
 * sign, and reads share lifetimes. Both directions of the wrap run X25519, then HKDF, then
 * XChaCha20-Poly1305; the sender's one-time public key travels in the JSON so that the receiver
 * reaches the same shared secret. Signer and verifier must build their text with the same payload
 * function, since one differing byte makes the signatures fail.
 */
#include "commands/share/key_wrap.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/aead.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/x25519.hpp"
#include "json/writer.hpp"
#include "platform/random.hpp"
#include "profile/keys.hpp"

namespace zub::share {

namespace key_wrap_detail {

// Salt and info feed both wrapping and unwrapping: with either changed, keys wrapped earlier no
// longer open.
constexpr std::string_view kWrapSalt = "zub-share-key-wrap-v1";
constexpr std::string_view kWrapInfo = "file-key";
constexpr std::size_t kNonceSize = 24;

// The raw X25519 output is not uniformly random, so it is never used as the cipher key directly.
// The 32 bytes asked for are the key size of XChaCha20-Poly1305.
Result<SecretBytes> wrap_key_of(ByteView shared) {
  auto key = crypto::hkdf_sha256(shared, as_bytes(kWrapSalt), as_bytes(kWrapInfo), 32);
  if (!key) return fail("hkdf failed");
  return key;
}

Status draw(MutableByteView out) {
  if (auto drawn = platform::random_fill(out); !drawn)
    return fail_with(std::move(drawn).error(), "system CSPRNG unavailable");
  return {};
}

}  // namespace key_wrap_detail

// The text has two characters for each byte: n = 16 gives 32.
Result<std::string> random_hex(std::size_t n) {
  Bytes bytes(n);
  ZUB_TRY(key_wrap_detail::draw(bytes));
  return codec::hex_encode(bytes);
}

Result<std::string> share_wrap_file_key(ByteView file_key, std::string_view receiver_pub_b58) {
  using namespace key_wrap_detail;
  auto receiver = codec::base58_decode_exact(receiver_pub_b58, 32,
                                             {"bad receiver X25519 pubkey length", "bad receiver X25519 pubkey"});
  if (!receiver) return std::unexpected(std::move(receiver).error());

  // A new key pair is drawn for each wrap, and each secret is wiped once the next step has what it
  // needs from it.
  SecretBytes one_time(32);
  ZUB_TRY(draw(one_time.span()));
  auto pair = ZUB_TRY(crypto::x25519_keypair_from_secret(one_time));
  one_time.wipe();
  SecretBytes shared = ZUB_TRY(crypto::x25519(pair.secret_key, *receiver));
  pair.secret_key.wipe();
  SecretBytes wrap_key = ZUB_TRY(wrap_key_of(shared));
  shared.wipe();

  std::array<std::uint8_t, kNonceSize> nonce{};
  ZUB_TRY(draw(nonce));
  // No associated data is bound here, and the opening side must pass none either or the tag will
  // not match.
  auto sealed = crypto::xchacha20poly1305_seal(wrap_key, nonce, {}, file_key);
  if (!sealed) return fail("file_key wrap failed");

  nlohmann::json doc = nlohmann::json::object();
  json::json_value_field_str(doc, "alg", "xchacha20poly1305");
  json::json_value_field_str(doc, "encrypted_file_key_hex", codec::hex_encode(*sealed));
  json::json_value_field_str(doc, "kdf", "hkdf-sha256:zub-share-key-wrap-v1");
  json::json_value_field_str(doc, "nonce_hex", codec::hex_encode(nonce));
  json::json_value_field_str(doc, "sender_ephemeral_pubkey_b58",
                             codec::base58_encode(pair.public_key));
  // share_unwrap_file_key decides by this version, not by "alg" or "kdf", so a change of scheme
  // needs a new version.
  json::json_value_field_str(doc, "version", kWrappedKeyVersion);
  return json::write_generic(doc, json::Style::compact);
}

// Uses up receiver_secret: the caller's buffer is wiped once the key exchange has run, whether or
// not the rest succeeds. Errors found earlier, in the JSON, the version or the sender's key, leave
// it intact.
Result<SecretBytes> share_unwrap_file_key(std::string_view wrapped,
                                          MutableByteView receiver_secret) {
  using namespace key_wrap_detail;
  WrappedFileKey doc = ZUB_TRY(json::read<WrappedFileKey>(wrapped));
  if (doc.version != kWrappedKeyVersion) return fail("unsupported wrapped file key version");
  auto sender = codec::base58_decode_exact(doc.sender_ephemeral_pubkey_b58, 32,
                                           {"bad sender X25519 pubkey length", "bad sender X25519 pubkey"});
  if (!sender) return std::unexpected(std::move(sender).error());

  // The result is not unwrapped with ZUB_TRY here, because an early return would skip the wipe on
  // the next line.
  auto shared = crypto::x25519(receiver_secret, *sender);
  secure_wipe(receiver_secret);
  if (!shared) return std::unexpected(std::move(shared).error());
  SecretBytes wrap_key = ZUB_TRY(wrap_key_of(*shared));
  shared->wipe();

  Bytes nonce = ZUB_TRY(codec::hex_decode_exact(doc.nonce_hex, kNonceSize, {"bad wrapped file key nonce length"}));
  Bytes sealed = ZUB_TRY(codec::hex_decode(doc.encrypted_file_key_hex));
  auto plain = crypto::xchacha20poly1305_open(wrap_key, nonce, {}, sealed);
  // A wrong receiver key, a wrong nonce and altered bytes all end here and cannot be told apart.
  if (!plain) return fail("file_key unwrap failed");
  if (plain->size() != 32) return fail("bad unwrapped file key length");  // wiped on release
  return plain;
}

// Gives one form to lists that mean the same: {" Read", "decrypt", "READ", ""} becomes {"decrypt",
// "read"}.
std::vector<std::string> subspace_grant_caps(const std::vector<std::string>& caps) {
  std::vector<std::string> normal;
  for (const std::string& cap : caps) {
    std::string c = codec::to_ascii_lower(codec::trim(cap));
    if (!c.empty()) normal.push_back(std::move(c));
  }
  // unique drops only equal neighbours, so the sort has to come first.
  std::sort(normal.begin(), normal.end());
  normal.erase(std::unique(normal.begin(), normal.end()), normal.end());
  return normal;
}

// With share "s1", receiver "r1", capabilities {"read", "decrypt"} and expiry 1700 the text is
// "zub-subspace-grant-v1s1r1decrypt,read1700".
std::string subspace_grant_payload(std::string_view share_id, std::string_view receiver,
                                   const std::vector<std::string>& caps, std::uint64_t expires_at) {
  const std::vector<std::string> normal = subspace_grant_caps(caps);
  std::string out = "zub-subspace-grant-v1";
  out += codec::trim(share_id);
  out += codec::trim(receiver);
  for (std::size_t i = 0; i < normal.size(); ++i) {
    if (i > 0) out += ',';
    out += normal[i];
  }
  out += std::to_string(expires_at);
  return out;
}

std::string subspace_request_payload(std::string_view share_id, std::string_view token,
                                     std::string_view receiver, std::string_view receiver_pub_b58,
                                     std::uint64_t expires_at) {
  // This opening differs from the grant's, so a signature over a request does not verify as one
  // over a grant.
  std::string out = "zub-subspace-request-v1";
  out += codec::trim(share_id);
  out += codec::trim(token);
  out += codec::trim(receiver);
  out += codec::trim(receiver_pub_b58);
  out += std::to_string(expires_at);
  return out;
}

Result<ShareProfileSignature> share_profile_signer(const profile::MainProfile& profile,
                                                   std::string_view payload) {
  auto signed_ = ZUB_TRY(profile::profile_signer_check(profile, as_bytes(payload)));
  ShareProfileSignature out;
  out.signer_pubkey_b58 = codec::base58_encode(signed_.ed25519_public_key);
  out.signature_b58 = codec::base58_encode(signed_.ed25519_signature);
  out.dilithium_pubkey_hex = std::move(signed_.mldsa_public_key_hex);
  out.dilithium_signature_hex = std::move(signed_.mldsa_signature_hex);
  return out;
}

// Gives seconds, held between one hour and seven days: "2d" is 172800, "30d" is cut to 604800, and
// a bare "10" counts as seconds and is raised to 3600. Only text that does not parse is an error.
Result<std::uint64_t> parse_share_ttl(std::string_view text) {
  std::string t = codec::to_ascii_lower(codec::trim(text));
  std::uint64_t unit = 1;
  if (!t.empty() && t.back() == 'h') {
    unit = 3600;
    t.pop_back();
  } else if (!t.empty() && t.back() == 'd') {
    unit = 86400;
    t.pop_back();
  }
  std::string_view digits = t;
  // Also reached by a lone "h" or "d", whose unit letter was removed above.
  if (digits.empty()) return fail("cannot parse integer from empty string");
  if (digits.front() == '-') return fail("a lifetime is never negative");
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty()) return fail("invalid digit found in string");
  }
  std::uint64_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests number * 10 + d against the maximum without computing it, since the unsigned product
    // would wrap around silently.
    if (number > (kU64Max - d) / 10) return fail("number too large to fit in target type");
    number = number * 10 + d;
  }
  // A product too large for 64 bits becomes the maximum, which the clamp then cuts to seven days;
  // a wrapped product could come out as a short lifetime.
  std::uint64_t seconds = number > kU64Max / unit ? kU64Max : number * unit;
  return std::clamp<std::uint64_t>(seconds, 3600, 604800);
}

}  // namespace zub::share
