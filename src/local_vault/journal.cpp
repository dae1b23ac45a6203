/*
 * Carries a container change through a crash by means of a journal file beside the container. The
 * journal holds the container's salt, its final length and, as needed, a new header area, a
 * replacement file name, a pending anchor and a wipe, closed by a SHA-256. Recovery decodes it,
 * compares the salt, applies the change from its start and hands over to vault_finish_change,
 * which writes the sidecar and the anchor and clears the journal last. Those steps can be repeated
 * with the same result, so an interrupted recovery is simply run again.
 */
#include "local_vault/journal.hpp"

#include <algorithm>
#include <array>

#include "crypto/aead_stream.hpp"
#include "crypto/sha2.hpp"
#include "local_vault/anchor_files.hpp"
#include "local_vault/container.hpp"
#include "local_vault/digests.hpp"
#include "codec/hex.hpp"
#include "platform/files.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::local_vault {

namespace journal_detail {

constexpr std::array<std::uint8_t, 8> kJournalMagic1 = {'Z', 'U', 'B', 'V', 'J', 'N', 'L', '1'};
constexpr std::array<std::uint8_t, 8> kJournalMagic2 = {'Z', 'U', 'B', 'V', 'J', 'N', 'L', '2'};
// A pending anchor is some 11 KB (the ML-DSA-65 key and signature in hex).
constexpr std::uint64_t kPendingCap = 65536;
// The last 4096 bytes cover the 152 bytes of fixed fields and digest and leave 3944 for the
// replacement name.
constexpr std::uint64_t kJournalCap = kHeaderAreaSize + kPendingCap + 4096;
constexpr std::size_t kBlock = std::size_t{1} << 20;

// Fills a buffer sized in advance and checks no bounds, so encode must count exactly the bytes it
// goes on to write.
struct Writer {
  SecretBytes out;
  std::size_t at = 0;
  void u64(std::uint64_t v) {
    // Little-endian on every machine: 0x0102 is stored as 02 01 and six zero bytes.
    for (int i = 0; i < 8; ++i) out[at++] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void bytes(ByteView b) {
    if (!b.empty()) std::copy(b.begin(), b.end(), out.data() + at);
    at += b.size();
  }
};

// Failure sticks: a read past the end clears `ok`, leaves `at` where it was and returns zero or an
// empty view. decode can thus read several fields and test `ok` once at the end, but must test it
// before copying a fixed-size value.
struct Reader {
  ByteView in;
  std::size_t at = 0;
  bool ok = true;
  std::uint64_t u64() {
    if (in.size() - at < 8) {
      ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | in[at + static_cast<std::size_t>(i)];
    at += 8;
    return v;
  }
  ByteView bytes(std::uint64_t n) {
    // Compared by subtraction because `at` stays within the input, while at + n could wrap for a
    // huge length found in the file.
    if (in.size() - at < n) {
      ok = false;
      return {};
    }
    ByteView out = in.subspan(at, static_cast<std::size_t>(n));
    at += static_cast<std::size_t>(n);
    return out;
  }
};

// magic 2 | kind u64 | salt 16 | final length u64 | area length u64 | area | name length u64 |
// name | pending length u64 | pending | wipe u64 (0 or 1) | offset u64 | length u64 | key 32 |
// SHA-256 of everything before. A journal of magic 1 ends after the name.
SecretBytes encode(const VaultJournal& j) {
  // Must list the same fields as the writes below: 152 fixed bytes plus the three variable parts.
  // A new field needs its term here too.
  const std::size_t size = 8 + 8 + 16 + 8 + 8 + j.header_area.size() + 8 + j.replacement.size() +
                           8 + j.pending_anchor.size() + 8 + 8 + 8 + 32 + 32;
  Writer w{SecretBytes(size)};
  w.bytes(kJournalMagic2);
  w.u64(static_cast<std::uint64_t>(j.kind));
  w.bytes(j.salt);
  w.u64(j.final_length);
  w.u64(j.header_area.size());
  w.bytes(j.header_area.view());
  w.u64(j.replacement.size());
  w.bytes(as_bytes(j.replacement));
  w.u64(j.pending_anchor.size());
  w.bytes(as_bytes(j.pending_anchor));
  // Without a wipe the three fields are still written, under flag 0, so the layout stays the same.
  const VaultWipe wipe = j.wipe.value_or(VaultWipe{});
  w.u64(j.wipe ? 1 : 0);
  w.u64(wipe.offset);
  w.u64(wipe.length);
  w.bytes(wipe.key);
  // Taken before the digest itself is appended, so it covers everything from the magic to the wipe
  // key.
  const auto digest = crypto::sha256(ByteView(w.out.data(), w.at));
  w.bytes(digest);
  return std::move(w.out);
}

Result<VaultJournal> decode(ByteView in) {
  auto damaged = [] { return fail("vault header journal is damaged"); };
  // 40 bytes are the least that hold a magic and a digest. The subtraction of 32 and the magic
  // comparison below rely on it.
  if (in.size() < 8 + 32) return damaged();
  const auto digest = crypto::sha256(in.first(in.size() - 32));
  // Compared before a field is read, so a journal cut short is refused before its lengths are
  // used.
  if (!std::equal(digest.begin(), digest.end(), in.end() - 32)) return damaged();
  const bool v1 = std::equal(kJournalMagic1.begin(), kJournalMagic1.end(), in.begin());
  const bool v2 = std::equal(kJournalMagic2.begin(), kJournalMagic2.end(), in.begin());
  if (!v1 && !v2) return damaged();
  Reader r{in.first(in.size() - 32), 8};
  VaultJournal j;
  const std::uint64_t kind = r.u64();
  if (kind < 1 || kind > 3) return damaged();
  j.kind = static_cast<JournalKind>(kind);
  const ByteView salt = r.bytes(16);
  if (r.ok) std::copy(salt.begin(), salt.end(), j.salt.begin());
  j.final_length = r.u64();
  const std::uint64_t area = r.u64();
  // A header area is whole or absent. Writing part of one over the container's start would mix two
  // headers.
  if (area != 0 && area != kHeaderAreaSize) return damaged();
  j.header_area = SecretBytes(r.bytes(area));
  // A name length beyond the input yields an empty name and clears `ok`, which the last check
  // catches.
  const ByteView name = r.bytes(r.u64());
  j.replacement.assign(reinterpret_cast<const char*>(name.data()), name.size());
  // A journal of magic 1 skips this, leaving the pending anchor empty and the wipe unset, so
  // recovery applies neither.
  if (v2) {
    const std::uint64_t pending = r.u64();
    if (pending > kPendingCap) return damaged();
    const ByteView text = r.bytes(pending);
    j.pending_anchor.assign(reinterpret_cast<const char*>(text.data()), text.size());
    const std::uint64_t has_wipe = r.u64();
    VaultWipe wipe;
    wipe.offset = r.u64();
    wipe.length = r.u64();
    const ByteView key = r.bytes(32);
    if (r.ok) std::copy(key.begin(), key.end(), wipe.key.begin());
    if (has_wipe > 1) return damaged();
    if (has_wipe == 1) j.wipe = wipe;
  }
  // Left-over bytes count as damage just like missing ones: the fields must end exactly where the
  // digest begins.
  if (!r.ok || r.at != r.in.size()) return damaged();
  return j;
}

// The keystream of a wipe key (AES-256-CTR under a zero nonce, as the GCM stream produces it),
// handed out in order.
class WipeStream {
 public:
  static Result<WipeStream> start(const VaultWipe& wipe) {
    // With the nonce fixed, the stream depends on the key alone. Recovery can therefore write
    // again the very bytes that vault_digest_after hashed.
    const std::array<std::uint8_t, 12> nonce{};
    return WipeStream(ZUB_TRY(crypto::Aes256GcmStream::seal(wipe.key, nonce)));
  }
  // Encrypting zeros leaves the bare keystream. The position carries over between calls, so a
  // wiped range must be requested from its start and without gaps; the sizes of the pieces do not
  // matter.
  void next(MutableByteView out) {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    stream_.update_in_place(out);
  }

