#include "local_vault/session.hpp"

#include <array>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "core/time_format.hpp"
#include "core/utf8.hpp"
#include "crypto/aead_stream.hpp"
#include "crypto/sha2.hpp"
#include "json/record.hpp"
#include "local_vault/anchor_files.hpp"
#include "local_vault/digests.hpp"
#include "local_vault/journal.hpp"
#include "local_vault/receipt.hpp"
#include "local_vault/seal.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"
#include "secure_fs/arriving_file.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/output_filename.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/ui_lang.hpp"
#include "seeds/bip39.hpp"

namespace zub::local_vault {

namespace session_detail {

constexpr std::size_t kWipeChunk = 8192;

template <std::size_t N>
Status random_into(std::array<std::uint8_t, N>& out) {
  auto filled = platform::random_fill(out);
  if (!filled) return fail_with(std::move(filled).error(), "random source");
  return {};
}

Result<platform::File> open_container(const fs::path& path) {
  auto file = platform::open_read_write_nofollow(path);
  if (!file) return fail_with(std::move(file).error(), "failed to open {}", secure_fs::quoted_path(path));
  return file;
}

Result<Nonce> fresh_nonce() {
  Nonce n{};
  ZUB_TRY(random_into(n));
  return n;
}

// The new header and its 1 MiB area for `metadata` under the session's key.
struct PreparedHeader {
  VaultHeader header;
  SecretBytes area;
};

// `stored` is the header as the file holds it now (it locates the seed ciphertext); `next` the
// header to write, which takes the new metadata nonce and length.
Result<PreparedHeader> prepare_header(platform::File& file, const VaultHeader& stored,
                                      const VaultHeader& next, const VaultMetadata& metadata,
                                      Key32 key) {
  const Nonce nonce = ZUB_TRY(fresh_nonce());
  const SecretBytes plain = json::write_secret(metadata, json::Style::compact);
  const Bytes metadata_ct = ZUB_TRY(vault_encrypt_blob(key, nonce, plain));
  const Bytes seed_ct = ZUB_TRY(vault_read_seed_ciphertext(file, stored));
  PreparedHeader out{next, {}};
  out.header.stored_prefix_len = 0;
  out.header.metadata_nonce = nonce;
  out.header.metadata_len = metadata_ct.size();
  auto area = ZUB_TRY(vault_header_area(out.header, metadata_ct, seed_ct));
  out.area = std::move(area.first);
  out.header.stored_prefix_len = area.second;
  return out;
}

// Blocks of 1 MiB: large enough for full speed, small enough that a file of any size costs the
// same few megabytes.
constexpr std::size_t kStreamBlock = std::size_t{1} << 20;

// The container's SHA-256 as it will be once `area` is its header and it is `length` bytes long,
// read from byte kHeaderAreaSize on (bytes no commit changes).
using ContainerDigest = std::function<Result<std::string>()>;

Status flush_container(platform::File& file, const fs::path& path) {
  return with_context(file.sync(), "flush {}", secure_fs::quoted_path(path));
}

// A change made durable: the digest of the container it leads to (from `digest` when given,
// computed meanwhile) and that state's pending anchor go into the journal first; then the header
// area, the wipe and the length in place, the flush, the sidecar, the pending anchor, the journal
// removed. A kill at any point leaves the container and its pending anchor moving together.
Status commit_change(const VaultSession& session, const VaultHeader& next, platform::File& file,
                     VaultJournal journal, const ContainerDigest& digest = {}) {
  std::string sha;
  if (digest) {
    if (auto known = digest()) sha = std::move(*known);
  }
  if (sha.empty())
    sha = ZUB_TRY(vault_digest_after(session.path, journal.header_area.view(), journal.final_length,
                                     journal.wipe));
  journal.pending_anchor = pending_anchor_text(session, next, sha);
  ZUB_TRY(vault_journal_write(session.path, journal));
  // Each step names the container: an I/O error alone would not say which file failed.
  const std::string shown = secure_fs::quoted_path(session.path);
  if (!journal.header_area.empty()) ZUB_TRY_CTX(file.write_all_at(journal.header_area, 0), "write {}", shown);
  if (journal.wipe) ZUB_TRY_CTX(vault_apply_wipe(file, *journal.wipe), "write {}", shown);
  ZUB_TRY_CTX(file.truncate(journal.final_length), "write {}", shown);
  // A change the disk did not confirm is no change made: the journal stays, and the recovery
  // writes it again.
  ZUB_TRY(flush_container(file, session.path));
  return vault_finish_change(session.path, journal, sha);
}

// The header rewrite of `prepared` at `final_length` through commit_change.
Status commit_header(const VaultSession& session, platform::File& file,
                     const PreparedHeader& prepared, std::uint64_t final_length,
                     const ContainerDigest& digest = {}) {
  VaultJournal journal;
  journal.kind = JournalKind::forward;
  journal.salt = prepared.header.salt;
  journal.final_length = final_length;
  journal.header_area = prepared.area.clone();
  return commit_change(session, prepared.header, file, std::move(journal), digest);
}

// Starts hashing the container as it will be after the commit (the new header area, then the
// file from byte kHeaderAreaSize to `length`) on a second thread, so that the hashing overlaps the
// flush and the header write instead of following them.
ContainerDigest container_digest_meanwhile(const fs::path& path, const PreparedHeader& prepared,
                                           std::uint64_t length) {
  struct Pending {
    std::future<Result<std::string>> future;
    std::optional<Result<std::string>> result;
  };
  auto task = std::make_shared<Pending>();
  auto run = [path, area = ByteView(prepared.area.view()), length]() -> Result<std::string> {
    crypto::Sha256 hasher;
    hasher.update(area);
    auto file = platform::open_read_nofollow(path);
    if (!file) return std::unexpected(std::move(file).error());
    std::vector<std::uint8_t> block(kStreamBlock);
    for (std::uint64_t at = kHeaderAreaSize; at < length;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - at));
      ZUB_TRY(read_exact_at(*file, MutableByteView(block.data(), n), at));
      hasher.update(ByteView(block.data(), n));
      at += n;
    }
    return codec::hex_encode(hasher.finish());
  };
  try {
    task->future = std::async(std::launch::async, run);
  } catch (const std::system_error&) {
    return {};  // no thread to be had: the sidecar is computed after the commit as usual
  }
  return [task]() -> Result<std::string> {
    if (!task->result) task->result = task->future.get();
    return *task->result;
  };
}

