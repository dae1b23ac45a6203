// Vaults of the older formats through "Open local Vault": containers of formats 1 to 5 are
// written here byte by byte from the layout of each format (not by the current writer), with a
// stored file. None carries a self seal, so each opens only after the unsigned-vault warning;
// one of format 3 or 4 (which stores its seed) is then upgraded to format 6 with its 24 words and
// opens without manual trust from then on. Format 6 without a seal is still refused.
#include <gtest/gtest.h>

#include <fstream>

#include "json/record.hpp"
#include "local_vault/anchor_files.hpp"
#include "local_vault/container.hpp"
#include "local_vault/digests.hpp"
#include "local_vault/keys.hpp"
#include "local_vault/screens/vault_menu.hpp"
#include "local_vault/screens/vault_network.hpp"
#include "platform/files.hpp"
#include "support/env.hpp"
#include "support/fake_terminal.hpp"
#include "support/ports.hpp"

namespace zub::local_vault {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOldPassword = "an older password";
constexpr std::string_view kStoredText = "kept since an older format\n";

std::string older_phrase() {
  std::string p;
  for (int i = 0; i < 23; ++i) p += "abandon ";
  return p + "art";
}

std::vector<std::string> phrase_words() {
  std::vector<std::string> words;
  std::string all = older_phrase();
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = std::min(all.find(' ', at), all.size());
    words.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// The key material every container here shares (two Argon2id runs, made once).
struct Material {
  Salt salt{};
  std::array<std::uint8_t, 32> master{};
  SecretBytes password_key;
  SecretBytes recovery_key;
};
const Material& material() {
  static const Material m = [] {
    Material out;
    for (std::size_t i = 0; i < out.salt.size(); ++i) out.salt[i] = static_cast<std::uint8_t>(0x51 + i);
    for (std::size_t i = 0; i < out.master.size(); ++i) out.master[i] = static_cast<std::uint8_t>(0xA0 ^ (i * 13));
    out.password_key = *vault_password_kdf(as_bytes(kOldPassword), out.salt);
    out.recovery_key = *vault_recovery_kdf(as_bytes(std::string_view(older_phrase())), out.salt);
    return out;
  }();
  return m;
}

class LittleEndian {
 public:
  void bytes(ByteView b) { out.append(reinterpret_cast<const char*>(b.data()), b.size()); }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
  }
  std::string out;
};

Nonce nonce_of(std::uint8_t tag) {
  Nonce n{};
  for (std::size_t i = 0; i < n.size(); ++i) n[i] = static_cast<std::uint8_t>(tag + 3 * i);
  return n;
}

// A whole container of `version`: the fixed part (168 bytes for formats 1 and 2, 188 from 3 on,
// the seed nonce and length only from 3 on), an empty attestation block (format 6: no seal), the
// 2024-entry seed challenge table (from format 5 on), the
// 768-byte legacy block (formats 1 to 3), the metadata and seed ciphertexts, zeros up to 1 MiB,
// then one stored file.
std::string older_container(std::uint32_t version) {
  const Material& m = material();
  const Nonce metadata_nonce = nonce_of(1), seed_nonce = nonce_of(2), verifier_nonce = nonce_of(3),
              recovery_nonce = nonce_of(4), blob_nonce = nonce_of(5);
  const Bytes blob = *vault_encrypt_blob(m.master, blob_nonce, as_bytes(kStoredText));
  VaultMetadata metadata;
  metadata.vault_id = "vzub-0ld0000" + std::to_string(version);
  metadata.vault_name = "old format " + std::to_string(version);
  metadata.capacity_bytes = 1073741824;
  metadata.next_offset = kHeaderAreaSize + blob.size();
  metadata.files.push_back(VaultFileEntry{"old.txt", sha256_bytes(as_bytes(kStoredText)),
                                          kHeaderAreaSize, kStoredText.size(), blob.size(),
                                          std::vector<std::uint8_t>(blob_nonce.begin(), blob_nonce.end()),
                                          false});
  const Bytes metadata_ct =
      *vault_encrypt_blob(m.master, metadata_nonce, as_bytes(json::write_compact(metadata)));
  const bool seed_fields = version >= 3;
  const Bytes seed_ct =
      seed_fields ? *vault_encrypt_blob(m.master, seed_nonce, as_bytes(std::string_view(older_phrase())))
                  : Bytes();
  LittleEndian w;
  w.bytes(as_bytes(std::string_view("ZUBVLT2\0", 8)));
  w.u32(version);
  w.bytes(m.salt);
  w.bytes(metadata_nonce);
  w.u64(metadata_ct.size());
  if (seed_fields) {
    w.bytes(seed_nonce);
    w.u64(seed_ct.size());
  }
  w.bytes(verifier_nonce);
  if (version >= 5) {  // a password verifier block
    w.bytes(*vault_password_verifier(m.password_key, m.salt, verifier_nonce));
  } else {  // the master key sealed under the password key
    w.bytes(*vault_encrypt_blob(m.password_key, verifier_nonce, m.master));
  }
  w.bytes(recovery_nonce);
  w.bytes(*vault_encrypt_blob(m.recovery_key, recovery_nonce, m.master));
  if (version >= 6) {  // an attestation block with neither a seal nor a receipt
    w.u32(0);
    w.u32(0);
  }
  if (version >= 5) {  // every 3 of the 24 positions, nonce then wrapped key
    const std::vector<std::string> words = phrase_words();
    std::uint32_t n = 0;
    for (const auto& positions : vault_word_combinations(3)) {
      std::vector<std::string_view> chosen;
      for (std::uint8_t p : positions) chosen.push_back(words[p]);
      const SecretBytes key = *vault_seed_challenge_key(m.password_key, m.salt, positions, chosen);
      Nonce entry_nonce{};
      for (std::size_t i = 0; i < 4; ++i) entry_nonce[i] = static_cast<std::uint8_t>(n >> (8 * i));
      entry_nonce[11] = 0x5E;
      w.bytes(entry_nonce);
      w.bytes(*vault_encrypt_blob(key, entry_nonce, m.master));
      ++n;
    }
  }
  if (version <= 3) w.out.append(768, '\0');
  w.bytes(metadata_ct);
  w.bytes(seed_ct);
  w.out.resize(kHeaderAreaSize, '\0');
  w.bytes(blob);
  return w.out;
}

fs::path write_container(const test::TempDir& dir, std::uint32_t version) {
  const fs::path path = dir / ("old" + std::to_string(version) + "_vault.bin");
  std::ofstream(path, std::ios::binary) << older_container(version);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(vault_write_sha256_sidecar(path));
  return path;
}

// The answers of the unlock dialogue for a vault of `version` (format 6 asks four words).
void answer_unlock(test::FakeTerminal& term, std::uint32_t version) {
  term.pause().line(kOldPassword);
  if (version == 3 || version == 4) term.pause().line(older_phrase());  // the one-time upgrade
  const int words = version == 5 ? 3 : version >= 6 ? 4 : 0;
  for (int i = 0; i < words; ++i) term.pause().line(older_phrase());
}

TEST(VaultOlderFormats, OpenAfterTheWarningAndUpgradeWhereTheSeedIsStored) {
  struct Row {
    std::uint32_t version;
    std::uint32_t after;  // the format once opened
  };
  const Row rows[] = {{1, 1}, {2, 2}, {3, 6}, {4, 6}, {5, 5}};
  const test::ClosedPort node;
  test::ScopedEnv url("ZUB_NODE_URL", node.url());
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "format " << r.version);
    test::SandboxDataDir sandbox;
    test::TempDir dir;
    const fs::path path = write_container(dir, r.version);
    {
      test::FakeTerminal term(100, 40);
      term.pause().line(path.string());
      term.pause().line("1");  // open as trusted local
      answer_unlock(term, r.version);
      term.pause().line("");
      auto opened = vault_open_screen();
      ASSERT_TRUE(opened) << opened.error().render() << "\n" << term.plain();
      const std::string shown = term.plain();
      EXPECT_NE(shown.find("ZUB — UNSIGNED LOCAL VAULT\n"), std::string::npos) << shown;
      EXPECT_NE(shown.find("vault format " + std::to_string(r.version) +
                           " has no self signature; no node anchor"),
                std::string::npos)
          << shown;
      EXPECT_NE(shown.find("Node rollback protection: NO. Open only if you trust the file source."),
                std::string::npos);
      EXPECT_EQ(opened->header.format_version, r.after);
      EXPECT_EQ(opened->header.self_seal.has_value(), r.after == 6);
      if (r.after == 6) {
        EXPECT_NE(shown.find("legacy vault upgraded: password + seed challenge is now required"),
                  std::string::npos)
            << shown;
      }
      ASSERT_EQ(opened->metadata.files.size(), 1u);
      auto back = vault_read_file_verified(*opened, opened->metadata.files[0]);
      ASSERT_TRUE(back) << back.error().render();
      EXPECT_EQ(back->text(), kStoredText);
      EXPECT_TRUE(vault_verify_sidecar_strict(path));
      if (r.after != 6) {  // "Verify vault" claims no signature the format does not have
        term.clear_transcript();
        term.pause().line("");
        ASSERT_TRUE(vault_verify_screen(*opened)) << term.plain();
        EXPECT_NE(term.plain().find("OK vault header / tamper sidecar\nself signature: none (format " +
                                    std::to_string(r.version) + ")\nOK old.txt"),
                  std::string::npos)
            << term.plain();
        EXPECT_EQ(term.plain().find("self-signature"), std::string::npos) << term.plain();
      }
      vault_session_drop(*opened);
    }
    if (r.after != 6) continue;
    // Upgraded and signed: the node is still away, and the pending anchor the upgrade left covers
    // the file, so the next connect asks no manual trust.
    const auto pending = pending_anchor_load(path);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->vault_sha256, *vault_file_sha256_hex(path));
    test::FakeTerminal term(100, 40);
    term.pause().line(path.string());
    answer_unlock(term, 6);
    term.pause().line("");
    auto again = vault_open_screen();
    ASSERT_TRUE(again) << again.error().render() << "\n" << term.plain();
    EXPECT_EQ(term.plain().find("UNSIGNED LOCAL VAULT"), std::string::npos) << term.plain();
    EXPECT_EQ(again->anchor_status.kind, VaultAnchorState::Kind::offline_pending);
    vault_session_drop(*again);
  }
}

TEST(VaultOlderFormats, FormatSixWithoutASealIsStillRefused) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = write_container(dir, 6);
  const std::string before = *vault_file_sha256_hex(path);
  test::FakeTerminal term(100, 40);
  term.pause().line(path.string());
  auto opened = vault_open_screen();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().render(), "vault self signature is missing");
  EXPECT_EQ(term.plain().find("UNSIGNED LOCAL VAULT"), std::string::npos);
  EXPECT_EQ(*vault_file_sha256_hex(path), before);
}

}  // namespace
}  // namespace zub::local_vault
