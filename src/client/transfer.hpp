#pragma once
// Files between the two participants of a chat. The sender seals the file under a key derived from
// the session key and a fresh transfer id ("ZUBTFR1\0", nonce, XChaCha20-Poly1305), uploads the
// bundle to the node's public storage and posts a transfer line into the (end-to-end encrypted)
// chat: "ZUB_TRANSFER_FILE_V1 " and a JSON manifest naming the bundle and the hashes of bundle and
// file. The receiver downloads the bundle, from the storage's own origin only, checks both hashes
// and the size and opens it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client/relay.hpp"
#include "client/session.hpp"
#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/record.hpp"
#include "secure_http/client.hpp"
#include "secure_mem/locked_secret.hpp"

namespace zub::chat {

inline constexpr std::uint64_t kTransferMinFile = 1024;
inline constexpr std::uint64_t kTransferMaxFile = 52428800;
inline constexpr std::uint64_t kTransferUploadReplyLimit = 2 * 1024 * 1024;
inline constexpr std::uint64_t kTransferDownloadLimit = 53477376;
inline constexpr std::string_view kTransferLinePrefix = "ZUB_TRANSFER_FILE_V1 ";
inline constexpr std::string_view kTransferType = "zub_transfer_file_v1";
inline constexpr std::string_view kTransferBoundary = "----ZUBTransferBoundary";

struct TransferFileManifest {
  std::string type;
  std::string transfer_id;
  std::string file_name;
  std::string plain_sha256;
  std::uint64_t plain_size = 0;
  std::string bundle_file_id;
  std::string bundle_url;
  std::string bundle_sha256;
  std::string created_at;
};

struct PublicStorageFileResponse {
  std::string file_id;
  std::string sha256;
  std::uint64_t size_bytes = 0;
};
struct PublicStorageUploadResponse {
  bool ok = false;
  PublicStorageFileResponse file;
  std::string download_url;
};

// SHA-256 hex of own public key, "|", partner fingerprint, "|", nanoseconds, "|", 16 random bytes.
Result<std::string> chat_new_id(const ChatSession& session, std::string_view partner_fingerprint);
// "{} B", "{:.1} KB", "{:.2} MB".
std::string size_text(std::uint64_t n);

Result<secure_mem::LockedSecret32> transfer_key_derive(secure_mem::Key32View session_key,
                                                       std::string_view info);
Result<Bytes> transfer_file_encrypt(secure_mem::Key32View session_key, std::string_view info,
                                    ByteView plaintext);
Result<SecretBytes> transfer_file_decrypt(secure_mem::Key32View session_key, std::string_view info,
                                          ByteView bundle);

// Compact JSON, members in declaration order.
std::string serialize_transfer_manifest(const TransferFileManifest& manifest);
// The manifest of a transfer line; none for anything else (never an error).
std::optional<TransferFileManifest> transfer_line_test(std::string_view text);

Result<PublicStorageUploadResponse> public_storage_upload(const secure_http::Client& client,
                                                          std::string_view storage_base,
                                                          std::string_view hx_key,
                                                          std::string_view transfer_id,
                                                          ByteView bundle);
// The download address of a manifest: a relative bundle_url joins the storage base; an absolute
// one must be on the storage base's origin.
Result<std::string> transfer_download_url(std::string_view storage_base, std::string_view bundle_url);
// Downloads, checks and opens the bundle of `manifest`.
Result<SecretBytes> transfer_file_fetch(std::string_view chat_link, secure_mem::Key32View session_key,
                                        const TransferFileManifest& manifest);

// The sending half after the path was asked: checks and reads the file, seals, uploads, posts the
// transfer line and logs "sent file {} ({})". Gives the transfer id.
Result<std::string> transfer_file_send_path(secure_mem::Key32View session_key,
                                            std::string_view chat_link, const NodeRelay& relay,
                                            ChatSession& session, const SessionSnapshot& snapshot,
                                            std::string_view partner_fingerprint,
                                            std::string_view path_text);

}  // namespace zub::chat

template <>
struct zub::json::Record<zub::chat::TransferFileManifest> {
  using R = zub::chat::TransferFileManifest;
  static constexpr std::string_view name = "TransferFileManifest";
  static constexpr auto members = std::make_tuple(
      field("type", &R::type), field("transfer_id", &R::transfer_id),
      field("file_name", &R::file_name), field("plain_sha256", &R::plain_sha256),
      field("plain_size", &R::plain_size), field("bundle_file_id", &R::bundle_file_id),
      field("bundle_url", &R::bundle_url), field("bundle_sha256", &R::bundle_sha256),
      field("created_at", &R::created_at));
};
template <>
struct zub::json::Record<zub::chat::PublicStorageFileResponse> {
  using R = zub::chat::PublicStorageFileResponse;
  static constexpr std::string_view name = "PublicStorageFileResponse";
  static constexpr auto members = std::make_tuple(
      field("file_id", &R::file_id), field("sha256", &R::sha256), field("size_bytes", &R::size_bytes));
};
template <>
struct zub::json::Record<zub::chat::PublicStorageUploadResponse> {
  using R = zub::chat::PublicStorageUploadResponse;
  static constexpr std::string_view name = "PublicStorageUploadResponse";
  static constexpr auto members = std::make_tuple(
      field("ok", &R::ok), field("file", &R::file), field("download_url", &R::download_url));
};
