/*
 * Sends and receives one file over the chat. The sending path checks the file, seals it under a
 * key bound to a new transfer id, uploads the bundle and then posts a manifest line; the upload
 * must come first because the manifest carries the file id and address the storage returns. On the
 * receiving side a message text is parsed into a manifest, from which the fetch resolves the
 * address, downloads the bundle and verifies it before handing out the plaintext. Both sides must
 * derive the key from the same session key and transfer id.
 */
#include "client/transfer.hpp"

#include <chrono>
#include <cstring>

#include "client/cipher.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "core/time_format.hpp"
#include "crypto/aead.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/sha2.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/output_filename.hpp"
#include "secure_http/body.hpp"
#include "secure_http/multipart.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/refusal.hpp"
#include "secure_http/status.hpp"
#include "secure_http/url.hpp"

namespace zub::chat {
namespace transfer_detail {

// These 8 bytes and the 24-byte nonce form the 32-byte header that transfer_file_encrypt writes
// and transfer_file_decrypt skips. Both sides need the same value.
constexpr std::uint8_t kMagic[8] = {'Z', 'U', 'B', 'T', 'F', 'R', '1', 0};
// The salt enters every key derivation here, so a client with another salt cannot open the bundles
// of this one.
constexpr std::string_view kSalt = "zub-transfer-file-v1";
constexpr auto kStorageTimeout = std::chrono::seconds(60);

std::string sha256_hex(ByteView data) { return codec::hex_encode(crypto::sha256(data)); }

std::string origin_of(const secure_http::Url& url) {
  std::string origin = url.scheme + "://" + url.host;
  if (auto port = url.port_or_default()) origin += ":" + std::to_string(*port);
  return origin;
}

}  // namespace transfer_detail

Result<std::string> chat_new_id(const ChatSession& session, std::string_view partner_fingerprint) {
  std::array<std::uint8_t, 16> random{};
  ZUB_TRY(platform::random_fill(random));
  const auto now = platform::wall_clock_now();
  std::int64_t nanos = 0;
  // Outside this range the multiplication below would overflow a signed 64-bit value, so the time
  // part stays 0 and the random bytes alone tell ids apart.
  if (now.secs <= INT64_MAX / 1'000'000'000 && now.secs >= INT64_MIN / 1'000'000'000)
    nanos = now.secs * 1'000'000'000 + static_cast<std::int64_t>(now.nanos);
  std::string s = fmt::format("{}|{}|{}|{}", session.identity.identity_public_key,
                              partner_fingerprint, nanos, codec::hex_encode(random));
  return transfer_detail::sha256_hex(as_bytes(s));
}

// The unit is chosen before rounding: 1536 gives "1.5 KB", and 1048575, one byte below the next
// unit, still prints as "1024.0 KB".
std::string size_text(std::uint64_t n) {
  if (n < 1024) return fmt::format("{} B", n);
  if (n < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(n) / 1024.0);
  return fmt::format("{:.2f} MB", static_cast<double>(n) / 1024.0 / 1024.0);
}

// `info` is the transfer id in both callers, so each file gets its own key from one session key.
// The key is written straight into locked memory and not through an ordinary buffer.
Result<secure_mem::LockedSecret32> transfer_key_derive(secure_mem::Key32View session_key,
                                                       std::string_view info) {
  auto key = secure_mem::locked_secret32_zeroed();
  auto derived = crypto::hkdf_sha256_into(session_key, as_bytes(transfer_detail::kSalt),
                                          as_bytes(info), key.bytes());
  if (!derived) return fail("transfer key derivation failed");
  return key;
}

Result<Bytes> transfer_file_encrypt(secure_mem::Key32View session_key, std::string_view info,
                                    ByteView plaintext) {
  auto key = ZUB_TRY(transfer_key_derive(session_key, info));
  std::array<std::uint8_t, 24> nonce{};
  ZUB_TRY(platform::random_fill(nonce));
  auto sealed = crypto::xchacha20poly1305_seal(key.view(), nonce, {}, plaintext);
  if (!sealed) {
    secure_wipe(nonce);
    return fail("transfer file encryption failed");
  }
  Bytes bundle;
  // 32 is 8 bytes of magic plus 24 of nonce. The seal adds a 16-byte tag, so a 1024-byte file
  // becomes a bundle of 1024 + 16 + 32 = 1072 bytes.
  bundle.reserve(sealed->size() + 32);
  bundle.insert(bundle.end(), std::begin(transfer_detail::kMagic), std::end(transfer_detail::kMagic));
  bundle.insert(bundle.end(), nonce.begin(), nonce.end());
  bundle.insert(bundle.end(), sealed->begin(), sealed->end());
  secure_wipe(nonce);
  return bundle;
}

Result<SecretBytes> transfer_file_decrypt(secure_mem::Key32View session_key, std::string_view info,
                                          ByteView bundle) {
  // This must precede the memcmp and the subspans below, which read the first 32 bytes
  // unconditionally. A bundle of exactly 32 bytes has a header and nothing sealed, so it is
  // refused too.
  if (bundle.size() <= 32) return fail("transfer bundle is too small");
  if (std::memcmp(bundle.data(), transfer_detail::kMagic, 8) != 0)
    return fail("invalid transfer bundle magic");
  auto key = ZUB_TRY(transfer_key_derive(session_key, info));
  // Bytes 8 to 31 are the nonce and the rest is ciphertext with its tag. A wrong session key, a
  // different transfer id or altered bytes all end in the same failure, as the tag does not match.
  auto plain = crypto::xchacha20poly1305_open(key.view(), bundle.subspan(8, 24), {}, bundle.subspan(32));
  if (!plain) return fail("transfer file decryption failed");
  return std::move(*plain);
}

std::string serialize_transfer_manifest(const TransferFileManifest& manifest) {
  return json::write_compact(manifest);
}

// Ordinary chat text lacks the prefix and leaves at once. A line with the prefix but broken JSON
// or unfit values also gives nullopt, so the caller can treat it as plain text.
std::optional<TransferFileManifest> transfer_line_test(std::string_view text) {
  if (!text.starts_with(kTransferLinePrefix)) return std::nullopt;
  auto manifest = json::read<TransferFileManifest>(text.substr(kTransferLinePrefix.size()));
  if (!manifest) return std::nullopt;
  if (manifest->type != kTransferType) return std::nullopt;
  // Trimming serves only this test; the ids are returned as received. That matters for
  // transfer_id, since the receiver derives the key from its exact bytes.
  if (codec::trim(manifest->transfer_id).empty() || codec::trim(manifest->bundle_file_id).empty())
    return std::nullopt;
  // Both limits are inclusive and match those the sender applies. The size is still only the
  // partner's claim here; transfer_file_fetch compares it with the opened file.
  if (manifest->plain_size < kTransferMinFile || manifest->plain_size > kTransferMaxFile)
    return std::nullopt;
  return std::move(*manifest);
}

Result<PublicStorageUploadResponse> public_storage_upload(const secure_http::Client& client,
                                                          std::string_view storage_base,
                                                          std::string_view hx_key,
                                                          std::string_view transfer_id,
                                                          ByteView bundle) {
  secure_http::MultipartForm form{std::string(kTransferBoundary)};
  form.field("folder", "transfers").field("owner_wallet", hx_key);
  form.file("file", fmt::format("zub-transfer-{}.xenc", transfer_id), "application/octet-stream",
            bundle);
  // The base and path are joined as plain text, so the base is expected without a trailing slash.
  auto request = ZUB_TRY(secure_http::policy_request(
      client, "POST", std::string(storage_base) + "/public-storage/upload"));
  auto response = std::move(request).multipart(form).send();
  if (!response) return fail_with(std::move(response).error(), "ZUB public storage upload failed");
  if (!response->is_success()) {
    // The error body only enriches the message: if it cannot be read, the status is reported with
    // an empty detail.
    auto body = secure_http::read_text_body(*response, kTransferUploadReplyLimit);
    return fail("public storage upload failed: {} {}", secure_http::status_text(response->status()),
                codec::peer_line(body ? *body : std::string()));
  }
  auto reply = ZUB_TRY(secure_http::read_json_reply<PublicStorageUploadResponse>(
      *response, kTransferUploadReplyLimit, "public storage upload"));
  // The size and digest the storage reports must match the local bundle, so a cut or altered
  // upload fails before a manifest is posted. The digest is compared as text, letter case
  // included.
  if (reply.file.size_bytes != bundle.size()) return fail("uploaded bundle size mismatch");
  if (reply.file.sha256 != transfer_detail::sha256_hex(bundle))
    return fail("uploaded bundle sha256 mismatch");
  return reply;
}

Result<std::string> transfer_download_url(std::string_view storage_base,
                                          std::string_view bundle_url) {
  if (bundle_url.starts_with("https://") || bundle_url.starts_with("http://")) {
    // The manifest comes from the partner through the relay: it must not send us to fetch from
    // any host it likes.
    auto base = ZUB_TRY(secure_http::parse_url(storage_base));
    // A target that does not parse is refused like a foreign one, whereas an unparsable storage
    // base returns its own error above.
    auto target = secure_http::parse_url(bundle_url);
    if (!target || transfer_detail::origin_of(*target) != transfer_detail::origin_of(base))
      return fail("bundle url is not on the storage origin {}: {}", transfer_detail::origin_of(base),
                  codec::peer_line(bundle_url));
    return std::string(bundle_url);
  }
  while (bundle_url.starts_with('/')) bundle_url.remove_prefix(1);
  // Whatever lacks a lower-case http or https prefix becomes a path under the base. All leading
  // slashes are gone by now, so "/a/b" and "//a/b" both end as base + "/a/b".
  return std::string(storage_base) + "/" + std::string(bundle_url);
}

Result<SecretBytes> transfer_file_fetch(std::string_view chat_link, secure_mem::Key32View session_key,
                                        const TransferFileManifest& manifest) {
  const std::string base = chat_base_url(chat_link);
  auto client = ZUB_TRY(secure_http::policy_http_client_timeout(transfer_detail::kStorageTimeout));
  const std::string url = ZUB_TRY(transfer_download_url(base, manifest.bundle_url));
  auto request = ZUB_TRY(secure_http::policy_request(client, "GET", url));
  auto response = std::move(request).send();
  if (!response) return fail_with(std::move(response).error(), "ZUB public storage download failed");
  if (!response->is_success())
    return fail("public storage download failed: {}", secure_http::status_text(response->status()));
  // The largest valid bundle is 52428800 + 16 + 32 = 52428848 bytes, which fits under the limit of
  // 53477376; the cap bounds memory whatever length the server sends.
  Bytes bundle = ZUB_TRY(secure_http::read_body_limited(*response, kTransferDownloadLimit));
  // Hashing the sealed bundle first reports a damaged download as such, before any key is derived.
  if (transfer_detail::sha256_hex(bundle) != manifest.bundle_sha256)
    return fail("encrypted bundle sha256 mismatch");
  auto plain = ZUB_TRY(transfer_file_decrypt(session_key, manifest.transfer_id, bundle));
  // These checks tie the opened file to the manifest: the tag proves the bundle was sealed with
  // this key, not that its content has the size and hash announced.
  if (plain.size() != manifest.plain_size) return fail("plaintext size mismatch");
  if (transfer_detail::sha256_hex(plain.view()) != manifest.plain_sha256)
    return fail("plaintext sha256 mismatch");
  return plain;
}

Result<std::string> transfer_file_send_path(secure_mem::Key32View session_key,
                                            std::string_view chat_link, const NodeRelay& relay,
                                            ChatSession& session, const SessionSnapshot& snapshot,
                                            std::string_view partner_fingerprint,
                                            std::string_view path_text) {
  const std::filesystem::path path{std::string(path_text)};
  auto info = platform::stat_path(path);
  if (!info) return fail_with(std::move(info).error(), "stat {}", codec::quoted(path_text));
  // Type and size are tested on the metadata, so a directory or an oversized file is refused
  // before any content is read.
  if (info->type != platform::FileType::regular) return fail("not a regular file: {}", codec::quoted(path_text));
  if (info->size < kTransferMinFile) return fail("file too small: {} < {}", info->size, kTransferMinFile);
  if (info->size > kTransferMaxFile) return fail("file too large: {} > {}", info->size, kTransferMaxFile);
  const std::uint64_t plain_size = info->size;

  std::string offered = path.filename().string();
  // The name travels in a JSON manifest, which needs valid UTF-8. A name that fails still lets the
  // file go out, under the neutral "file.bin".
  if (offered.empty() || !codec::is_valid_utf8(offered)) offered = "file.bin";
  // A name the partner's check would refuse is offered as no name at all.
  if (auto checked = secure_fs::check_sent_name(offered))
    offered = *checked;
  else
    offered = "file.bin";

  // Without a token the manifest line could not be posted, so this stops before the file is read
  // or anything is uploaded.
  if (!session.token) return fail("connect by code first");
  Bytes raw = ZUB_TRY(secure_fs::read_file_capped(path, kTransferMaxFile));
  SecretBytes plain{ByteView(raw)};
  // The content now lives in `plain`. Clearing the vector alone would leave the bytes in its
  // memory, so they are overwritten first.
  secure_wipe(raw);
  raw.clear();
  const std::string plain_sha256 = transfer_detail::sha256_hex(plain.view());
  // The id doubles as key derivation input and part of the uploaded file's name, and must reach
  // the manifest unchanged for the partner to derive the same key.
  const std::string transfer_id = ZUB_TRY(chat_new_id(session, partner_fingerprint));
  Bytes bundle = ZUB_TRY(transfer_file_encrypt(session_key, transfer_id, plain.view()));
  // From here only the sealed bundle and the plaintext's digest are needed, so the content is
  // wiped before the network calls, which may take long.
  plain.wipe();

  auto client = ZUB_TRY(secure_http::policy_http_client_timeout(transfer_detail::kStorageTimeout));
  auto reply = ZUB_TRY(public_storage_upload(client, chat_base_url(chat_link),
                                             session.identity.hx_key, transfer_id, bundle));
  // The values follow the declaration order of TransferFileManifest. Several neighbours are
  // strings, so a swapped pair would still compile. The bundle digest comes from the reply, which
  // public_storage_upload has matched with the local one.
  TransferFileManifest manifest{std::string(kTransferType), transfer_id, offered, plain_sha256,
                                plain_size, reply.file.file_id, reply.download_url,
                                reply.file.sha256,
                                rfc3339_utc_seconds(platform::wall_clock_now().secs)};
  const std::string line =
      std::string(kTransferLinePrefix) + serialize_transfer_manifest(manifest);
  // A failed post returns here, so "sent file" is logged only for a transfer whose line was
  // accepted for sending.
  ZUB_TRY(chat_send_message(relay, *session.token, session, snapshot, line));
  session_event_push(session, fmt::format("sent file {} ({})", offered, size_text(plain_size)));
  return transfer_id;
}

}  // namespace zub::chat