Status journal_rollback_to(const fs::path& path, const Salt& salt, std::uint64_t length) {
  VaultJournal journal;
  journal.kind = JournalKind::rollback;
  journal.salt = salt;
  journal.final_length = length;
  return vault_journal_write(path, journal);
}

// After a failure part-way through a change: finish or undo it now (the error that stopped the
// change is what the caller reports). Whether the container holds the change `next` now: a
// journal that moves forward finishes it, here or, when the disk still fails, at the next opening,
// so the session takes it then, and the error says so.
bool settle_after_failure(const fs::path& path, const VaultHeader& next) {
  (void)vault_recover_journal(path);
  auto file = platform::open_read_nofollow(path);
  if (!file) return false;
  auto header = vault_read_header(*file);
  return header && vault_header_fingerprint(*header) == vault_header_fingerprint(next);
}

// The error of a change that failed in a step after the container had it (its flush, its sidecar,
// its pending anchor).
Error change_kept(Error cause) {
  static constexpr secure_fs::UiText kChangeKept{
      "the change is in the vault, but the disk did not confirm every step of it",
      "изменение внесено в vault, но диск подтвердил не каждый его шаг"};
  return std::move(cause).context(std::string(kChangeKept.now()));
}

// SHA-256 of a file's blocks, each hashed on a second thread while this one encrypts (or writes)
// the same block: hashing and encryption then cost the time of the slower, not of both. One
// thread serves the whole file. The caller leaves the block unchanged until wait() returns.
class BlockHasher {
 public:
  BlockHasher() {
    try {
      worker_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // no thread to be had: every block is hashed on the caller's thread
    }
  }
  BlockHasher(const BlockHasher&) = delete;
  BlockHasher& operator=(const BlockHasher&) = delete;
  ~BlockHasher() {
    if (!worker_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }
  void start(ByteView block) {
    if (!worker_.joinable()) {
      hasher_.update(block);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      block_ = block;
      busy_ = true;
    }
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
  }
  std::string finish() {
    wait();
    return codec::hex_encode(hasher_.finish());
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return busy_ || stop_; });
      if (stop_ && !busy_) return;
      const ByteView block = block_;
      lock.unlock();
      hasher_.update(block);
      lock.lock();
      busy_ = false;
      changed_.notify_all();
    }
  }

  crypto::Sha256 hasher_;
  std::mutex mutex_;
  std::condition_variable changed_;
  ByteView block_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread worker_;
};

// Fills `out` from `source`; a source that ends early changed since its size was taken.
Status fill_from(const VaultSource& source, MutableByteView out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const std::size_t n = ZUB_TRY(source(out.subspan(got)));
    if (n == 0) return fail("file changed while it was read");
    got += n;
  }
  return {};
}

// Reads `size` bytes from `source`, hashing and encrypting them block by block into `file` at
// `at`, then the tag; the result is the plaintext's SHA-256 in hex.
// A write that fails names `name`, the file being added: the container's own name says nothing of
// which file did not fit.
Result<std::string> seal_into(platform::File& file, Key32 key, const Nonce& nonce, std::uint64_t at,
                              std::uint64_t size, const VaultSource& source, std::string_view name) {
  auto gcm = crypto::Aes256GcmStream::seal(key, nonce);
  if (!gcm) return fail("encryption failed");
  BlockHasher hasher;
  const auto block_size = static_cast<std::size_t>(std::min<std::uint64_t>(kStreamBlock, size));
  SecretBytes plain(block_size);
  Bytes sealed(block_size);
  for (std::uint64_t done = 0; done < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block_size, size - done));
    const MutableByteView part(plain.data(), n);
    ZUB_TRY(fill_from(source, part));
    hasher.start(part);
    const MutableByteView out(sealed.data(), n);
    gcm->update(part, out);
    auto written = file.write_all_at(out, at + done);
    hasher.wait();
    ZUB_TRY_CTX(std::move(written), "add {}", name);
    done += n;
  }
  std::array<std::uint8_t, 1> extra{};
  if (ZUB_TRY(source(extra)) != 0) return fail("file changed while it was read");
  const crypto::AeadTag tag = gcm->seal_finish();
  ZUB_TRY_CTX(file.write_all_at(tag, at + size), "add {}", name);
  return hasher.finish();
}