 private:
  explicit WipeStream(crypto::Aes256GcmStream s) : stream_(std::move(s)) {}
  crypto::Aes256GcmStream stream_;
};

Status salt_matches(const fs::path& file_path, const Salt& salt) {
  auto file = platform::open_read_nofollow(file_path);
  if (!file) return fail_with(std::move(file).error(), "open {}", secure_fs::quoted_path(file_path));
  // 28 bytes reach just to the end of the salt, which lies at 12..27.
  std::array<std::uint8_t, 28> head{};
  ZUB_TRY(read_exact_at(*file, head, 0));
  if (!std::equal(salt.begin(), salt.end(), head.begin() + 12))
    return fail("vault header journal does not belong to {}", secure_fs::quoted_path(file_path));
  return {};
}

}  // namespace journal_detail

fs::path vault_journal_path(const fs::path& container) { return vault_companion_path(container, "bin.journal"); }

fs::path vault_compact_path(const fs::path& container) { return vault_companion_path(container, "bin.compact"); }

// Builds the paths without looking at the disk, so some of the files may not exist.
std::vector<fs::path> vault_written_files(const fs::path& container) {
  return {container,
          vault_sidecar_path(container),
          vault_pending_anchor_path(container),
          vault_anchor_file_path(container),
          vault_journal_path(container),
          vault_compact_path(container)};
}

// Has to succeed before the container is touched. As the write is atomic, recovery finds a whole
// journal or none.
Status vault_journal_write(const fs::path& container, const VaultJournal& journal) {
  const SecretBytes bytes = journal_detail::encode(journal);
  return secure_fs::write_atomic_owner_only(vault_journal_path(container), bytes);
}

Status vault_journal_clear(const fs::path& container) {
  const fs::path path = vault_journal_path(container);
  auto removed = platform::remove_file(path);
  if (!removed) return fail_with(std::move(removed).error(), "remove {}", secure_fs::quoted_path(path));
  fs::path dir = container.parent_path();
  // A bare file name has an empty parent path; "." names the current folder for the sync.
  if (dir.empty()) dir = ".";
  // The journal is gone; a folder the disk does not confirm may bring it back after a power loss.
  ZUB_TRY_CTX(platform::sync_dir(dir), "remove {}", secure_fs::quoted_path(path));
  return {};
}

// Call it once the container is in its final state and confirmed by the disk. The journal goes
// last, so a stop before that makes the next recovery write the sidecar and the anchor again.
Status vault_finish_change(const fs::path& container, const VaultJournal& journal,
                           std::string_view digest) {
  // An empty digest costs a full read of the container; a caller that already has the value from
  // vault_digest_after can pass it instead.
  if (digest.empty()) {
    ZUB_TRY(vault_write_sha256_sidecar(container));
  } else {
    ZUB_TRY(vault_write_sidecar_digest(container, digest));
  }
  // A rollback applies neither the header area nor the wipe, so the anchor belonging to that
  // change is not written either.
  if (journal.kind != JournalKind::rollback && !journal.pending_anchor.empty())
    ZUB_TRY(secure_fs::write_atomic_owner_only(vault_pending_anchor_path(container),
                                               as_bytes(journal.pending_anchor)));
  return vault_journal_clear(container);
}

Status vault_apply_wipe(platform::File& file, const VaultWipe& wipe) {
  journal_detail::WipeStream stream = ZUB_TRY(journal_detail::WipeStream::start(wipe));
  // At most 1 MiB is held at a time. A wipe of 2.5 MiB at offset 2 MiB is written in three parts,
  // at 2, 3 and 4 MiB; one of length 0 writes nothing.
  Bytes block(static_cast<std::size_t>(std::min<std::uint64_t>(journal_detail::kBlock, wipe.length)));
  for (std::uint64_t done = 0; done < wipe.length;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), wipe.length - done));
    const MutableByteView part(block.data(), n);
    stream.next(part);
    ZUB_TRY(file.write_all_at(part, wipe.offset + done));
    done += n;
  }
  return {};
}

