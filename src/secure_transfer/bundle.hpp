#pragma once
// The ".zubtx" bundle: one payload file sealed under a key derived from a temp key.
//
//   "ZUBTX1\n" | header length H (u64 LE) | header JSON (H bytes) | chunk records
//   chunk record: nonce (12) | sealed length L (u32 LE) | AES-256-GCM(chunk) with tag (L bytes)
//
// The payload is cut into 1 MiB chunks. Records carry no index: order and completeness are proven
// by the header's total size and SHA-256 of the whole payload. Both sides stream: one chunk in
// memory at a time.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "json/record.hpp"
#include "platform/files.hpp"
#include "secure_fs/unfinished.hpp"

namespace zub::secure_transfer {

namespace fs = std::filesystem;

inline constexpr std::string_view kBundleMagic = "ZUBTX1\n";
inline constexpr std::uint64_t kBundleChunkSize = 1048576;
inline constexpr std::uint64_t kBundleMaxHeader = 1048576;
inline constexpr std::uint32_t kBundleMaxSealed = 1048640;
inline constexpr std::uint64_t kBundleMaxFileSize = 2147483648ULL;
inline constexpr std::string_view kBundleKind = "zub_transfer_bundle";
inline constexpr std::string_view kBundleCipher = "AES-256-GCM chunked";
inline constexpr std::string_view kBundleKeyContext = "zub secure transfer package v1";

enum class TransferPayloadKind { file, packed_folder, encrypted_container };

constexpr auto json_enum(json::Tag<TransferPayloadKind>) {
  return std::to_array<std::pair<TransferPayloadKind, std::string_view>>(
      {{TransferPayloadKind::file, "file"},
       {TransferPayloadKind::packed_folder, "packed_folder"},
       {TransferPayloadKind::encrypted_container, "encrypted_container"}});
}

struct TransferBundleHeader {
  std::uint32_t schema = 1;
  std::string kind;
  std::string key_hash;
  TransferPayloadKind payload_kind = TransferPayloadKind::file;
  std::string file_name;
  std::uint64_t file_size = 0;
  std::string file_sha256;
  std::uint64_t chunk_size = 0;
  std::uint64_t chunks = 0;
  std::string cipher;
  std::uint64_t created_at = 0;
};

// Lower-case hex of BLAKE3(temp key text): names the bridge files and binds a header to the key.
std::string transfer_key_hash(std::string_view temp_key);

struct BundleSource {
  fs::path path;  // canonical path of the payload
  TransferPayloadKind kind = TransferPayloadKind::file;
  std::string file_name;  // as check_output_filename returned it
  std::uint64_t file_size = 0;
  std::string file_sha256;
  std::uint64_t created_at = 0;
};

// Seals the payload into `bundle_path`, written first as "<bundle_path>.part" (another temporary
// name when that is taken) and renamed at the end, never over an existing file, then narrowed to
// the owner. Any failure or an interrupt removes the temporary file. With `placed`, the bundle
// under its name stays listed there (ArrivingFile::list_as_placed) for the caller to drop, as part
// of the work `end` ends when given.
Status write_transfer_bundle(const BundleSource& source, std::string_view temp_key,
                             std::string_view key_hash, const fs::path& bundle_path,
                             secure_fs::UnfinishedFile* placed = nullptr,
                             const std::optional<secure_fs::WorkEnd>& end = std::nullopt);

struct BundleOutput {
  fs::path path;
  std::uint64_t file_size = 0;
  std::string file_sha256;
};

// Whether the file begins as a bundle does (its magic), read where it stands without moving the
// file's position; a file shorter than that does not. A read error is returned.
Result<bool> begins_as_bundle(platform::File& bundle);

// Opens a bundle into `out_dir` (an existing folder's canonical path). The payload is written to a
// new owner-only temporary file beside the output and renamed to its final name only after the
// size and digest matched; an existing file under that name is never replaced. Every failure
// (the bundle cut short, a read or write error) and an interrupt remove the temporary file.
Result<BundleOutput> read_transfer_bundle(platform::File& bundle, std::string_view temp_key,
                                          std::string_view key_hash, const fs::path& out_dir);

}  // namespace zub::secure_transfer

template <>
struct zub::json::Record<zub::secure_transfer::TransferBundleHeader> {
  using H = zub::secure_transfer::TransferBundleHeader;
  static constexpr std::string_view name = "TransferBundleHeader";
  static constexpr auto members = std::make_tuple(
      field("schema", &H::schema), field("kind", &H::kind), field("key_hash", &H::key_hash),
      field("payload_kind", &H::payload_kind), field("file_name", &H::file_name),
      field("file_size", &H::file_size), field("file_sha256", &H::file_sha256),
      field("chunk_size", &H::chunk_size), field("chunks", &H::chunks), field("cipher", &H::cipher),
      field("created_at", &H::created_at));
};
