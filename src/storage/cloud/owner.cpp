/*
 * Decides who owns a cloud upload and signs storage requests in that owner's name.
 * resolve_storage_owner takes the owner from the given text, else from the wallet, else from the
 * environment, else the anonymous name, and pairs it with a signer when a wallet was unlocked. The
 * two request signers each read the clock, build their text and leave the signature and headers to
 * sign_into. Nothing is shared between calls except the wallet file and the environment they read.
 */
#include "storage/cloud/owner.hpp"

#include <fmt/format.h>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/blake3.hpp"
#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "wallet/zub_wallet_file.hpp"

namespace zub::storage {

namespace owner_detail {

// The signature is made before the first header is appended, so a mismatch or a failed signing
// leaves the list as it was. The timestamp must be the one already written into text.
Status sign_into(HeaderList& headers, std::string_view owner, const std::string& text, std::uint64_t timestamp,
                 const std::optional<wallet::ZubSigner>& signer) {
  if (!signer) return {};
  // Exact comparison: an owner with stray spaces would not match, so callers pass it trimmed.
  if (signer->zub_address != owner) return fail("storage signer wallet does not match owner address");
  const wallet::ZubSignature sig = ZUB_TRY(wallet::zub_signer_sign(*signer, as_bytes(text)));
  headers.emplace_back("x-owner-pubkey", signer->ed25519_pubkey_b58);
  headers.emplace_back("x-owner-signature", codec::base58_encode(sig.ed25519_signature));
  headers.emplace_back("x-owner-dilithium-signature-hex", sig.dilithium_sig_hex);
  headers.emplace_back("x-owner-dilithium-pubkey-hex", signer->dilithium_pubkey_hex);
  headers.emplace_back("x-owner-sig-alg-id", "ed25519+mldsa65");
  headers.emplace_back("x-owner-sig-alg-version", "1");
  headers.emplace_back("x-owner-timestamp", std::to_string(timestamp));
  return {};
}

}  // namespace owner_detail

// An empty result is a success that means "send unsigned": there is no wallet file, or the named
// owner is not a zub1 address. A failed prompt, a failed unlock or another wallet's address is an
// error.
Result<std::optional<wallet::ZubSigner>> unlock_storage_signer(const std::optional<std::string>& expected_owner,
                                                               const SecretPrompt& prompt) {
  using None = std::optional<wallet::ZubSigner>;
  if (!wallet::zub_wallet_exists()) return None{};
  std::string_view expected;
  if (expected_owner) {
    expected = codec::trim(*expected_owner);
    // Decided before the prompt, so an owner such as "alice" costs no password entry, while
    // "zub1abc" goes on to it.
    if (!(expected.size() > 3 && expected.starts_with("zub1"))) return None{};
  }
  SecretBytes typed = ZUB_TRY(prompt(kWalletPasswordPrompt));
  SecretBytes password(as_bytes(codec::trim(typed.text())));
  // The untrimmed text goes as soon as the trimmed copy exists, and the copy goes right after the
  // unlock.
  typed.wipe();
  wallet::ZubSigner signer = ZUB_TRY(wallet::zub_wallet_unlock_signer(password));
  password.wipe();
  // With no owner named, expected is empty and whichever wallet opens is accepted.
  if (!expected.empty() && signer.zub_address != expected)
    return fail("storage signer wallet does not match owner address");
  return None(std::move(signer));
}

Result<StorageOwner> resolve_storage_owner(const std::optional<std::string>& owner_text, const SecretPrompt& prompt) {
  // The owner travels in a request header and in the signed text: a control character would end
  // the header or change what is signed, so it is refused, naming where it came from.
  const auto refuse_control = [](std::string_view name, std::string_view given) -> Status {
    // Tab and newline are looked for separately, so they are refused whatever the filter does with
    // them. The text arrives untrimmed: "alice\n" is refused, not shortened to "alice".
    if (codec::filter_control_chars(given) == given && given.find_first_of("\t\n") == std::string_view::npos)
      return {};
    return fail("{} {}: is refused: an owner holds no control character", name, codec::quoted(given));
  };
  if (owner_text && !codec::is_blank(*owner_text)) {
    ZUB_TRY(refuse_control("--owner", *owner_text));
    StorageOwner result{std::string(codec::trim(*owner_text)), std::nullopt};
    // A zub1 owner that is not the wallet's fails here instead of going on unsigned.
    result.signer = ZUB_TRY(unlock_storage_signer(owner_text, prompt));
    return result;
  }
  // An unlock error ends the call; ZUB_STORAGE_OWNER is consulted only when no wallet file exists.
  auto signer = ZUB_TRY(unlock_storage_signer(std::nullopt, prompt));
  if (signer) {
    std::string owner = signer->zub_address;
    return StorageOwner{std::move(owner), std::move(signer)};
  }
  if (auto env = platform::env_text("ZUB_STORAGE_OWNER"); env && !codec::is_blank(*env)) {
    ZUB_TRY(refuse_control("ZUB_STORAGE_OWNER", *env));
    return StorageOwner{std::string(codec::trim(*env)), std::nullopt};
  }
  return StorageOwner{std::string(kAnonymousOwner), std::nullopt};
}

// The random bytes give the same object a different id on each upload; the 32-byte digest becomes
// 64 hex digits.
std::string cloud_upload_id(ByteView object, ByteView random16) {
  crypto::Blake3 h = crypto::Blake3::hasher();
  h.update(as_bytes("zub-cloud-upload-v1\n"));
  h.update(object);
  h.update(random16);
  std::array<std::uint8_t, 32> digest{};
  h.finalize(digest);
  return codec::hex_encode(digest);
}

// Prefix, field order and separators are all signed, so changing one changes what the signature
// covers.
std::string storage_upload_signing_text(std::string_view owner, std::string_view object_name,
                                        std::string_view content_hash, std::uint64_t size, std::uint32_t days,
                                        std::uint64_t timestamp) {
  return fmt::format("zub-storage-upload-v1:{}:{}:{}:{}:{}:{}", owner, object_name, content_hash, size, days,
                     timestamp);
}

std::string storage_download_signing_text(std::string_view owner, std::string_view file_id,
                                          std::uint64_t timestamp) {
  return fmt::format("zub-storage-download-v1:{}:{}:{}", owner, file_id, timestamp);
}

Status sign_storage_upload_request(HeaderList& headers, std::string_view owner, std::string_view object_name,
                                   std::string_view content_hash, std::uint64_t size, std::uint32_t days,
                                   const std::optional<wallet::ZubSigner>& signer) {
  const std::uint64_t ts = platform::unix_now_secs();
  return owner_detail::sign_into(headers, owner,
                                 storage_upload_signing_text(owner, object_name, content_hash, size, days, ts), ts,
                                 signer);
}

Status sign_storage_download_request(HeaderList& headers, std::string_view owner, std::string_view file_id,
                                     const std::optional<wallet::ZubSigner>& signer) {
  // One clock reading for the signed text and the header, so they always agree.
  const std::uint64_t ts = platform::unix_now_secs();
  return owner_detail::sign_into(headers, owner, storage_download_signing_text(owner, file_id, ts), ts, signer);
}

}  // namespace zub::storage
