// A real vault: creation, storing and reading files, deleting, compaction, unlock checks, the
// challenge open, the password change.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "codec/text.hpp"
#include "crypto/sha2.hpp"
#include "json/record.hpp"
#include "local_vault/digests.hpp"
#include "local_vault/journal.hpp"
#include "local_vault/keys.hpp"
#include "local_vault/seal.hpp"
#include "local_vault/anchor_files.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "seeds/bip39.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/small_volume.hpp"
#include "vault_fixture.hpp"

namespace zub::local_vault {
namespace {

namespace fs = std::filesystem;
using testkit::copy_vault;
using testkit::created_vault;

VaultSession unlock(const fs::path& path, bool strict = true) {
  auto session = vault_unlock(path, created_vault().master, strict);
  if (!session) ADD_FAILURE() << session.error().render();
  return std::move(*session);
}

VaultHeader header_of(const fs::path& path) {
  auto file = platform::open_read_nofollow(path);
  auto header = vault_read_header(*file);
  if (!header) ADD_FAILURE() << header.error().render();
  return *header;
}

void flip_byte(const fs::path& path, std::uint64_t offset) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(static_cast<std::streamoff>(offset));
  char c = 0;
  f.read(&c, 1);
  c = static_cast<char>(c ^ 0x01);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(&c, 1);
}

Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

TEST(VaultOps, NewVaultShape) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_vault(dir);
  EXPECT_EQ(fs::file_size(path), 1048576u);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  auto same = vault_verify_sidecar(path);
  ASSERT_TRUE(same);
  EXPECT_TRUE(*same);
  const VaultHeader h = header_of(path);
  EXPECT_EQ(h.format_version, 6u);
  EXPECT_EQ(h.challenge_table.size(), 10626u);
  EXPECT_FALSE(h.node_receipt);
  ASSERT_TRUE(h.self_seal);
  EXPECT_TRUE(vault_verify_self_seal(h));
  // Everything after the ciphertexts is zero.
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const std::uint64_t end = vault_header_prefix_len(h) + h.metadata_len + h.seed_len;
  EXPECT_EQ(bytes.find_first_not_of('\0', end), std::string::npos);

  VaultSession s = unlock(path);
  EXPECT_TRUE(s.metadata.vault_id.starts_with("vzub-"));
  EXPECT_EQ(s.metadata.vault_id.size(), 13u);
  EXPECT_EQ(s.metadata.capacity_bytes, 1073741824u);
  EXPECT_EQ(s.metadata.next_offset, 1048576u);
  EXPECT_TRUE(s.metadata.files.empty());
  auto seed = vault_legacy_seed(s);
  ASSERT_TRUE(seed);
  EXPECT_EQ(seed->text(), testkit::zero_phrase());
  // The audit line of the unlock.
  std::ifstream log(vault_state_dir() / "vault_audit.log");
  std::string line;
  std::getline(log, line);
  EXPECT_TRUE(line.ends_with("] UNLOCK_OK vault_id=" + s.metadata.vault_id)) << line;
}

TEST(VaultOps, CreateRefusals) {
  test::TempDir dir;
  const fs::path existing = dir.write("taken.bin", "keep me");
  const std::string phrase = testkit::zero_phrase();
  struct Case {
    fs::path path;
    std::uint64_t size;
    std::string seed;
    std::string error;
  };
  const std::vector<Case> cases = {
      {dir / "a.bin", 0, phrase, "size_gb must be > 0"},
      {dir / "b.bin", kMaxSizeGb + 1, phrase, "size_gb overflow"},
      {dir / "c.bin", 1, "abandon abandon", "seed phrase must contain 24 words, got 2"},
  };
  for (const Case& c : cases) {
    const Status made = vault_create(c.path, "n", c.size, "password123", c.seed);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().render(), c.error);
    EXPECT_FALSE(fs::exists(c.path));
  }
  // Over an existing file (this one costs the full creation before the refusal).
  const Status over = vault_create(existing, "n", 1, "password123", phrase);
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().render().starts_with("create vault '" + existing.string() + "'"))
      << over.error().render();
  std::ifstream in(existing);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "keep me");
}

