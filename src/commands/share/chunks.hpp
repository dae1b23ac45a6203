#pragma once
// A share's content on the wire: every file sealed whole under the file key (its own nonce), the
// ciphertext cut into 256 KiB chunks, each stored as "{blake3}.zubchunk"; BLAKE3 of every chunk,
// of every file's ciphertext and of all chunks in order (the root). The transport manifest lists
// the chunks; the receiver checks its cached chunks against it before it writes any file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/record.hpp"

namespace zub::share {

namespace fs = std::filesystem;

inline constexpr std::size_t kShareChunkSize = 262144;
inline constexpr std::uint64_t kShareFileCap = 268435456;   // one file to share
inline constexpr std::uint64_t kShareChunkCap = 4194304;    // one chunk read or downloaded
// What one restore may hold and write: the sum of the manifest's chunk sizes.
inline constexpr std::uint64_t kShareRestoreCap = 1073741824;
inline constexpr std::string_view kTransportVersion = "zub-local-share-transport-v1";

struct ChunkRef {
  std::uint32_t file_id = 0;
  std::string file_name;
  std::uint32_t index = 0;
  std::string nonce_hex;
  std::string chunk_hash_blake3;
  std::string file_ciphertext_blake3;
  std::uint64_t size = 0;
  std::string storage_ref;
};

struct LocalShareManifest {
  std::string version;
  std::string token;
  std::string share_id;
  std::string content_seed;
  std::string ciphertext_root_blake3;
  std::vector<ChunkRef> chunks;
};

struct FilePreview {
  std::string name;
  std::uint64_t size = 0;
  std::string mime;
};

struct ShareChunkSet {
  std::vector<ChunkRef> chunks;
  std::vector<FilePreview> files_preview;
  std::string ciphertext_root_blake3;
  std::uint64_t total_size = 0;
};

std::string blake3_hex(ByteView bytes);

// The files to share, sorted by path. A folder is walked recursively; links inside it are passed
// over. "input path not found: {}" for a path that is neither a file nor a folder.
Result<std::vector<fs::path>> collect_share_inputs(const std::vector<fs::path>& paths);

// Writes one new file (a chunk) and says why when it cannot.
using ChunkWriter = std::function<Status(const fs::path& path, ByteView bytes)>;

// Seals the files and writes their chunks into `chunk_dir` (which must exist) through `write`.
Result<ShareChunkSet> share_encrypt_files(const std::vector<fs::path>& files, ByteView file_key,
                                          const fs::path& chunk_dir, const ChunkWriter& write);

// Puts a downloaded chunk, already checked against its hash, into the download cache as
// "{hash}.zubchunk". It arrives like any downloaded file: under a temporary name listed as
// unfinished, so that an interrupt, or the next run after a kill, removes what was not whole. A
// chunk cached earlier that still holds the bytes of its name stays; one that does not is replaced.
Status cache_downloaded_chunk(const fs::path& chunk_dir, std::string_view hash, ByteView body);

// The file form ("share_transport.json"): pretty, members in declaration order.
std::string local_share_manifest_serialize(const LocalShareManifest& manifest);
// The value form: a generic object, keys sorted at both levels.
nlohmann::json local_share_manifest_to_value(const LocalShareManifest& manifest);
Result<LocalShareManifest> local_share_manifest_from_value(const nlohmann::json& value);

// The lower-case 64-hex hash under which a chunk is fetched. "bad chunk hash in storage_ref".
Result<std::string> chunk_hash_from_storage_ref(std::string_view storage_ref,
                                                std::string_view chunk_hash);

// Sum of the chunk sizes, refused above kShareRestoreCap: "share too large: {} > {}".
Result<std::uint64_t> share_restore_size(const LocalShareManifest& manifest);

// Checks every cached chunk and the root, then writes the files into `output_dir` as new files:
// an existing file is never replaced ("output file already exists: {}", checked for every file
// before the first is written), and a manifest file name that is not a plain name is refused
// ("unsafe file name in share manifest: {}"). The written paths, in file order.
Result<std::vector<fs::path>> share_decrypt_from_cache(const LocalShareManifest& manifest,
                                                       ByteView file_key,
                                                       const fs::path& chunk_dir,
                                                       const fs::path& output_dir);

}  // namespace zub::share

template <>
struct zub::json::Record<zub::share::ChunkRef> {
  using C = zub::share::ChunkRef;
  static constexpr std::string_view name = "ChunkRef";
  static constexpr auto members = std::make_tuple(
      field("file_id", &C::file_id), field("file_name", &C::file_name), field("index", &C::index),
      field("nonce_hex", &C::nonce_hex), field("chunk_hash_blake3", &C::chunk_hash_blake3),
      field("file_ciphertext_blake3", &C::file_ciphertext_blake3), field("size", &C::size),
      field("storage_ref", &C::storage_ref));
};

template <>
struct zub::json::Record<zub::share::LocalShareManifest> {
  using M = zub::share::LocalShareManifest;
  static constexpr std::string_view name = "LocalShareManifest";
  static constexpr auto members = std::make_tuple(
      field("version", &M::version), field("token", &M::token), field("share_id", &M::share_id),
      field("content_seed", &M::content_seed),
      field("ciphertext_root_blake3", &M::ciphertext_root_blake3), field("chunks", &M::chunks));
};

template <>
struct zub::json::Record<zub::share::FilePreview> {
  using F = zub::share::FilePreview;
  static constexpr std::string_view name = "FilePreview";
  static constexpr auto members =
      std::make_tuple(field("name", &F::name), field("size", &F::size), field("mime", &F::mime));
};
