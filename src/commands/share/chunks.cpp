/*
 * Turns files into encrypted chunks named by the BLAKE3 hash of their ciphertext, and rebuilds
 * files from a folder of such chunks. When sending, the sorted list from collect_share_inputs
 * feeds share_encrypt_files, which hands each chunk to the caller's writer and gathers the
 * manifest entries. When receiving, the cache must hold the chunks before share_decrypt_from_cache
 * runs, since that reads them from disk and checks them against the manifest. Both directions
 * depend on chunk order: the root hash follows the manifest's order, a file's own hash follows the
 * chunk indexes.
 */
#include "commands/share/chunks.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/aead.hpp"
#include "crypto/aead_stream.hpp"
#include "crypto/blake3.hpp"
#include "json/writer.hpp"
#include "platform/checkpoints.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"
#include "secure_fs/arriving_file.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/output_filename.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::share {

namespace chunks_detail {

constexpr std::size_t kFileNonceSize = 24;

// Recurses depth first and appends to `out` in listing order; the caller sorts. Entries are
// examined with lstat, so a symbolic link is neither followed nor collected, and a link back to a
// parent folder cannot make the walk endless.
Status walk_folder(const fs::path& dir, std::vector<fs::path>& out) {
  auto names = platform::list_dir_names(dir);
  if (!names) return fail_with(std::move(names).error(), "read dir {}", dir.string());
  for (const std::string& name : *names) {
    fs::path entry = dir / name;
    auto info = platform::lstat_path(entry);
    if (!info) continue;  // vanished meanwhile
    if (info->type == platform::FileType::regular)
      out.push_back(std::move(entry));
    else if (info->type == platform::FileType::directory)
      ZUB_TRY(walk_folder(entry, out));
  }
  return {};
}

// The name depends on the ciphertext hash alone, so writer and reader find the same file without
// any index.
std::string chunk_file_name(std::string_view hash) { return std::string(hash) + ".zubchunk"; }

// Empty text passes too, so callers test the length as well.
bool is_hex_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// A cached chunk, checked against its manifest entry.
Result<Bytes> read_cached_chunk(const fs::path& chunk_dir, const ChunkRef& ref) {
  Bytes bytes =
      ZUB_TRY(secure_fs::read_file_capped(chunk_dir / chunk_file_name(ref.chunk_hash_blake3), kShareChunkCap));
  // Later arithmetic relies on this: share_decrypt_from_cache adds up the manifest sizes to find
  // where the tag starts, which holds only if each chunk really has its listed size.
  if (bytes.size() != ref.size) return fail("cached share chunk size mismatch");
  if (blake3_hex(bytes) != ref.chunk_hash_blake3) return fail("cached share chunk hash mismatch");
  return bytes;
}

// What share_decrypt_from_cache knows of one output file. The three strings come from the first
// chunk seen with that file_id; `parts` gathers all of its chunks and is sorted by index before
// decryption.
struct FileGroup {
  std::string file_name;
  std::string nonce_hex;
  std::string file_ciphertext_blake3;
  std::vector<std::pair<std::uint32_t, std::size_t>> parts;  // (index, position in the manifest)
};

}  // namespace chunks_detail

std::string blake3_hex(ByteView bytes) { return codec::hex_encode(crypto::blake3_hash(bytes)); }

// A path named by the user is examined with stat, so a link to a file or folder is accepted here,
// unlike links found inside a folder. A path given twice is listed twice.
Result<std::vector<fs::path>> collect_share_inputs(const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  for (const fs::path& path : paths) {
    auto info = platform::stat_path(path);
    if (info && info->type == platform::FileType::regular)
      out.push_back(path);
    else if (info && info->type == platform::FileType::directory)
      ZUB_TRY(chunks_detail::walk_folder(path, out));
    else
      return fail("input path not found: {}", secure_fs::quoted_path(path));
  }
  // The position in this list becomes the file_id when the list is passed to share_encrypt_files,
  // so sorting makes the numbering independent of listing order.
  std::sort(out.begin(), out.end());
  return out;
}