// Another vault takes the name while this one is written (the clock, read when the new vault's
// pending anchor is signed, is where the other one steps in): the creation fails naming the
// user's path, and the pending anchor's name is left as the other vault had it: its own anchor,
// or none, never one for a vault that does not exist.
TEST(VaultOps, ANameTakenWhileTheVaultIsWrittenLeavesTheOtherVaultsPendingAnchor) {
  test::SandboxDataDir sandbox;
  const std::string phrase = testkit::zero_phrase();
  for (const bool other_has_anchor : {true, false}) {
    SCOPED_TRACE(other_has_anchor);
    test::TempDir dir;
    const fs::path path = dir / "v.bin";
    const fs::path pending = vault_pending_anchor_path(path);
    platform::set_wall_clock_for_tests([&] {
      bool writing = false;
      for (const auto& entry : fs::directory_iterator(dir.path()))
        writing |= entry.path().filename().string().starts_with(".v.bin.");
      if (writing && !fs::exists(path)) {
        dir.write("v.bin", "the other vault");
        if (other_has_anchor) dir.write(pending.filename().string(), "the other vault's anchor");
      }
      return platform::WallTime{1700000000, 0};
    });
    const Status made = vault_create(path, "n", 1, "password123", phrase);
    platform::set_wall_clock_for_tests({});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().render(),
              "create vault '" + path.string() + "': output file already exists: '" + path.string() + "'");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{"v.bin"};
    if (other_has_anchor) expected.push_back(pending.filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    if (other_has_anchor) {
      EXPECT_TRUE(test::read_file(pending) == "the other vault's anchor") << "the other vault's anchor was replaced";
    }
  }
}

TEST(VaultOps, StoreReadAndCapacity) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_vault(dir);
  VaultSession s = unlock(path);
  ASSERT_TRUE(vault_add_blob(s, "empty.txt", {}));
  const Bytes one = pattern(1000, 1);
  ASSERT_TRUE(vault_add_blob(s, " one.bin ", one));
  ASSERT_EQ(s.metadata.files.size(), 2u);
  const VaultFileEntry& e0 = s.metadata.files[0];
  const VaultFileEntry& e1 = s.metadata.files[1];
  EXPECT_EQ(e0.stored_size, 16u);
  EXPECT_EQ(e0.original_size, 0u);
  EXPECT_EQ(e1.name, "one.bin");
  EXPECT_EQ(e1.offset, e0.offset + e0.stored_size);
  EXPECT_EQ(s.metadata.next_offset, e1.offset + e1.stored_size);
  EXPECT_EQ(fs::file_size(path), s.metadata.next_offset);
  EXPECT_TRUE(vault_verify_sidecar_strict(path));
  EXPECT_FALSE(fs::exists(vault_journal_path(path)));

  // Reopened from the file: the same table, and the bytes back.
  VaultSession again = unlock(path);
  ASSERT_EQ(again.metadata.files.size(), 2u);
  auto back = vault_read_file_verified(again, again.metadata.files[1]);
  ASSERT_TRUE(back) << back.error().render();
  EXPECT_TRUE(std::equal(one.begin(), one.end(), back->data()));

  // Capacity: the blob may end exactly at capacity_bytes, not one byte later.
  s.metadata.capacity_bytes = s.metadata.next_offset + 16 + 10;
  const VaultMetadata before = s.metadata;
  EXPECT_EQ(vault_add_blob(s, "big", Bytes(11, 0)).error().render(), "vault full");
  EXPECT_EQ(s.metadata.files.size(), before.files.size());
  EXPECT_TRUE(vault_add_blob(s, "fits", Bytes(10, 0)));

  // Refused names change nothing.
  EXPECT_FALSE(vault_add_blob(s, "../x", Bytes(1, 0)));
  EXPECT_EQ(s.metadata.files.size(), 3u);
}