// Decrypts a stored file block by block: `start` learns the plaintext size, `sink` takes each
// piece with its offset. The pieces are unchecked until this returns success (the tag and the
// recorded digest both matched), so sinks keep them out of sight until then.
Status open_blob(const VaultSession& session, const VaultFileEntry& entry,
                 const std::function<Status(std::uint64_t)>& start,
                 const std::function<Status(ByteView, std::uint64_t)>& sink) {
  auto file = platform::open_read_nofollow(session.path);
  if (!file) return fail_with(std::move(file).error(), "failed to open {}", secure_fs::quoted_path(session.path));
  const platform::FileInfo info = ZUB_TRY(file->info());
  if (entry.stored_size > info.size || entry.offset > info.size - entry.stored_size)
    return fail("unexpected end of file");
  if (entry.nonce.size() != 12) return fail("invalid nonce length");
  if (entry.stored_size < crypto::kAeadTagSize) return fail("decryption failed");
  const std::uint64_t size = entry.stored_size - crypto::kAeadTagSize;
  auto gcm = crypto::Aes256GcmStream::open(session.key.view(), entry.nonce);
  if (!gcm) return fail("decryption failed");
  ZUB_TRY(start(size));
  BlockHasher hasher;
  SecretBytes block(static_cast<std::size_t>(std::min<std::uint64_t>(kStreamBlock, size)));
  for (std::uint64_t done = 0; done < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
    const MutableByteView part(block.data(), n);
    ZUB_TRY(read_exact_at(*file, part, entry.offset + done));
    gcm->update_in_place(part);
    hasher.start(part);
    Status taken = sink(part, done);
    hasher.wait();
    ZUB_TRY(std::move(taken));
    done += n;
  }
  crypto::AeadTag tag{};
  ZUB_TRY(read_exact_at(*file, tag, entry.offset + size));
  ZUB_TRY(gcm->open_finish(tag));
  if (!entry.sha256.empty() && hasher.finish() != entry.sha256)
    return fail("vault file integrity check failed: sha256 mismatch for {}", codec::quoted(entry.name));
  return {};
}

// A stored file decrypted and sealed again under `nonce` block by block, written to `out` at
// `at`; the result is the stored size. What was written counts only when this succeeds (the old
// tag and digest matched).
Result<std::uint64_t> reseal_into(const VaultSession& session, const VaultFileEntry& entry,
                                  const Nonce& nonce, platform::File& out, std::uint64_t at) {
  auto gcm = crypto::Aes256GcmStream::seal(session.key.view(), nonce);
  if (!gcm) return fail("encryption failed");
  SecretBytes block;
  std::uint64_t size = 0;
  ZUB_TRY(open_blob(session, entry, [&](std::uint64_t total) -> Status {
    size = total;
    block = SecretBytes(static_cast<std::size_t>(std::min<std::uint64_t>(kStreamBlock, total)));
    return {};
  }, [&](ByteView piece, std::uint64_t offset) -> Status {
    const MutableByteView part(block.data(), piece.size());
    if (!piece.empty()) std::memcpy(part.data(), piece.data(), piece.size());
    gcm->update_in_place(part);
    return out.write_all_at(part, at + offset);
  }));
  const crypto::AeadTag tag = gcm->seal_finish();
  ZUB_TRY(out.write_all_at(tag, at + size));
  return size + crypto::kAeadTagSize;
}

Status check_against_seal(const VaultHeader& header, const VaultMetadata& metadata) {
  if (!header.self_seal) return {};
  const VaultSelfSeal& seal = *header.self_seal;
  if (metadata.vault_id != seal.vault_id)
    return fail("vault metadata id does not match self signature");
  if (metadata.capacity_bytes != seal.capacity_bytes)
    return fail("vault metadata capacity does not match self signature");
  if (seal.vault_name_hash && blake3_hex(as_bytes(metadata.vault_name)) != *seal.vault_name_hash)
    return fail("vault metadata name does not match self signature");
  return {};
}

// A pending anchor is a few kilobytes; what is bigger under its name is no anchor of ours.
constexpr std::uint64_t kPendingAnchorCap = 1u << 20;

// A vault that did not take its name leaves no pending anchor of its own: the name is given back
// as it was before (another vault's anchor, or nothing), but only while it still holds the one
// this run wrote: one written since belongs to whoever took the vault's name.
void settle_pending_after_failed_create(const fs::path& pending_path, std::string_view written,
                                        const std::optional<Bytes>& before) {
  auto now = secure_fs::read_file_capped(pending_path, kPendingAnchorCap);
  if (!now || as_text(*now) != written) return;
  if (before)
    (void)secure_fs::write_atomic_owner_only(pending_path, *before);
  else
    (void)platform::remove_file(pending_path);
}

}  // namespace session_detail