Result<ShareChunkSet> share_encrypt_files(const std::vector<fs::path>& files, ByteView file_key,
                                          const fs::path& chunk_dir, const ChunkWriter& write) {
  using namespace chunks_detail;
  SecretBytes key(file_key);
  ShareChunkSet set;
  crypto::Blake3 root = crypto::Blake3::hasher();
  // One chunk of plaintext and one of ciphertext at a time, whatever the size of the files: the
  // sealed file is the same ciphertext and tag as a seal of the whole, cut at the same places.
  SecretBytes plain(kShareChunkSize);
  Bytes chunk(kShareChunkSize);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto file_id = static_cast<std::uint32_t>(i);
    std::string name = ZUB_TRY(secure_fs::check_sent_name(files[i].filename().string()));
    secure_fs::OpenedFile opened = ZUB_TRY(secure_fs::open_regular_file(files[i]));
    // An early refusal by the size seen at opening; the running count in the read loop catches a
    // file that grows afterwards.
    if (opened.size > kShareFileCap) return fail("file too large: {} > {}", opened.size, kShareFileCap);

    // All files share one key, so each needs a fresh nonce: XChaCha20-Poly1305 loses its
    // protection when a key and nonce pair is reused.
    std::array<std::uint8_t, kFileNonceSize> nonce{};
    if (auto drawn = platform::random_fill(nonce); !drawn)
      return fail_with(std::move(drawn).error(), "system CSPRNG unavailable");
    crypto::XChaCha20Poly1305Sealer sealer = ZUB_TRY(crypto::XChaCha20Poly1305Sealer::seal(key, nonce));
    crypto::Blake3 file_hash = crypto::Blake3::hasher();
    const std::string nonce_hex = codec::hex_encode(nonce);
    // Marks where this file's entries begin, so that its ciphertext hash, known only after the
    // last chunk, can be filled in below.
    const std::size_t first_chunk = set.chunks.size();
    std::uint32_t index = 0;
    std::size_t filled = 0;  // bytes of the sealed file waiting in `chunk`
    // Hashes the waiting bytes, writes them out, then records the entry, so a failed write leaves
    // no entry for that chunk. Resetting `filled` lets the same buffer take the next chunk.
    const auto flush = [&]() -> Status {
      const ByteView piece(chunk.data(), filled);
      root.update(piece);
      file_hash.update(piece);
      std::string hash = blake3_hex(piece);
      ZUB_TRY(write(chunk_dir / chunk_file_name(hash), piece));
      platform::checkpoint("share-chunk-written");
      set.chunks.push_back({file_id, name, index++, nonce_hex, hash, {}, filled, "chunk:" + hash});
      filled = 0;
      return {};
    };
    std::uint64_t size = 0;
    for (;;) {
      // Reads no more than the chunk still has room for, so the ciphertext, as long as its
      // plaintext, never runs past the end of `chunk`.
      const MutableByteView room(plain.data(), kShareChunkSize - filled);
      const std::size_t n = ZUB_TRY(opened.file.read_some(room));
      if (n == 0) break;
      size += n;
      if (size > kShareFileCap) return fail("input too large: {} > {}", size, kShareFileCap);
      sealer.update(room.first(n), MutableByteView(chunk.data() + filled, n));
      filled += n;
      if (filled == kShareChunkSize) ZUB_TRY(flush());
    }
    secure_wipe(plain.data(), plain.size());
    const crypto::AeadTag tag = sealer.finish();
    // The tag goes in byte by byte because it may straddle two chunks. With 6 bytes of room left,
    // the 16-byte tag puts 6 in this chunk and 10 in a last one. An empty file gives a single
    // chunk holding just the tag.
    for (std::uint8_t byte : tag) {
      chunk[filled++] = byte;
      if (filled == kShareChunkSize) ZUB_TRY(flush());
    }
    // Nothing waits when the tag ended exactly on a chunk boundary, and no empty chunk is written
    // then.
    if (filled > 0) ZUB_TRY(flush());
    std::array<std::uint8_t, 32> digest{};
    file_hash.finalize(digest);
    const std::string file_digest = codec::hex_encode(digest);
    for (std::size_t c = first_chunk; c < set.chunks.size(); ++c)
      set.chunks[c].file_ciphertext_blake3 = file_digest;
    set.files_preview.push_back({name, size, "application/octet-stream"});
    // The sum stops at UINT64_MAX instead of wrapping round to a small number.
    set.total_size = size > UINT64_MAX - set.total_size ? UINT64_MAX : set.total_size + size;
  }
  std::array<std::uint8_t, 32> digest{};
  root.finalize(digest);
  set.ciphertext_root_blake3 = codec::hex_encode(digest);
  return set;
}

