#include "commands/share/chunks.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/aead.hpp"
#include "crypto/blake3.hpp"
#include "json/writer.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"
#include "secure_fs/arriving_file.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/output_filename.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::share {

namespace chunks_detail {

constexpr std::size_t kFileNonceSize = 24;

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

std::string chunk_file_name(std::string_view hash) { return std::string(hash) + ".zubchunk"; }

bool is_hex_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

struct FileGroup {
  std::string file_name;
  std::string nonce_hex;
  std::string file_ciphertext_blake3;
  std::vector<std::pair<std::uint32_t, std::size_t>> parts;  // (index, position in `cached`)
};

}  // namespace chunks_detail

std::string blake3_hex(ByteView bytes) { return codec::hex_encode(crypto::blake3_hash(bytes)); }

Result<std::vector<fs::path>> collect_share_inputs(const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  for (const fs::path& path : paths) {
    auto info = platform::stat_path(path);
    if (info && info->type == platform::FileType::regular)
      out.push_back(path);
    else if (info && info->type == platform::FileType::directory)
      ZUB_TRY(chunks_detail::walk_folder(path, out));
    else
      return fail("input path not found: {}", path.string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

Result<ShareChunkSet> share_encrypt_files(const std::vector<fs::path>& files, ByteView file_key,
                                          const fs::path& chunk_dir) {
  using namespace chunks_detail;
  SecretBytes key(file_key);
  ShareChunkSet set;
  crypto::Blake3 root = crypto::Blake3::hasher();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto file_id = static_cast<std::uint32_t>(i);
    std::string raw_name = files[i].filename().string();
    if (raw_name.empty() || !codec::is_valid_utf8(raw_name)) return fail("bad filename");
    std::string name = ZUB_TRY(secure_fs::check_output_filename(raw_name));
    Bytes content = ZUB_TRY(secure_fs::read_file_capped(files[i], kShareFileCap));

    std::array<std::uint8_t, kFileNonceSize> nonce{};
    if (auto drawn = platform::random_fill(nonce); !drawn)
      return fail_with(std::move(drawn).error(), "system CSPRNG unavailable");
    auto sealed = crypto::xchacha20poly1305_seal(key, nonce, {}, content);
    if (!sealed) return fail("share encrypt failed");
    const std::string file_hash = blake3_hex(*sealed);
    set.files_preview.push_back({name, content.size(), "application/octet-stream"});
    set.total_size = content.size() > UINT64_MAX - set.total_size ? UINT64_MAX
                                                                  : set.total_size + content.size();
    secure_wipe(content);

    const std::string nonce_hex = codec::hex_encode(nonce);
    std::uint32_t index = 0;
    for (std::size_t at = 0; at < sealed->size(); at += kShareChunkSize, ++index) {
      const std::size_t len = std::min(kShareChunkSize, sealed->size() - at);
      ByteView chunk(sealed->data() + at, len);
      root.update(chunk);
      std::string hash = blake3_hex(chunk);
      ZUB_TRY(secure_fs::write_atomic_owner_only(chunk_dir / chunk_file_name(hash), chunk));
      set.chunks.push_back(
          {file_id, name, index, nonce_hex, hash, file_hash, len, "chunk:" + hash});
    }
  }
  std::array<std::uint8_t, 32> digest{};
  root.finalize(digest);
  set.ciphertext_root_blake3 = codec::hex_encode(digest);
  return set;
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
  if (lower.size() != 64 || !is_hex_text(lower)) return fail("bad chunk hash in storage_ref");
  return lower;
}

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
  ZUB_TRY(share_restore_size(manifest));

  std::vector<Bytes> cached;
  std::map<std::uint32_t, FileGroup> groups;
  crypto::Blake3 root = crypto::Blake3::hasher();
  for (const ChunkRef& ref : manifest.chunks) {
    Bytes bytes = ZUB_TRY(
        secure_fs::read_file_capped(chunk_dir / chunk_file_name(ref.chunk_hash_blake3), kShareChunkCap));
    if (bytes.size() != ref.size) return fail("cached share chunk size mismatch");
    if (blake3_hex(bytes) != ref.chunk_hash_blake3) return fail("cached share chunk hash mismatch");
    root.update(bytes);
    auto [it, fresh] = groups.try_emplace(ref.file_id);
    if (fresh) {
      it->second.file_name = ref.file_name;
      it->second.nonce_hex = ref.nonce_hex;
      it->second.file_ciphertext_blake3 = ref.file_ciphertext_blake3;
    }
    it->second.parts.emplace_back(ref.index, cached.size());
    cached.push_back(std::move(bytes));
  }
  std::array<std::uint8_t, 32> digest{};
  root.finalize(digest);
  if (codec::hex_encode(digest) != manifest.ciphertext_root_blake3)
    return fail("share ciphertext root mismatch");

  // Output names first: every one a plain name, none already taken in the output folder.
  std::vector<fs::path> targets;
  std::set<std::string> checked_names;
  std::set<std::string> used_names;
  for (auto& [file_id, group] : groups) {
    auto checked = secure_fs::check_output_filename(group.file_name);
    if (!checked) return fail_with(std::move(checked).error(), "unsafe file name in share manifest");
    if (*checked != group.file_name)
      return fail("unsafe file name in share manifest: not a plain name");
    std::string name = *checked;
    if (checked_names.contains(name)) name = fmt::format("{}_{}", file_id, name);
    while (used_names.contains(name)) name = fmt::format("{}_{}", file_id, name);
    checked_names.insert(*checked);
    used_names.insert(name);
    fs::path target = output_dir / name;
    if (platform::lstat_path(target)) return fail("output file already exists: {}", target.string());
    targets.push_back(std::move(target));
  }

  // Every file is written whole under a temporary name first; only then do they all take their
  // names, so a failure (a full disk) leaves the output folder as it was and a retry works.
  std::vector<secure_fs::ArrivingFile> arriving;
  arriving.reserve(targets.size());
  std::size_t at = 0;
  for (auto& [file_id, group] : groups) {
    // By index; equal indexes keep their manifest order (the second member is that order).
    std::sort(group.parts.begin(), group.parts.end());
    std::size_t length = 0;
    for (const auto& part : group.parts) length += cached[part.second].size();
    Bytes ciphertext;
    ciphertext.reserve(length);
    for (const auto& part : group.parts)
      ciphertext.insert(ciphertext.end(), cached[part.second].begin(), cached[part.second].end());
    if (blake3_hex(ciphertext) != group.file_ciphertext_blake3)
      return fail("share file ciphertext hash mismatch");
    Bytes nonce = ZUB_TRY(codec::hex_decode(group.nonce_hex));
    if (nonce.size() != kFileNonceSize) return fail("bad share file nonce length");
    auto plain = crypto::xchacha20poly1305_open(key, nonce, {}, ciphertext);
    if (!plain) return fail("share decrypt failed");
    secure_fs::ArrivingFile file = ZUB_TRY(secure_fs::ArrivingFile::start(targets[at]));
    ZUB_TRY(file.write(*plain));
    arriving.push_back(std::move(file));
    ++at;
  }
  ZUB_TRY(secure_fs::commit_all(arriving));
  return targets;
}

}  // namespace zub::share