fs::path vault_state_dir() { return secure_fs::data_subdir(secure_fs::kVaultDirVar, "vault"); }

void vault_audit_append(std::string_view vault_id, std::string_view event) {
  const fs::path log = vault_state_dir() / "vault_audit.log";
  if (!secure_fs::ensure_parent_dir(log)) return;
  auto file = platform::open_or_create_owner_only(log);
  if (!file) return;
  auto info = file->info();
  if (!info) return;
  const std::string when =
      format_civil(platform::local_time(platform::wall_clock_now().secs), "%Y-%m-%d %H:%M:%S");
  const std::string line = fmt::format("[{}] {} vault_id={}\n", when, event, vault_id);
  (void)file->write_all_at(as_bytes(line), info->size);
}

Status vault_create(const fs::path& path, std::string_view vault_name, std::uint64_t size_gb,
                    std::string_view password, std::string_view seed_text) {
  using namespace session_detail;
  if (size_gb == 0) return fail("size_gb must be > 0");
  if (path.has_parent_path()) {
    auto made = secure_fs::ensure_parent_dir(path);
    if (!made)
      return fail_with(std::move(made).error(), "failed to create {}", secure_fs::quoted_path(path.parent_path()));
  }
  if (size_gb > kMaxSizeGb) return fail("size_gb overflow");
  VaultHeader header;
  header.format_version = kCurrentFormatVersion;
  ZUB_TRY(random_into(header.salt));
  ZUB_TRY(random_into(header.metadata_nonce));
  ZUB_TRY(random_into(header.seed_nonce));
  const std::string_view trimmed = codec::trim(password);
  const SecretBytes canonical = ZUB_TRY(seeds::parse_bip39_phrase(seed_text));
  const SecretBytes recovery_key = ZUB_TRY(vault_recovery_kdf(canonical, header.salt));
  const secure_mem::LockedSecret32 master = ZUB_TRY(secure_mem::locked_secret32_random());
  std::array<std::uint8_t, 4> id{};
  ZUB_TRY(random_into(id));

  VaultMetadata metadata;
  metadata.vault_id = "vzub-" + codec::hex_encode(id);
  metadata.vault_name = std::string(vault_name);
  metadata.capacity_bytes = size_gb * 1073741824ULL;
  metadata.next_offset = kHeaderAreaSize;
  const SecretBytes metadata_plain = json::write_secret(metadata, json::Style::compact);
  const Bytes metadata_ct =
      ZUB_TRY(vault_encrypt_blob(master.view(), header.metadata_nonce, metadata_plain));
  const Bytes seed_ct = ZUB_TRY(vault_encrypt_blob(master.view(), header.seed_nonce, canonical));
  header.metadata_len = metadata_ct.size();
  header.seed_len = seed_ct.size();
  ZUB_TRY(random_into(header.verifier_nonce));
  ZUB_TRY(random_into(header.recovery_nonce));
  header.challenge_table =
      ZUB_TRY(vault_build_challenge_table(trimmed, canonical.text(), header.salt, master.view()));
  header.password_verifier =
      ZUB_TRY(vault_password_wrap_key(trimmed, header.salt, header.verifier_nonce));
  const Bytes wrap =
      ZUB_TRY(vault_encrypt_blob(recovery_key, header.recovery_nonce, master.view()));
  if (wrap.size() != 48) return fail("wrapped recovery master key length mismatch");
  std::copy(wrap.begin(), wrap.end(), header.recovery_wrap.begin());
  header.self_seal = ZUB_TRY(vault_self_seal_sign(header, metadata, canonical.text()));
  const auto area = ZUB_TRY(vault_header_area(header, metadata_ct, seed_ct));

  // Written whole under a temporary name first: a creation cut short (killed, disk full) leaves
  // no half container under the vault's name to block the next try.
  secure_fs::ArrivingFile file =
      ZUB_TRY_CTX(secure_fs::ArrivingFile::start(path), "create vault {}", secure_fs::quoted_path(path));
  ZUB_TRY(file.file().write_all_at(area.first, 0));
  // Its first pending anchor is beside it before the vault takes its name: a kill at any point
  // later leaves a vault that opens waiting for the node's signature, never as an unsigned one.
  const fs::path pending_path = vault_pending_anchor_path(path);
  std::string pending;
  {
    auto pending_for_temp = [&]() -> Result<std::string> {
      platform::File written = ZUB_TRY(platform::open_read_nofollow(file.temp_path()));
      VaultHeader stored = ZUB_TRY(vault_read_header(written));
      VaultSession fresh(std::move(stored), file.temp_path(), metadata,
                         secure_mem::locked_secret32_new(master.view()));
      // The new container holds the header area and nothing else.
      std::string text = pending_anchor_text(fresh, fresh.header, sha256_bytes(area.first));
      vault_session_drop(fresh);
      return text;
    };
    // The temporary file is no name the user knows: the error names the vault being created.
    pending = ZUB_TRY_CTX(pending_for_temp(), "create vault {}", secure_fs::quoted_path(path));
  }
  // What lay under the pending anchor's name before: should the vault not take its name (another
  // one took it meanwhile, a failed rename), the name is given back as it was.
  std::optional<Bytes> pending_before;
  if (!pending.empty()) {
    if (platform::lstat_path(pending_path)) {
      auto before = secure_fs::read_file_capped(pending_path, kPendingAnchorCap);
      if (before) pending_before = std::move(*before);
    }
    // Written but not confirmed by the disk, it still names a vault that is not made.
    if (Status written = secure_fs::write_atomic_owner_only(pending_path, as_bytes(pending)); !written) {
      settle_pending_after_failed_create(pending_path, pending, pending_before);
      return written;
    }
  }
  if (auto committed = file.commit(); !committed) {
    // A vault that took its name stays with its anchor: only its folder was not confirmed.
    if (!pending.empty() && !file.placed()) settle_pending_after_failed_create(pending_path, pending, pending_before);
    return fail_with(std::move(committed).error(), "create vault {}", secure_fs::quoted_path(path));
  }
  ZUB_TRY(secure_fs::restrict_to_owner(path));
  return vault_write_sha256_sidecar(path);
}