Bytes bytes_at(const fs::path& path, std::uint64_t offset, std::uint64_t n) {
  auto file = platform::open_read_nofollow(path);
  Bytes out(n);
  EXPECT_TRUE(read_exact_at(*file, out, offset));
  return out;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file stored from disk block by block is the same blob the whole-buffer encryption makes, and
// an extraction appears under its name only whole and checked.
TEST(VaultOps, StreamedStoreKeepsTheBlobFormatAndExtractionAppearsOnlyWhenChecked) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_vault(dir);
  VaultSession s = unlock(path);
  // Blocks of 1 MiB: a length that ends inside the third one.
  const Bytes data = pattern((std::size_t{5} << 19) + 3, 9);
  const fs::path input = dir.write("big.bin", as_text(data));
  ASSERT_TRUE(vault_add_file(s, "big.bin", input));
  const VaultFileEntry entry = s.metadata.files.back();
  EXPECT_EQ(entry.original_size, data.size());
  EXPECT_EQ(entry.stored_size, data.size() + 16);
  EXPECT_EQ(entry.sha256, sha256_bytes(data));
  const Bytes whole = *vault_encrypt_blob(created_vault().master, entry.nonce, data);
  EXPECT_TRUE(bytes_at(path, entry.offset, entry.stored_size) == whole);
  EXPECT_TRUE(vault_verify_sidecar_strict(path));

  test::TempDir out;
  const fs::path target = out.path() / "back.bin";
  ASSERT_TRUE(vault_extract_to(s, entry, target));
  EXPECT_TRUE(bytes_at(target, 0, data.size()) == data);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Never over an existing file, and nothing left beside it.
  EXPECT_FALSE(vault_extract_to(s, entry, target));
  EXPECT_EQ(names_in(out.path()), std::vector<std::string>{"back.bin"});

  struct Case {
    std::string what;
    std::function<void(VaultFileEntry&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"digest changed", [](VaultFileEntry& e) { e.sha256[5] = e.sha256[5] == 'a' ? 'b' : 'a'; },
       "vault file integrity check failed: sha256 mismatch for 'big.bin'"},
      {"nonce short", [](VaultFileEntry& e) { e.nonce.pop_back(); }, "invalid nonce length"},
      {"blob past the end", [](VaultFileEntry& e) { e.stored_size += 1; }, "unexpected end of file"},
      // Last: it changes the container for good.
      {"blob changed in its last block", [&](VaultFileEntry&) { flip_byte(path, entry.offset + data.size() - 1); },
       "decryption failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VaultFileEntry changed = entry;
    c.change(changed);
    auto extracted = vault_extract_to(s, changed, out.path() / "bad.bin");
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().render(), c.error);
    EXPECT_EQ(names_in(out.path()), std::vector<std::string>{"back.bin"});
  }
}

// A disk that fills names the file the user knows: the one being added, or the one being
// extracted, never the container alone or a temporary name.
TEST(VaultOps, AFullDiskNamesTheFileAddedOrExtracted) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path original = copy_vault(dir);
  const Bytes data = pattern(std::size_t{3} << 19, 5);
  const fs::path input = dir.write("big.bin", as_text(data));

  test::SmallVolume vault_room(fs::file_size(original) + (std::uint64_t{256} << 10));
  if (!vault_room.mounted()) GTEST_SKIP() << "no tmpfs mount here";
  const fs::path path = vault_room.path() / "v.bin";
  fs::copy_file(original, path);
  fs::copy_file(original.string() + ".sha256", path.string() + ".sha256");
  VaultSession full = unlock(path);
  const Status added = vault_add_file(full, "big.bin", input);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().render(), "add big.bin: No space left on device");

  VaultSession s = unlock(original);
  ASSERT_TRUE(vault_add_file(s, "big.bin", input));
  test::SmallVolume out_room(std::uint64_t{256} << 10);
  const fs::path target = out_room.path() / "back.bin";
  const Status extracted = vault_extract_to(s, s.metadata.files.back(), target);
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error().render(), "write " + target.string() + ": No space left on device");
  EXPECT_EQ(names_in(out_room.path()), std::vector<std::string>{});
}

// The streamed store at the sizes around its 1 MiB block: the first byte, a whole block, one byte
// into the second. Each blob is exactly what sealing the file in one piece gives.
TEST(VaultOps, StreamedStoreAtBlockBoundariesMatchesTheOnePieceBlob) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_vault(dir);
  VaultSession s = unlock(path);
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  for (const std::size_t size : {std::size_t{1}, kBlock, kBlock + 1}) {
    SCOPED_TRACE(size);
    const Bytes data = pattern(size, static_cast<std::uint8_t>(size % 251));
    const std::string name = "edge-" + std::to_string(size) + ".bin";
    const fs::path input = dir.write(name, as_text(data));
    ASSERT_TRUE(vault_add_file(s, name, input));
    const VaultFileEntry entry = s.metadata.files.back();
    EXPECT_EQ(entry.original_size, size);
    EXPECT_EQ(entry.sha256, sha256_bytes(data));
    const Bytes whole = *vault_encrypt_blob(created_vault().master, entry.nonce, data);
    EXPECT_TRUE(bytes_at(path, entry.offset, entry.stored_size) == whole);
  }
  EXPECT_TRUE(vault_verify_sidecar_strict(path));
}