// Predicts the digest of the changed container without writing to it: `area` stands in for the
// file's first bytes, the keystream for the wiped range, and the rest is read from disk up to
// `length`.
Result<std::string> vault_digest_after(const fs::path& container, ByteView area,
                                       std::uint64_t length, const std::optional<VaultWipe>& wipe) {
  auto file = platform::open_read_nofollow(container);
  if (!file) return fail_with(std::move(file).error(), "open {}", secure_fs::quoted_path(container));
  crypto::Sha256 hasher;
  std::uint64_t at = 0;
  if (!area.empty()) {
    hasher.update(area);
    at = area.size();
  }
  std::optional<journal_detail::WipeStream> stream;
  if (wipe) stream.emplace(ZUB_TRY(journal_detail::WipeStream::start(*wipe)));
  std::vector<std::uint8_t> block(journal_detail::kBlock);
  while (at < length) {
    std::uint64_t end = std::min<std::uint64_t>(length, at + block.size());
    // Pieces are cut at the wipe's edges, so each lies wholly inside or outside it. After a 1 MiB
    // area, with a wipe of 1 MiB at 1.5 MiB and a length of 4 MiB, they end at 1.5, 2.5, 3.5 and 4
    // MiB. The wipe must not begin inside `area`: the keystream would then start at the wrong
    // byte.
    const bool wiped = wipe && at >= wipe->offset && at < wipe->offset + wipe->length;
    if (wiped) end = std::min(end, wipe->offset + wipe->length);
    else if (wipe && at < wipe->offset) end = std::min(end, wipe->offset);
    const MutableByteView part(block.data(), static_cast<std::size_t>(end - at));
    if (wiped) {
      stream->next(part);
    } else {
      ZUB_TRY(read_exact_at(*file, part, at));
    }
    hasher.update(part);
    at = end;
  }
  return codec::hex_encode(hasher.finish());
}