Status vault_save_metadata_as(VaultSession& session, VaultMetadata metadata) {
  using namespace session_detail;
  ZUB_TRY(vault_recover_journal(session.path));
  platform::File file = ZUB_TRY(open_container(session.path));
  PreparedHeader prepared =
      ZUB_TRY(prepare_header(file, session.header, session.header, metadata, session.key.view()));
  const platform::FileInfo info = ZUB_TRY(file.info());
  auto committed = commit_header(session, file, prepared, info.size);
  if (!committed && !settle_after_failure(session.path, prepared.header)) return committed;
  session.header = std::move(prepared.header);
  session.metadata = std::move(metadata);
  if (!committed) return std::unexpected(change_kept(std::move(committed).error()));
  return {};
}

Status vault_save_metadata(VaultSession& session) {
  return vault_save_metadata_as(session, session.metadata);
}

Status vault_add_stream(VaultSession& session, std::string_view file_name, std::uint64_t size,
                        const VaultSource& source) {
  using namespace session_detail;
  const std::string name = ZUB_TRY(secure_fs::check_output_filename(file_name));
  const Nonce nonce = ZUB_TRY(fresh_nonce());
  const std::uint64_t offset = session.metadata.next_offset;
  if (size > UINT64_MAX - crypto::kAeadTagSize) return fail("offset overflow");
  const std::uint64_t stored = size + crypto::kAeadTagSize;
  if (stored > UINT64_MAX - offset) return fail("offset overflow");
  const std::uint64_t end = offset + stored;
  if (end > session.metadata.capacity_bytes) return fail("vault full");

  ZUB_TRY(vault_recover_journal(session.path));
  platform::File file = ZUB_TRY(open_container(session.path));
  VaultMetadata next = session.metadata;
  // The digest is known only once the last byte is read; a stand-in of its length lets the size
  // check (the table must still fit the header area) run before the first byte is written.
  next.files.push_back(VaultFileEntry{name, std::string(64, '0'), offset, size, stored,
                                      std::vector<std::uint8_t>(nonce.begin(), nonce.end()),
                                      false});
  next.next_offset = end;
  ZUB_TRY(vault_header_fits(
      session.header,
      json::write_secret(next, json::Style::compact).size() + crypto::kAeadTagSize));
  const platform::FileInfo info = ZUB_TRY(file.info());
  const std::uint64_t old_length = info.size;
  ZUB_TRY(journal_rollback_to(session.path, session.header.salt, old_length));
  // The header the change leads to, once it is made.
  std::optional<VaultHeader> next_header;
  auto finish = [&]() -> Status {
    std::string digest = ZUB_TRY(seal_into(file, session.key.view(), nonce, offset, size, source, name));
    next.files.back().sha256 = std::move(digest);
    PreparedHeader prepared =
        ZUB_TRY(prepare_header(file, session.header, session.header, next, session.key.view()));
    next_header = prepared.header;
    const std::uint64_t final_length = std::max(old_length, end);
    const ContainerDigest container = container_digest_meanwhile(session.path, prepared, final_length);
    // The blob is on the disk before the header that lists it: a blob the disk did not confirm
    // is undone with the rest.
    Status committed = flush_container(file, session.path);
    if (committed) committed = commit_header(session, file, prepared, final_length, container);
    if (container) (void)container();  // the hashing thread reads `prepared`: it ends first
    return committed;
  };
  auto committed = finish();
  if (!committed && !(next_header && settle_after_failure(session.path, *next_header))) {
    if (!next_header) settle_after_failure(session.path, session.header);
    return committed;
  }
  session.header = std::move(*next_header);
  session.metadata = std::move(next);
  if (!committed) return std::unexpected(change_kept(std::move(committed).error()));
  return {};
}

Status vault_add_blob(VaultSession& session, std::string_view file_name, ByteView bytes) {
  std::size_t at = 0;
  return vault_add_stream(session, file_name, bytes.size(), [&](MutableByteView out) {
    const std::size_t n = std::min(out.size(), bytes.size() - at);
    if (n > 0) std::memcpy(out.data(), bytes.data() + at, n);
    at += n;
    return Result<std::size_t>(n);
  });
}