// A source that ends before its size, or goes on after it, stores nothing.
TEST(VaultOps, FileThatChangesWhileStoredLeavesTheVaultAsItWas) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_vault(dir);
  VaultSession s = unlock(path);
  ASSERT_TRUE(vault_add_blob(s, "kept", pattern(10, 1)));
  const VaultMetadata before = s.metadata;
  const auto length = fs::file_size(path);
  for (const std::size_t real : {std::size_t{50}, std::size_t{150}}) {
    SCOPED_TRACE(real);
    const Bytes data = pattern(real, 4);
    std::size_t at = 0;
    auto added = vault_add_stream(s, "moving", 100, [&](MutableByteView out) -> Result<std::size_t> {
      const std::size_t n = std::min(out.size(), data.size() - at);
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), n, out.begin());
      at += n;
      return n;
    });
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().render(), "file changed while it was read");
    EXPECT_EQ(s.metadata.files.size(), before.files.size());
    EXPECT_EQ(fs::file_size(path), length);
    EXPECT_TRUE(vault_verify_sidecar_strict(path));
    EXPECT_FALSE(fs::exists(vault_journal_path(path)));
  }
  VaultSession again = unlock(path);
  EXPECT_EQ(again.metadata.next_offset, before.next_offset);
}

TEST(VaultOps, ChangedBlobOrDigestIsRefused) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_vault(dir);
  VaultSession s = unlock(path);
  ASSERT_TRUE(vault_add_blob(s, "a", pattern(100, 3)));
  VaultFileEntry entry = s.metadata.files[0];
  VaultFileEntry edited = entry;
  edited.sha256[0] = edited.sha256[0] == '0' ? '1' : '0';
  EXPECT_EQ(vault_read_file_verified(s, edited).error().render(),
            "vault file integrity check failed: sha256 mismatch for 'a'");
  VaultFileEntry short_nonce = entry;
  short_nonce.nonce.pop_back();
  EXPECT_EQ(vault_read_file_verified(s, short_nonce).error().render(), "invalid nonce length");
  flip_byte(path, entry.offset + 50);
  EXPECT_EQ(vault_read_file_verified(s, entry).error().render(), "decryption failed");
  // The changed file no longer matches its sidecar.
  EXPECT_EQ(vault_unlock(path, created_vault().master, true).error().render(),
            "vault sha256 sidecar mismatch; possible rollback/tamper: '" + path.string() + "'");
}

// The compacted copy is written beside the container before the journal's checked write: a vault
// folder inside the data folder that has become a link is refused before that copy is made, and
// the vault where it leads keeps its files as they were.
TEST(VaultOps, ACompactWritesNothingWhereAFolderThatBecameALinkLeads) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path made = copy_vault(dir);
  const fs::path inner = sandbox.data_dir() / "vault";
  fs::create_directories(inner);
  ::chmod(sandbox.data_dir().c_str(), 0700);
  fs::copy(dir.path(), inner, fs::copy_options::recursive);
  const fs::path path = inner / made.filename();
  VaultSession s = unlock(path);
  ASSERT_TRUE(vault_add_blob(s, "a", pattern(3000, 1)));
  ASSERT_TRUE(vault_add_blob(s, "b", pattern(5000, 2)));
  ASSERT_TRUE(vault_delete_entry(s, 0));

  const fs::path elsewhere = sandbox.root().path() / "elsewhere";
  fs::rename(inner, elsewhere);
  fs::create_symlink(elsewhere, inner);
  const std::vector<std::string> before = test::names_below(elsewhere);
  const auto size_before = fs::file_size(elsewhere / made.filename());

  const Status compacted = vault_compact(s);
  ASSERT_FALSE(compacted);
  EXPECT_EQ(compacted.error().render(),
            "'" + inner.string() + "' is another user's, or a link, where the client keeps its own files: it is "
            "neither followed nor changed; remove it, or set ZUB_DATA_DIR to a folder of your own");
  EXPECT_EQ(test::names_below(elsewhere), before);
  EXPECT_EQ(fs::file_size(elsewhere / made.filename()), size_before);
}

