/*
 * Turns byte strings and whole containers into SHA-256 or BLAKE3 hex, and keeps a container's
 * digest in a small text file beside it. Writing goes from the hash through one line of text to an
 * atomic owner-only write. Checking takes the first token of that line and compares it with a
 * fresh hash. Nothing is remembered between calls, so a changed container needs its sidecar
 * written again.
 */
#include "local_vault/digests.hpp"

#include <array>

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/blake3.hpp"
#include "crypto/sha2.hpp"
#include "platform/files.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::local_vault {

namespace digests_detail {
constexpr std::size_t kHashBlock = 65536;
constexpr std::uint64_t kSidecarCap = 4096;
}  // namespace digests_detail

std::string sha256_bytes(ByteView bytes) { return codec::hex_encode(crypto::sha256(bytes)); }

std::string blake3_hex(ByteView bytes) { return codec::hex_encode(crypto::blake3_hash(bytes)); }

Result<std::string> vault_file_sha256_hex(const fs::path& path) {
  auto file = platform::open_read_nofollow(path);
  if (!file) return fail_with(std::move(file).error(), "open {}", secure_fs::quoted_path(path));
  crypto::Sha256 hasher;
  std::vector<std::uint8_t> block(digests_detail::kHashBlock);
  for (;;) {
    // A read may fill only part of the block, so just the n bytes read are hashed.
    const std::size_t n = ZUB_TRY(file->read_some(block));
    if (n == 0) break;
    hasher.update(ByteView(block.data(), n));
  }
  return codec::hex_encode(hasher.finish());
}

// Only the last extension is replaced: "vault.container" with "bin.sha256" also gives
// "vault.bin.sha256". Containers in one folder that differ only in extension would therefore share
// their companion files.
fs::path vault_companion_path(const fs::path& container, std::string_view extension) {
  fs::path p = container;
  p.replace_extension(extension);
  return p;
}

fs::path vault_sidecar_path(const fs::path& container) { return vault_companion_path(container, "bin.sha256"); }

Status vault_write_sha256_sidecar(const fs::path& container) {
  return vault_write_sidecar_digest(container, ZUB_TRY(vault_file_sha256_hex(container)));
}

Status vault_write_sidecar_digest(const fs::path& container, std::string_view digest_hex) {
  std::string line =
      std::string(digest_hex) + "  " + codec::utf8_lossy(container.filename().string()) + "\n";
  return secure_fs::write_atomic_owner_only(vault_sidecar_path(container), as_bytes(line));
}

Result<bool> vault_verify_sidecar(const fs::path& container) {
  const fs::path sidecar = vault_sidecar_path(container);
  if (!platform::stat_path(sidecar)) return false;
  const std::string text =
      ZUB_TRY(secure_fs::read_text_capped(sidecar, digests_detail::kSidecarCap));
  // The first run of non-white-space characters is the digest.
  std::string_view rest = codec::trim_start(text);
  // Counts bytes but advances by whole code points. For "ab12  vault.bin" it stops at 4; a blank
  // text gives an empty token, which equals no digest.
  std::size_t end = 0;
  while (end < rest.size()) {
    const codec::Utf8Char c = codec::decode_utf8(rest, end);
    if (codec::is_unicode_white_space(c.code_point)) break;
    end += c.length;
  }
  const std::string_view token = rest.substr(0, end);
  const std::string digest = ZUB_TRY(vault_file_sha256_hex(container));
  return token == digest;
}

Status vault_verify_sidecar_strict(const fs::path& container) {
  const fs::path sidecar = vault_sidecar_path(container);
  // Looked up here first because the plain check returns false for a missing sidecar and for a
  // mismatch alike.
  if (!platform::stat_path(sidecar))
    return fail("vault sha256 sidecar missing; manual trust/import required before opening: {}",
                secure_fs::quoted_path(sidecar));
  const bool same = ZUB_TRY(vault_verify_sidecar(container));
  if (!same)
    return fail("vault sha256 sidecar mismatch; possible rollback/tamper: {}", secure_fs::quoted_path(container));
  return {};
}

}  // namespace zub::local_vault