// Keeps a cached file whose content already matches `hash`, and otherwise replaces it. `body` is
// stored as given; its comparison with the manifest comes in read_cached_chunk.
Status cache_downloaded_chunk(const fs::path& chunk_dir, std::string_view hash, ByteView body) {
  const fs::path target = chunk_dir / chunks_detail::chunk_file_name(hash);
  // lstat sees a link at this path as a link, so it is removed rather than read through. A file
  // that cannot be read or is over the cap is replaced as well.
  if (auto info = platform::lstat_path(target)) {
    if (info->type == platform::FileType::regular) {
      auto cached = secure_fs::read_file_capped(target, kShareChunkCap);
      if (cached && blake3_hex(*cached) == hash) return {};
    }
    ZUB_TRY_CTX(platform::remove_file(target), "replace cached chunk {}", target.string());
  }
  return secure_fs::write_arriving_file(target, body);
}

std::string local_share_manifest_serialize(const LocalShareManifest& manifest) {
  return json::write_pretty(manifest);
}

nlohmann::json local_share_manifest_to_value(const LocalShareManifest& manifest) {
  return json::to_value(manifest);
}

Result<LocalShareManifest> local_share_manifest_from_value(const nlohmann::json& value) {
  return json::read_value<LocalShareManifest>(value);
}

// Takes the text after the last colon, as in "chunk:" followed by 64 hex digits, or the whole
// reference if it has no colon. `chunk_hash` is a fallback for when that text is no hash; the two
// are not compared. The result is in lower case.
Result<std::string> chunk_hash_from_storage_ref(std::string_view storage_ref,
                                                std::string_view chunk_hash) {
  using namespace chunks_detail;
  std::string_view tail = storage_ref;
  if (auto colon = storage_ref.rfind(':'); colon != std::string_view::npos)
    tail = storage_ref.substr(colon + 1);
  std::string_view candidate;
  if (tail.size() == 64 && is_hex_text(tail))
    candidate = tail;
  else if (!chunk_hash.empty())
    candidate = chunk_hash;
  else
    return fail("bad chunk hash in storage_ref");
  std::string lower = codec::to_ascii_lower(candidate);
  // Needed for the fallback, whose length and digits have not been tested yet.
  if (lower.size() != 64 || !is_hex_text(lower)) return fail("bad chunk hash in storage_ref");
  return lower;
}

// Sums the ciphertext sizes, tags included. The addition saturates: with 10 so far and a chunk of
// UINT64_MAX - 5, a plain sum would wrap to 4 and slip under the cap.
Result<std::uint64_t> share_restore_size(const LocalShareManifest& manifest) {
  std::uint64_t total = 0;
  for (const ChunkRef& chunk : manifest.chunks) {
    total = chunk.size > UINT64_MAX - total ? UINT64_MAX : total + chunk.size;
    if (total > kShareRestoreCap) return fail("share too large: {} > {}", total, kShareRestoreCap);
  }
  return total;
}