TEST(VaultOps, DeleteAndCompact) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_vault(dir);
  VaultSession s = unlock(path);
  const Bytes a = pattern(3000, 1), b = pattern(5000, 2), c = pattern(7000, 3);
  ASSERT_TRUE(vault_add_blob(s, "a", a));
  ASSERT_TRUE(vault_add_blob(s, "b", b));
  ASSERT_TRUE(vault_add_blob(s, "c", c));
  const VaultFileEntry old_c = s.metadata.files[2];
  ASSERT_TRUE(vault_delete_entry(s, 1));
  EXPECT_TRUE(s.metadata.files[1].deleted);
  EXPECT_FALSE(vault_read_file_verified(s, s.metadata.files[1]));  // blob overwritten
  EXPECT_TRUE(vault_verify_sidecar_strict(path));

  ASSERT_TRUE(vault_compact(s));
  ASSERT_EQ(s.metadata.files.size(), 2u);
  const VaultFileEntry& na = s.metadata.files[0];
  const VaultFileEntry& nc = s.metadata.files[1];
  EXPECT_EQ(na.offset, 1048576u);
  EXPECT_EQ(nc.offset, na.offset + na.stored_size);
  EXPECT_NE(nc.nonce, old_c.nonce);
  EXPECT_EQ(s.metadata.next_offset, nc.offset + nc.stored_size);
  EXPECT_EQ(fs::file_size(path), s.metadata.next_offset);
  EXPECT_FALSE(fs::exists(vault_compact_path(path)));
  VaultSession again = unlock(path);
  ASSERT_EQ(again.metadata.files.size(), 2u);
  auto back_c = vault_read_file_verified(again, again.metadata.files[1]);
  ASSERT_TRUE(back_c);
  EXPECT_TRUE(std::equal(c.begin(), c.end(), back_c->data()));

  // With no live entry left the file is the bare header area.
  ASSERT_TRUE(vault_delete_entry(again, 0));
  ASSERT_TRUE(vault_delete_entry(again, 1));
  ASSERT_TRUE(vault_compact(again));
  EXPECT_TRUE(again.metadata.files.empty());
  EXPECT_EQ(again.metadata.next_offset, 1048576u);
  EXPECT_EQ(fs::file_size(path), 1048576u);
  EXPECT_TRUE(vault_verify_sidecar_strict(path));
}

TEST(VaultOps, WipeRegionChunks) {
  test::TempDir dir;
  const fs::path path = dir.write("w.bin", std::string(30000, 'z'));
  ASSERT_TRUE(vault_wipe_region(path, 5000, 20000));
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), 30000u);
  EXPECT_EQ(bytes.substr(0, 5000), std::string(5000, 'z'));
  EXPECT_EQ(bytes.substr(25000), std::string(5000, 'z'));
  EXPECT_LT(std::count(bytes.begin() + 5000, bytes.begin() + 25000, 'z'), 300);
  // Length 0 does not even open the file.
  EXPECT_TRUE(vault_wipe_region(dir / "missing.bin", 0, 0));
  EXPECT_FALSE(vault_wipe_region(dir / "missing.bin", 0, 1));
}

TEST(VaultOps, UnlockChecks) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_vault(dir);
  std::array<std::uint8_t, 32> wrong = created_vault().master;
  wrong[0] ^= 1;
  EXPECT_EQ(vault_unlock(path, wrong, true).error().render(), "decryption failed");

  // Without a sidecar: strict refuses, non-strict writes one, after which strict passes.
  fs::remove(vault_sidecar_path(path));
  EXPECT_EQ(vault_unlock(path, created_vault().master, true).error().render(),
            "vault sha256 sidecar missing; manual trust/import required before opening: '" +
                vault_sidecar_path(path).string() + "'");
  EXPECT_TRUE(vault_unlock(path, created_vault().master, false));
  EXPECT_TRUE(vault_unlock(path, created_vault().master, true));

  // A broken seal stops the unlock even with the right key and a matching sidecar.
  const VaultHeader h = header_of(path);
  flip_byte(path, vault_header_prefix_len(h) - 5);  // inside the last table entry
  ASSERT_TRUE(vault_write_sha256_sidecar(path));
  EXPECT_EQ(vault_unlock(path, created_vault().master, true).error().render(),
            "vault challenge table signature mismatch");
}

