#include "local_vault/journal.hpp"

#include <array>

#include "crypto/sha2.hpp"
#include "local_vault/container.hpp"
#include "local_vault/digests.hpp"
#include "platform/files.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::local_vault {

namespace journal_detail {

constexpr std::array<std::uint8_t, 8> kJournalMagic = {'Z', 'U', 'B', 'V', 'J', 'N', 'L', '1'};
constexpr std::uint64_t kJournalCap = kHeaderAreaSize + 4096;

void put_u64(SecretBytes& out, std::size_t& at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[at++] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint64_t get_u64(ByteView in, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[at + static_cast<std::size_t>(i)];
  return v;
}

// magic | kind u64 | salt 16 | final length u64 | area length u64 | area | name length u64 | name
// | SHA-256 of everything before
SecretBytes encode(const VaultJournal& j) {
  const std::size_t size =
      8 + 8 + 16 + 8 + 8 + j.header_area.size() + 8 + j.replacement.size() + 32;
  SecretBytes out(size);
  std::size_t at = 0;
  std::copy(kJournalMagic.begin(), kJournalMagic.end(), out.data());
  at += 8;
  put_u64(out, at, static_cast<std::uint64_t>(j.kind));
  std::copy(j.salt.begin(), j.salt.end(), out.data() + at);
  at += 16;
  put_u64(out, at, j.final_length);
  put_u64(out, at, j.header_area.size());
  std::copy(j.header_area.data(), j.header_area.data() + j.header_area.size(), out.data() + at);
  at += j.header_area.size();
  put_u64(out, at, j.replacement.size());
  std::copy(j.replacement.begin(), j.replacement.end(), out.data() + at);
  at += j.replacement.size();
  const auto digest = crypto::sha256(ByteView(out.data(), at));
  std::copy(digest.begin(), digest.end(), out.data() + at);
  return out;
}

Result<VaultJournal> decode(ByteView in) {
  auto damaged = [] { return fail("vault header journal is damaged"); };
  if (in.size() < 8 + 8 + 16 + 8 + 8 + 8 + 32) return damaged();
  const auto digest = crypto::sha256(in.first(in.size() - 32));
  if (!std::equal(digest.begin(), digest.end(), in.end() - 32)) return damaged();
  if (!std::equal(kJournalMagic.begin(), kJournalMagic.end(), in.begin())) return damaged();
  VaultJournal j;
  std::size_t at = 8;
  const std::uint64_t kind = get_u64(in, at);
  at += 8;
  if (kind < 1 || kind > 3) return damaged();
  j.kind = static_cast<JournalKind>(kind);
  std::copy(in.begin() + static_cast<std::ptrdiff_t>(at),
            in.begin() + static_cast<std::ptrdiff_t>(at + 16), j.salt.begin());
  at += 16;
  j.final_length = get_u64(in, at);
  at += 8;
  const std::uint64_t area = get_u64(in, at);
  at += 8;
  if (area != 0 && area != kHeaderAreaSize) return damaged();
  if (in.size() - 32 - at < area + 8) return damaged();
  j.header_area = SecretBytes(in.subspan(at, area));
  at += area;
  const std::uint64_t name = get_u64(in, at);
  at += 8;
  if (in.size() - 32 - at != name) return damaged();
  j.replacement.assign(reinterpret_cast<const char*>(in.data() + at), name);
  return j;
}

Status salt_matches(const fs::path& file_path, const Salt& salt) {
  auto file = platform::open_read_nofollow(file_path);
  if (!file) return fail_with(std::move(file).error(), "open {}", file_path.string());
  std::array<std::uint8_t, 28> head{};
  ZUB_TRY(read_exact_at(*file, head, 0));
  if (!std::equal(salt.begin(), salt.end(), head.begin() + 12))
    return fail("vault header journal does not belong to {}", file_path.string());
  return {};
}

}  // namespace journal_detail

fs::path vault_journal_path(const fs::path& container) { return vault_companion_path(container, "bin.journal"); }

fs::path vault_compact_path(const fs::path& container) { return vault_companion_path(container, "bin.compact"); }

Status vault_journal_write(const fs::path& container, const VaultJournal& journal) {
  const SecretBytes bytes = journal_detail::encode(journal);
  return secure_fs::write_atomic_owner_only(vault_journal_path(container), bytes);
}

Status vault_journal_clear(const fs::path& container) {
  const fs::path path = vault_journal_path(container);
  auto removed = platform::remove_file(path);
  if (!removed) return fail_with(std::move(removed).error(), "remove {}", path.string());
  fs::path dir = container.parent_path();
  if (dir.empty()) dir = ".";
  (void)platform::sync_dir(dir);
  return {};
}

Status vault_finish_change(const fs::path& container) {
  ZUB_TRY(vault_write_sha256_sidecar(container));
  return vault_journal_clear(container);
}

Status vault_recover_journal(const fs::path& container) {
  const fs::path path = vault_journal_path(container);
  if (!platform::lstat_path(path)) {
    // A compaction copy without a journal was never switched in: an unfinished copy.
    const fs::path copy = vault_compact_path(container);
    if (platform::lstat_path(copy)) (void)platform::remove_file(copy);
    return {};
  }
  const Bytes bytes = ZUB_TRY_CTX(secure_fs::read_file_capped(path, journal_detail::kJournalCap),
                                  "vault header journal {}", path.string());
  auto decoded = journal_detail::decode(bytes);
  if (!decoded) return fail("{}: {}", decoded.error().message(), path.string());
  const VaultJournal& j = *decoded;
  if (j.kind == JournalKind::replace) {
    const fs::path replacement = container.parent_path() / j.replacement;
    if (platform::lstat_path(replacement)) {
      ZUB_TRY(journal_detail::salt_matches(replacement, j.salt));
      ZUB_TRY_CTX(platform::rename_replace(replacement, container), "rename {} -> {}",
                  replacement.string(), container.string());
      fs::path dir = container.parent_path();
      (void)platform::sync_dir(dir.empty() ? fs::path(".") : dir);
    }
  } else {
    ZUB_TRY(journal_detail::salt_matches(container, j.salt));
    auto file = platform::open_read_write_nofollow(container);
    if (!file) return fail_with(std::move(file).error(), "failed to open {}", container.string());
    if (j.kind == JournalKind::forward && !j.header_area.empty())
      ZUB_TRY(file->write_all_at(j.header_area, 0));
    ZUB_TRY(file->truncate(j.final_length));
    (void)file->sync();
  }
  return vault_finish_change(container);
}

}  // namespace zub::local_vault