Status vault_add_file(VaultSession& session, std::string_view file_name, const fs::path& input) {
  const std::string shown = input.string();
  auto checked = secure_fs::open_regular_file(input);
  if (!checked) return fail_with(std::move(checked).error(), "failed to read {}", shown);
  secure_fs::OpenedFile opened = std::move(*checked);
  auto read = [&](MutableByteView out) -> Result<std::size_t> {
    auto n = opened.file.read_some(out);
    if (!n) return fail_with(std::move(n).error(), "failed to read {}", shown);
    return n;
  };
  return vault_add_stream(session, file_name, opened.size, read);
}

Result<SecretBytes> vault_read_file_verified(const VaultSession& session,
                                             const VaultFileEntry& entry) {
  SecretBytes plain;
  ZUB_TRY(session_detail::open_blob(session, entry, [&](std::uint64_t total) -> Status {
    if (total > SIZE_MAX) return fail("vault file too large for memory");
    plain = SecretBytes(static_cast<std::size_t>(total));
    return {};
  }, [&](ByteView piece, std::uint64_t at) -> Status {
    if (!piece.empty()) std::memcpy(plain.data() + at, piece.data(), piece.size());
    return {};
  }));
  return plain;
}

Status vault_verify_entry(const VaultSession& session, const VaultFileEntry& entry) {
  return session_detail::open_blob(
      session, entry, [](std::uint64_t) -> Status { return {}; },
      [](ByteView, std::uint64_t) -> Status { return {}; });
}

Status vault_extract_to(const VaultSession& session, const VaultFileEntry& entry,
                        const fs::path& output) {
  ZUB_TRY(secure_fs::ensure_parent_dir(output));
  // Only a whole file whose tag and digest checked takes the name, never over one already there;
  // a failure, an interrupt or a kill leaves no plaintext behind.
  secure_fs::ArrivingFile out = ZUB_TRY(secure_fs::ArrivingFile::start(output));
  ZUB_TRY(session_detail::open_blob(
      session, entry, [](std::uint64_t) -> Status { return {}; },
      [&](ByteView piece, std::uint64_t at) -> Status {
        auto written = out.file().write_all_at(piece, at);
        if (!written)
          return fail_with(std::move(written).error(), "write {}", secure_fs::shown_path(output));
        return {};
      }));
  return out.commit();
}

Status vault_wipe_region(const fs::path& path, std::uint64_t start, std::uint64_t length) {
  if (length == 0) return {};
  platform::File file = ZUB_TRY(session_detail::open_container(path));
  SecretBytes buffer(session_detail::kWipeChunk);
  std::uint64_t done = 0;
  while (done < length) {
    const std::size_t chunk = static_cast<std::size_t>(
        std::min<std::uint64_t>(session_detail::kWipeChunk, length - done));
    const MutableByteView part(buffer.data(), chunk);
    auto filled = platform::random_fill(part);
    if (!filled) return fail_with(std::move(filled).error(), "random source");
    ZUB_TRY_CTX(file.write_all_at(part, start + done), "write {}", secure_fs::quoted_path(path));
    done += chunk;
  }
  return {};
}

Status vault_delete_entry(VaultSession& session, std::size_t index) {
  using namespace session_detail;
  if (index >= session.metadata.files.size() || session.metadata.files[index].deleted)
    return fail("no such file in vault");
  const VaultFileEntry entry = session.metadata.files[index];
  VaultMetadata next = session.metadata;
  next.files[index].deleted = true;
  ZUB_TRY(vault_recover_journal(session.path));
  platform::File file = ZUB_TRY(open_container(session.path));
  PreparedHeader prepared =
      ZUB_TRY(prepare_header(file, session.header, session.header, next, session.key.view()));
  const platform::FileInfo info = ZUB_TRY(file.info());
  // The table and the wipe of the blob are one change: the journal finishes both, so a crash
  // never leaves a listed file whose blob is already wiped, nor a wipe the anchor did not expect.
  VaultJournal journal;
  journal.kind = JournalKind::forward;
  journal.salt = session.header.salt;
  journal.final_length = info.size;
  journal.header_area = prepared.area.clone();
  if (entry.offset < info.size && entry.stored_size > 0) {
    VaultWipe wipe;
    wipe.offset = entry.offset;
    wipe.length = std::min<std::uint64_t>(entry.stored_size, info.size - entry.offset);
    ZUB_TRY(random_into(wipe.key));
    journal.wipe = wipe;
  }
  auto committed = commit_change(session, prepared.header, file, std::move(journal));
  if (!committed && !settle_after_failure(session.path, prepared.header)) return committed;
  session.header = std::move(prepared.header);
  session.metadata = std::move(next);
  if (!committed) return std::unexpected(change_kept(std::move(committed).error()));
  return {};
}