TEST(VaultOps, ChallengeOpenAndPasswordChange) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_vault(dir);
  const VaultHeader h = header_of(path);
  // The typed password is trimmed; the verifier accepts it.
  auto key = vault_password_kdf(as_bytes(codec::trim("correct horse battery")), h.salt);
  ASSERT_TRUE(key);
  EXPECT_TRUE(vault_password_matches(*key, h.salt, h.verifier_nonce, h.password_verifier));
  // Entry 0 asks words 0..3, the last entry words 20..23; any case and blanks.
  const std::array<std::string_view, 4> first = {"ABANDON", " abandon", "abandon ", "Abandon"};
  auto m0 = vault_open_challenge(h, *key, 0, first);
  ASSERT_TRUE(m0) << m0.error().render();
  EXPECT_TRUE(std::equal(m0->data(), m0->data() + 32, created_vault().master.begin()));
  const std::array<std::string_view, 4> last = {"abandon", "abandon", "abandon", "art"};
  EXPECT_TRUE(vault_open_challenge(h, *key, 10625, last));
  auto wrong_words = vault_open_challenge(h, *key, 0, last);
  ASSERT_FALSE(wrong_words);
  EXPECT_EQ(wrong_words.error().render(), "decryption failed");

  // New password: the old one no longer passes the verifier, the new one opens a challenge.
  VaultSession s = unlock(path);
  ASSERT_TRUE(vault_add_blob(s, "kept", pattern(10, 1)));
  ASSERT_TRUE(vault_change_password(s, "another password!"));
  const VaultHeader nh = header_of(path);
  EXPECT_TRUE(vault_verify_self_seal(nh));
  EXPECT_FALSE(vault_password_matches(*key, nh.salt, nh.verifier_nonce, nh.password_verifier));
  auto new_key = vault_password_kdf(as_bytes("another password!"), nh.salt);
  ASSERT_TRUE(new_key);
  EXPECT_TRUE(vault_password_matches(*new_key, nh.salt, nh.verifier_nonce, nh.password_verifier));
  EXPECT_TRUE(vault_open_challenge(nh, *new_key, 0, first));
  VaultSession again = unlock(path);
  ASSERT_EQ(again.metadata.files.size(), 1u);
  EXPECT_TRUE(vault_read_file_verified(again, again.metadata.files[0]));
  auto seed = vault_legacy_seed(again);
  ASSERT_TRUE(seed);
  EXPECT_EQ(seed->text(), testkit::zero_phrase());
}

}  // namespace
}  // namespace zub::local_vault

namespace zub::local_vault {
namespace {

// A seal stored with a member this build does not know: the ciphertexts are found at the stored
// prefix length, not at the length the seal would have if it were written again.
TEST(VaultOps, CiphertextsAreFoundByTheStoredLengths) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_vault(dir);
  const VaultHeader h = header_of(path);
  auto file = platform::open_read_nofollow(path);
  auto cts = vault_read_metadata_ciphertext(*file, h);
  ASSERT_TRUE(cts);
  file->close();

  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  in.close();
  std::string seal = json::write_compact(*h.self_seal);
  seal.insert(seal.size() - 1, R"(,"added_later":"xxxxxxx")");
  std::string rebuilt = bytes.substr(0, 188);
  const auto u32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  rebuilt += u32(static_cast<std::uint32_t>(seal.size())) + seal + u32(0);
  for (const SeedChallengeEntry& e : h.challenge_table)
    rebuilt += std::string(as_text(e.nonce)) + std::string(as_text(e.wrapped_key));
  rebuilt += std::string(as_text(cts->first)) + std::string(as_text(cts->second));
  rebuilt.resize(1048576, '\0');
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(rebuilt.data(), static_cast<std::streamsize>(rebuilt.size()));
  ASSERT_TRUE(vault_write_sha256_sidecar(path));