// Run this before the container is opened for use. Without a journal it only clears left-overs;
// with one it completes or rolls back the change.
Status vault_recover_journal(const fs::path& container) {
  // What follows removes and renames beside the container: its folder is judged first.
  ZUB_TRY(secure_fs::refuse_foreign_folder(container.parent_path()));
  const fs::path path = vault_journal_path(container);
  // A writer killed while it replaced one of the vault's files left its temporary file beside it
  // (a journal's is a whole header area): every opening clears what such writers left.
  for (const fs::path& companion : {path, vault_sidecar_path(container), vault_pending_anchor_path(container),
                                    vault_anchor_file_path(container)})
    secure_fs::remove_dead_temp_files(companion);
  if (!platform::lstat_path(path)) {
    // A compaction copy without a journal was never switched in: an unfinished copy.
    const fs::path copy = vault_compact_path(container);
    if (platform::lstat_path(copy)) (void)platform::remove_file(copy);
    return {};
  }
  const Bytes bytes = ZUB_TRY_CTX(secure_fs::read_file_capped(path, journal_detail::kJournalCap),
                                  "vault header journal {}", secure_fs::quoted_path(path));
  // A journal that cannot be decoded ends the recovery with an error; the container stays
  // untouched and the journal stays in place.
  auto decoded = journal_detail::decode(bytes);
  if (!decoded) return fail("{}: {}", decoded.error().message(), secure_fs::quoted_path(path));
  const VaultJournal& j = *decoded;
  if (j.kind == JournalKind::replace) {
    const fs::path replacement = container.parent_path() / j.replacement;
    // No replacement file is taken to mean that the rename was done before the interruption, so
    // only the finishing steps remain.
    if (platform::lstat_path(replacement)) {
      ZUB_TRY(journal_detail::salt_matches(replacement, j.salt));
      ZUB_TRY_CTX(platform::rename_replace(replacement, container), "rename {} -> {}",
                  secure_fs::quoted_path(replacement), secure_fs::quoted_path(container));
      fs::path dir = container.parent_path();
      // The journal stays until the disk confirms the rename: the next recovery finds the rest.
      if (Status synced = platform::sync_dir(dir.empty() ? fs::path(".") : dir); !synced)
        return std::unexpected(secure_fs::saved_unconfirmed(std::move(synced).error(), container.string()));
    }
  } else {
    // Forward and rollback both work on the container itself and both set the final length; only
    // forward writes the header area and the wipe first. The salt is compared before the file is
    // opened for writing, so a journal of another container changes nothing.
    ZUB_TRY(journal_detail::salt_matches(container, j.salt));
    auto file = platform::open_read_write_nofollow(container);
    if (!file) return fail_with(std::move(file).error(), "failed to open {}", secure_fs::quoted_path(container));
    if (j.kind == JournalKind::forward && !j.header_area.empty())
      ZUB_TRY(file->write_all_at(j.header_area, 0));
    if (j.kind == JournalKind::forward && j.wipe) ZUB_TRY(vault_apply_wipe(*file, *j.wipe));
    // Comes after the writes, so the file ends at the recorded length even if one of them extended
    // it.
    ZUB_TRY(file->truncate(j.final_length));
    // The journal stays until the disk confirms the container: the next opening writes it again.
    ZUB_TRY_CTX(file->sync(), "flush {}", secure_fs::quoted_path(container));
  }
  // No digest is passed, so the sidecar is made from the container as it now lies on disk.
  return vault_finish_change(container, j);
}

}  // namespace zub::local_vault