Result<std::vector<fs::path>> share_decrypt_from_cache(const LocalShareManifest& manifest,
                                                       ByteView file_key,
                                                       const fs::path& chunk_dir,
                                                       const fs::path& output_dir) {
  using namespace chunks_detail;
  SecretBytes key(file_key);
  // Comes first so that an oversized share is refused before any chunk is read; it also bounds the
  // per-file sums made below.
  ZUB_TRY(share_restore_size(manifest));

  // Every cached chunk against the manifest, and the root over all of them; one chunk in memory
  // at a time.
  std::map<std::uint32_t, FileGroup> groups;
  crypto::Blake3 root = crypto::Blake3::hasher();
  for (std::size_t i = 0; i < manifest.chunks.size(); ++i) {
    const ChunkRef& ref = manifest.chunks[i];
    const Bytes bytes = ZUB_TRY(read_cached_chunk(chunk_dir, ref));
    root.update(bytes);
    auto [it, fresh] = groups.try_emplace(ref.file_id);
    if (fresh) {
      it->second.file_name = ref.file_name;
      it->second.nonce_hex = ref.nonce_hex;
      it->second.file_ciphertext_blake3 = ref.file_ciphertext_blake3;
    }
    it->second.parts.emplace_back(ref.index, i);
  }
  std::array<std::uint8_t, 32> digest{};
  root.finalize(digest);
  if (codec::hex_encode(digest) != manifest.ciphertext_root_blake3)
    return fail("share ciphertext root mismatch");

  // Output names first: every one a plain name, none already taken in the output folder.
  std::vector<fs::path> targets;
  std::set<std::string> checked_names;
  std::set<std::string> used_names;
  // The map runs in file_id order, here and in the decrypting loop, which is what lets
  // `targets[at]` belong to the group at hand.
  for (auto& [file_id, group] : groups) {
    auto checked = secure_fs::check_arriving_name(group.file_name);
    if (!checked) return fail_with(std::move(checked).error(), "unsafe file name in share manifest");
    std::string name = *checked;
    // A repeated name gets its file_id in front: with "a.txt" in files 0 and 3, the second becomes
    // "3_a.txt". If another file already took that, the loop prefixes again, giving "3_3_a.txt".
    if (checked_names.contains(name)) name = fmt::format("{}_{}", file_id, name);
    while (used_names.contains(name)) name = fmt::format("{}_{}", file_id, name);
    checked_names.insert(*checked);
    used_names.insert(name);
    fs::path target = output_dir / name;
    // lstat also reports a dangling link, so that counts as a taken name too.
    if (platform::lstat_path(target)) return std::unexpected(secure_fs::output_file_exists(target));
    targets.push_back(std::move(target));
  }

  // Every file is decrypted chunk by chunk under a temporary name, its plaintext out of sight
  // until its hash and tag checked out; only then do they all take their names, so a failure (a
  // full disk) leaves the output folder as it was and a retry works.
  std::vector<secure_fs::ArrivingFile> arriving;
  arriving.reserve(targets.size());
  std::size_t at = 0;
  for (auto& [file_id, group] : groups) {
    // By index; equal indexes keep their manifest order (the second member is that order).
    std::sort(group.parts.begin(), group.parts.end());
    std::uint64_t length = 0;
    for (const auto& part : group.parts) length += manifest.chunks[part.second].size;
    // Without this the subtraction below would wrap. A length of exactly the tag size is valid and
    // means an empty file.
    if (length < crypto::kAeadTagSize) return fail("share decrypt failed");
    const std::uint64_t body = length - crypto::kAeadTagSize;
    Bytes nonce = ZUB_TRY(codec::hex_decode(group.nonce_hex));
    if (nonce.size() != kFileNonceSize) return fail("bad share file nonce length");
    crypto::XChaCha20Poly1305Opener opener = ZUB_TRY(crypto::XChaCha20Poly1305Opener::open(key, nonce));
    crypto::Blake3 file_hash = crypto::Blake3::hasher();
    secure_fs::ArrivingFile file = ZUB_TRY(secure_fs::ArrivingFile::start(targets[at]));
    crypto::AeadTag tag{};
    std::uint64_t done = 0;
    for (const auto& part : group.parts) {
      // Read and checked afresh, since the first pass kept no chunk in memory and the cached file
      // may have changed since.
      SecretBytes bytes(ZUB_TRY(read_cached_chunk(chunk_dir, manifest.chunks[part.second])));
      // Must come before the opener, which decrypts in place and overwrites the ciphertext this
      // hash covers.
      file_hash.update(bytes.view());
      // The part of this chunk before the tag is ciphertext; what lies beyond is tag.
      const std::size_t cipher = done >= body ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), body - done));
      opener.update(bytes.view().first(cipher), bytes.span().first(cipher));
      ZUB_TRY(file.write(bytes.view().first(cipher)));
      // With body 100 and chunks of 60 and 56 bytes, the second chunk has 40 bytes of ciphertext,
      // and its bytes 40 to 55 land in tag[0] to tag[15]. The index stays in range because the
      // checked chunk sizes add up to `length`.
      for (std::size_t i = cipher; i < bytes.size(); ++i) tag[done + i - body] = bytes.view()[i];
      done += bytes.size();
    }
    std::array<std::uint8_t, 32> file_digest{};
    file_hash.finalize(file_digest);
    if (codec::hex_encode(file_digest) != group.file_ciphertext_blake3)
      return fail("share file ciphertext hash mismatch");
    // The tag can be judged only after the whole file has passed through, so the plaintext already
    // written stays under its temporary name until then.
    if (!opener.finish(tag)) return fail("share decrypt failed");
    arriving.push_back(std::move(file));
    ++at;
  }
  ZUB_TRY(secure_fs::commit_all(arriving));
  return targets;
}

}  // namespace zub::share