Status vault_compact(VaultSession& session) {
  using namespace session_detail;
  // Recovery judges the container's folder first: the copy below is made only in one of the user's own.
  ZUB_TRY(vault_recover_journal(session.path));
  const fs::path temp = vault_compact_path(session.path);
  if (platform::lstat_path(temp))
    ZUB_TRY_CTX(platform::remove_file(temp), "remove {}", secure_fs::quoted_path(temp));
  auto created = platform::create_new_owner_only(temp);
  if (!created) return fail_with(std::move(created).error(), "create {}", secure_fs::quoted_path(temp));
  platform::File out = std::move(*created);
  platform::File in = ZUB_TRY(open_container(session.path));

  auto build = [&]() -> Result<PreparedHeader> {
    VaultMetadata next = session.metadata;
    next.files.clear();
    std::uint64_t position = kHeaderAreaSize;
    for (const VaultFileEntry& entry : session.metadata.files) {
      if (entry.deleted) continue;
      const Nonce nonce = ZUB_TRY(fresh_nonce());
      const std::uint64_t stored = ZUB_TRY(reseal_into(session, entry, nonce, out, position));
      next.files.push_back(
          VaultFileEntry{entry.name, entry.sha256, position, entry.original_size, stored,
                         std::vector<std::uint8_t>(nonce.begin(), nonce.end()), false});
      if (stored > UINT64_MAX - position) return fail("vault offset overflow during vacuum");
      position += stored;
    }
    next.next_offset = position;
    PreparedHeader prepared =
        ZUB_TRY(prepare_header(in, session.header, session.header, next, session.key.view()));
    ZUB_TRY(out.write_all_at(prepared.area, 0));
    ZUB_TRY(out.truncate(position));
    ZUB_TRY(out.sync());
    session.metadata = std::move(next);  // restored below when the switch fails
    return prepared;
  };
  const VaultMetadata before = session.metadata;
  auto prepared = build();
  out.close();
  in.close();
  if (!prepared) {
    session.metadata = before;
    (void)platform::remove_file(temp);
    return std::unexpected(std::move(prepared).error());
  }
  VaultJournal journal;
  journal.kind = JournalKind::replace;
  journal.salt = session.header.salt;
  journal.replacement = temp.filename().string();
  auto copy_sha = vault_file_sha256_hex(temp);
  Status switched = copy_sha ? Status{} : Status(std::unexpected(std::move(copy_sha).error()));
  if (switched) journal.pending_anchor = pending_anchor_text(session, prepared->header, *copy_sha);
  if (switched) switched = vault_journal_write(session.path, journal);
  if (switched) switched = vault_recover_journal(session.path);  // rename, sidecar, journal gone
  if (!switched) {
    session.metadata = before;
    return switched;
  }
  session.header = std::move(prepared->header);
  return {};
}

Result<SecretBytes> vault_legacy_seed(const VaultSession& session) {
  if (session.header.seed_len == 0) return fail("legacy vault: stored seed is unavailable");
  auto file = platform::open_read_nofollow(session.path);
  if (!file) return fail_with(std::move(file).error(), "failed to open {}", secure_fs::quoted_path(session.path));
  const Bytes ct = ZUB_TRY(vault_read_seed_ciphertext(*file, session.header));
  SecretBytes plain =
      ZUB_TRY(vault_decrypt_blob(session.key.view(), session.header.seed_nonce, ct));
  if (auto fault = utf8_fault(plain.text()))
    return fail("invalid stored vault seed utf8: {}", describe_utf8_fault(*fault));
  return plain;
}

Result<VaultSession> vault_unlock(const fs::path& path, Key32 master_key, bool strict) {
  using namespace session_detail;
  ZUB_TRY(vault_recover_journal(path));
  if (strict) ZUB_TRY(vault_verify_sidecar_strict(path));
  auto file = platform::open_read_nofollow(path);
  if (!file) return fail_with(std::move(file).error(), "failed to open {}", secure_fs::quoted_path(path));
  VaultHeader header = ZUB_TRY(vault_read_header(*file));
  ZUB_TRY(vault_verify_self_seal(header));
  if (header.node_receipt &&
      vault_verify_node_receipt_sig(header, *header.node_receipt) == VaultReceiptStatus::invalid)
    return fail("vault node receipt is invalid or does not match this vault");
  const Bytes metadata_ct = ZUB_TRY(vault_read_metadata_bytes(*file, header));
  const SecretBytes plain =
      ZUB_TRY(vault_decrypt_blob(master_key, header.metadata_nonce, metadata_ct));
  VaultMetadata metadata = ZUB_TRY(json::read<VaultMetadata>(plain.view()));
  ZUB_TRY(check_against_seal(header, metadata));
  vault_audit_append(metadata.vault_id, "UNLOCK_OK");
  if (!platform::stat_path(vault_sidecar_path(path))) ZUB_TRY(vault_write_sha256_sidecar(path));
  return VaultSession(std::move(header), path, std::move(metadata),
                      secure_mem::locked_secret32_new(master_key));
}