  VaultSession s = unlock(path);
  EXPECT_EQ(vault_header_prefix_len(s.header), 196 + seal.size() + 10626 * 60);
  auto seed = vault_legacy_seed(s);
  ASSERT_TRUE(seed) << seed.error().render();
  EXPECT_EQ(seed->text(), testkit::zero_phrase());
  // The next table write drops the unknown member and everything still lines up.
  ASSERT_TRUE(vault_add_blob(s, "after", pattern(10, 9)));
  VaultSession again = unlock(path);
  EXPECT_EQ(again.metadata.files.size(), 1u);
  EXPECT_TRUE(vault_legacy_seed(again));
}

// A table that no longer fits the header area: nothing is written and the session keeps its table.
TEST(VaultOps, FailedAddLeavesNoPhantomEntry) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_vault(dir);
  VaultSession s = unlock(path);
  ASSERT_TRUE(vault_add_blob(s, "first", pattern(10, 1)));
  const auto size_before = fs::file_size(path);
  const std::string name(420000, 'n');
  const Status added = vault_add_blob(s, name, pattern(10, 2));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().render(), "vault metadata exceeds reserved header area");
  EXPECT_EQ(s.metadata.files.size(), 1u);
  EXPECT_EQ(s.metadata.next_offset, size_before);
  EXPECT_EQ(fs::file_size(path), size_before);
  EXPECT_TRUE(vault_verify_sidecar_strict(path));
  EXPECT_FALSE(fs::exists(vault_journal_path(path)));
  // The next add stores exactly one more entry.
  ASSERT_TRUE(vault_add_blob(s, "second", pattern(10, 3)));
  VaultSession again = unlock(path);
  ASSERT_EQ(again.metadata.files.size(), 2u);
  EXPECT_EQ(again.metadata.files[1].name, "second");
}

}  // namespace
}  // namespace zub::local_vault

namespace zub::local_vault {
namespace {

// A journal that does not read back whole, or that belongs to another vault, is never applied
// and never replaced: the vault stays closed until someone looks at it.
TEST(VaultOps, DamagedOrForeignJournalIsRefusedAndKept) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_vault(dir);
  VaultSession s = unlock(path);
  const fs::path journal = vault_journal_path(path);

  std::ofstream(journal, std::ios::binary) << "ZUBVJNL1 torn";
  auto damaged = vault_unlock(path, created_vault().master, true);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().render(), "vault header journal is damaged: '" + journal.string() + "'");
  EXPECT_FALSE(vault_add_blob(s, "x", pattern(5, 1)));
  EXPECT_TRUE(s.metadata.files.empty());
  std::ifstream kept(journal, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "ZUBVJNL1 torn");

  VaultJournal foreign;
  foreign.kind = JournalKind::rollback;
  foreign.salt.fill(0xEE);
  foreign.final_length = 10;
  ASSERT_TRUE(vault_journal_write(path, foreign));
  auto refused = vault_unlock(path, created_vault().master, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().render(), "vault header journal does not belong to '" + path.string() + "'");
  EXPECT_EQ(fs::file_size(path), 1048576u);

  // One that cannot be read at all (a folder in its place) is named quoted, with why.
  fs::remove(journal);
  fs::create_directory(journal);
  auto unread = vault_unlock(path, created_vault().master, true);
  ASSERT_FALSE(unread);
  EXPECT_TRUE(unread.error().render().starts_with("vault header journal '" + journal.string() + "': "))
      << unread.error().render();
  EXPECT_TRUE(fs::is_directory(journal));

  fs::remove(journal);
  EXPECT_TRUE(vault_unlock(path, created_vault().master, true));
}

// A journal the program wrote before changes carried their pending anchor ("ZUBVJNL1": it ends
// after the replacement name) is still finished: here a blob append cut back to the old length.
TEST(VaultOps, JournalOfThePreviousLayoutIsFinished) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_vault(dir);
  VaultSession s = unlock(path);
  const std::string before = *vault_file_sha256_hex(path);
  const auto length = fs::file_size(path);
  {
    std::ofstream torn(path, std::ios::binary | std::ios::app);
    torn << std::string(5000, 'x');
  }
  Bytes journal = {'Z', 'U', 'B', 'V', 'J', 'N', 'L', '1'};
  const auto u64 = [&journal](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) journal.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  u64(1);  // rollback
  journal.insert(journal.end(), s.header.salt.begin(), s.header.salt.end());
  u64(length);
  u64(0);  // no header area
  u64(0);  // no replacement name
  const auto digest = crypto::sha256(journal);
  journal.insert(journal.end(), digest.begin(), digest.end());
  {
    std::ofstream out(vault_journal_path(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(journal.data()), static_cast<std::streamsize>(journal.size()));
  }
  auto reopened = vault_unlock(path, created_vault().master, true);
  ASSERT_TRUE(reopened) << reopened.error().render();
  EXPECT_FALSE(fs::exists(vault_journal_path(path)));
  EXPECT_EQ(*vault_file_sha256_hex(path), before);
}

}  // namespace
}  // namespace zub::local_vault