Result<SecretBytes> vault_unwrap_recovery(const VaultHeader& header, std::string_view seed_text) {
  const SecretBytes canonical = ZUB_TRY(seeds::parse_bip39_phrase(seed_text));
  const SecretBytes recovery_key = ZUB_TRY(vault_recovery_kdf(canonical, header.salt));
  auto master = vault_decrypt_blob(recovery_key, header.recovery_nonce, header.recovery_wrap);
  if (!master) return fail("seed recovery failed");
  if (master->size() != 32) return fail("invalid recovery master key");
  return master;
}

Result<SecretBytes> vault_open_challenge(const VaultHeader& header, ByteView password_key,
                                         std::size_t index,
                                         std::span<const std::string_view> words) {
  const std::size_t count = header.challenge_table.size();
  if (count != kChallengeEntries3 && count != kChallengeEntries4)
    return fail("invalid seed challenge table");
  if (index >= count) return fail("invalid seed challenge table");
  const auto combinations = vault_word_combinations(count == kChallengeEntries4 ? 4 : 3);
  const SecretBytes key =
      ZUB_TRY(vault_seed_challenge_key(password_key, header.salt, combinations[index], words));
  const SeedChallengeEntry& entry = header.challenge_table[index];
  SecretBytes master = ZUB_TRY(vault_decrypt_blob(key, entry.nonce, entry.wrapped_key));
  if (master.size() != 32) return fail("decryption failed");
  return master;
}

namespace session_detail {

// The password-dependent parts made anew (verifier, challenge table), a fresh seal signed from
// `seed_text`, no receipt, format 6; the header written through the journal.
Status rewrite_password_parts(VaultSession& session, std::string_view seed_text,
                              std::string_view new_password) {
  VaultHeader header = session.header;
  header.format_version = kCurrentFormatVersion;
  header.node_receipt.reset();
  ZUB_TRY(random_into(header.verifier_nonce));
  const std::string_view trimmed = codec::trim(new_password);
  header.challenge_table =
      ZUB_TRY(vault_build_challenge_table(trimmed, seed_text, header.salt, session.key.view()));
  header.password_verifier =
      ZUB_TRY(vault_password_wrap_key(trimmed, header.salt, header.verifier_nonce));
  header.self_seal = ZUB_TRY(vault_self_seal_sign(header, session.metadata, seed_text));
  header.stored_prefix_len = 0;

  ZUB_TRY(vault_recover_journal(session.path));
  platform::File file = ZUB_TRY(open_container(session.path));
  PreparedHeader prepared =
      ZUB_TRY(prepare_header(file, session.header, header, session.metadata, session.key.view()));
  const platform::FileInfo info = ZUB_TRY(file.info());
  auto committed = commit_header(session, file, prepared, info.size);
  if (!committed && !settle_after_failure(session.path, prepared.header)) return committed;
  session.header = std::move(prepared.header);
  if (!committed) return std::unexpected(change_kept(std::move(committed).error()));
  return {};
}

}  // namespace session_detail

Status vault_change_password(VaultSession& session, std::string_view new_password) {
  const SecretBytes seed = ZUB_TRY(vault_legacy_seed(session));
  return session_detail::rewrite_password_parts(session, seed.text(), new_password);
}

Status vault_recover_with_seed(const fs::path& path, const VaultHeader& header,
                               std::string_view seed_text, Key32 master_key,
                               std::string_view new_password) {
  const SecretBytes canonical = ZUB_TRY(seeds::parse_bip39_phrase(seed_text));
  VaultMetadata metadata;
  {
    auto file = platform::open_read_nofollow(path);
    if (!file) return fail_with(std::move(file).error(), "failed to open {}", secure_fs::quoted_path(path));
    const Bytes metadata_ct = ZUB_TRY(vault_read_metadata_bytes(*file, header));
    const SecretBytes plain =
        ZUB_TRY(vault_decrypt_blob(master_key, header.metadata_nonce, metadata_ct));
    metadata = ZUB_TRY(json::read<VaultMetadata>(plain.view()));
  }
  VaultSession session(header, path, std::move(metadata),
                       secure_mem::locked_secret32_new(master_key));
  auto rewritten = session_detail::rewrite_password_parts(session, canonical.text(), new_password);
  vault_session_drop(session);
  if (!rewritten) return rewritten;
  return vault_write_sha256_sidecar(path);
}

Status vault_upgrade_with_seed(VaultSession& session, std::string_view seed_text,
                               std::string_view password) {
  const SecretBytes canonical = ZUB_TRY(seeds::parse_bip39_phrase(seed_text));
  const SecretBytes master = ZUB_TRY(vault_unwrap_recovery(session.header, canonical.text()));
  if (!std::equal(master.view().begin(), master.view().end(), session.key.view().begin()))
    return fail("legacy vault seed does not match this vault");
  ZUB_TRY(session_detail::rewrite_password_parts(session, canonical.text(), password));
  ZUB_TRY(vault_write_sha256_sidecar(session.path));
  vault_audit_append(session.metadata.vault_id, "VAULT_UPGRADED_TO_SEED_CHALLENGE");
  return {};
}

void vault_session_drop(VaultSession& session) {
  session.key.release();
  session.metadata = VaultMetadata{};
  session.header = VaultHeader{};
  session.anchor_status = VaultAnchorState{};
}

}  // namespace zub::local_vault
