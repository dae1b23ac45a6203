// The ZUBVLT2 header: bytes built by hand for every version, read back field by field, and the
// writer's and reader's refusals.
#include "local_vault/container.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "json/record.hpp"
#include "platform/files.hpp"
#include "support/env.hpp"

namespace zub::local_vault {
namespace {

namespace fs = std::filesystem;

// Little-endian byte builder for hand-made headers.
struct Builder {
  Bytes b;
  void raw(std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
  void fill(std::size_t n, std::uint8_t v) { b.insert(b.end(), n, v); }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void magic() { raw(std::string_view("ZUBVLT2\0", 8)); }
};

fs::path write_file(const test::TempDir& dir, const Bytes& bytes, std::string name = "v.bin") {
  const fs::path p = dir / name;
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return p;
}

Result<VaultHeader> read_header_of(const fs::path& p) {
  auto f = platform::open_read_nofollow(p);
  if (!f) return std::unexpected(f.error());
  return vault_read_header(*f);
}

// Fixed part with distinct byte values per field: salt 0x11, metadata nonce 0x22, seed nonce
// 0x33, verifier nonce 0x44, verifier 0x55, recovery nonce 0x66, recovery wrap 0x77.
Builder fixed_part(std::uint32_t version, std::uint64_t metadata_len, std::uint64_t seed_len) {
  Builder h;
  h.magic();
  h.u32(version);
  h.fill(16, 0x11);
  h.fill(12, 0x22);
  h.u64(metadata_len);
  if (version >= 3) {
    h.fill(12, 0x33);
    h.u64(seed_len);
  }
  h.fill(12, 0x44);
  h.fill(48, 0x55);
  h.fill(12, 0x66);
  h.fill(48, 0x77);
  return h;
}

void pad_to_area(Builder& h) { h.b.resize(kHeaderAreaSize, 0); }

struct VersionCase {
  std::uint32_t version;
  std::size_t table;          // entries written
  std::uint64_t metadata_at;  // where the ciphertext must be found
};

TEST(VaultContainer, HandBuiltHeadersOfEveryVersion) {
  test::TempDir dir;
  const std::vector<VersionCase> cases = {
      {1, 0, 936},
      {2, 0, 936},
      {3, 0, 956},
      {4, 0, 188},
      {5, 2024, 188 + 2024 * 60},
      {5, 10626, 188 + 10626 * 60},
      {6, 10626, 196 + 10626 * 60},
      {9, 10626, 196 + 10626 * 60},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "version " << c.version << " table " << c.table);
    Builder h = fixed_part(c.version, 5, c.version >= 3 ? 3 : 0);
    if (c.version >= 6) {
      h.u32(0);  // no seal
      h.u32(0);  // no receipt
    }
    for (std::size_t i = 0; i < c.table; ++i) {
      h.fill(12, static_cast<std::uint8_t>(1 + i % 250));  // never zero: nonce
      h.fill(48, 0xA5);
    }
    if (c.version <= 3) h.fill(768, 0xEE);  // the legacy block's content is ignored
    ASSERT_EQ(h.b.size(), c.metadata_at);
    h.raw("META!");
    if (c.version >= 3) h.raw("SED");
    pad_to_area(h);
    const fs::path p = write_file(dir, h.b);

    auto header = read_header_of(p);
    ASSERT_TRUE(header) << header.error().render();
    EXPECT_EQ(header->format_version, c.version);
    EXPECT_EQ(header->salt[15], 0x11);
    EXPECT_EQ(header->metadata_nonce[0], 0x22);
    EXPECT_EQ(header->metadata_len, 5u);
    EXPECT_EQ(header->seed_nonce[0], c.version >= 3 ? 0x33 : 0);
    EXPECT_EQ(header->verifier_nonce[11], 0x44);
    EXPECT_EQ(header->password_verifier[47], 0x55);
    EXPECT_EQ(header->recovery_nonce[0], 0x66);
    EXPECT_EQ(header->recovery_wrap[0], 0x77);
    EXPECT_EQ(header->challenge_table.size(), c.table);
    if (c.table) {
      EXPECT_EQ(header->challenge_table.back().wrapped_key[47], 0xA5);
    }
    EXPECT_EQ(vault_header_prefix_len(*header), c.metadata_at);

    auto f = platform::open_read_nofollow(p);
    ASSERT_TRUE(f);
    auto both = vault_read_metadata_ciphertext(*f, *header);
    ASSERT_TRUE(both) << both.error().render();
    EXPECT_EQ(as_text(both->first), "META!");
    EXPECT_EQ(as_text(both->second), c.version >= 3 ? "SED" : "");

    // The writer reproduces the same area byte for byte.
    auto area = vault_header_area(*header, both->first, both->second);
    ASSERT_TRUE(area) << area.error().render();
    Bytes expected = h.b;
    if (c.version <= 3)  // the legacy block is written as zeros
      std::memset(expected.data() + c.metadata_at - 768, 0, 768);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), area->first.data()));
  }
}

TEST(VaultContainer, EntryCountRuleAndSealStatedCount) {
  test::TempDir dir;
  // Version 5, 2024 entries, then a window of exactly 258060 zero bytes: more non-zero than
  // zero by one byte, so the table counts as full (and must be there).
  auto build_v5 = [](std::size_t zero_bytes) {
    Builder h = fixed_part(5, 0, 0);
    h.fill(2024 * 60, 0x01);
    h.fill(zero_bytes, 0x00);
    h.fill(516120 - zero_bytes, 0x02);
    pad_to_area(h);
    return h.b;
  };
  auto exactly_half = read_header_of(write_file(dir, build_v5(258060)));
  ASSERT_TRUE(exactly_half) << exactly_half.error().render();
  EXPECT_EQ(exactly_half->challenge_table.size(), 10626u);
  auto more_than_half = read_header_of(write_file(dir, build_v5(258061)));
  ASSERT_TRUE(more_than_half);
  EXPECT_EQ(more_than_half->challenge_table.size(), 2024u);

  // Version 6 with a seal stating 2024: no zero count, whatever follows.
  VaultSelfSeal seal;
  seal.seed_challenge_count = 2024;
  const std::string seal_json = json::write_compact(seal);
  Builder h = fixed_part(6, 0, 0);
  h.u32(static_cast<std::uint32_t>(seal_json.size()));
  h.raw(seal_json);
  h.u32(0);
  h.fill(2024 * 60, 0x01);
  pad_to_area(h);  // zeros after: the rule would also say 2024; make it say 10626
  std::fill(h.b.begin() + static_cast<std::ptrdiff_t>(196 + seal_json.size() + 2024 * 60),
            h.b.end(), 0x09);
  auto stated = read_header_of(write_file(dir, h.b));
  ASSERT_TRUE(stated) << stated.error().render();
  EXPECT_EQ(stated->challenge_table.size(), 2024u);
}

TEST(VaultContainer, ReaderRefusals) {
  test::TempDir dir;
  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;
  };
  Builder no_zero;
  no_zero.raw("ZUBVLT2X");
  pad_to_area(no_zero);
  Builder big_seal = fixed_part(6, 0, 0);
  big_seal.u32(65537);
  pad_to_area(big_seal);
  Builder bad_receipt = fixed_part(6, 0, 0);
  bad_receipt.u32(0);
  bad_receipt.u32(2);
  bad_receipt.raw("{}");
  pad_to_area(bad_receipt);
  Builder overflow = fixed_part(4, 1048576 - 188 + 1, 0);
  pad_to_area(overflow);
  Builder wrap = fixed_part(4, UINT64_MAX, 2);
  pad_to_area(wrap);
  Builder short_file = fixed_part(6, 0, 0);
  short_file.b.resize(100);
  const std::vector<Case> cases = {
      {"100 bytes", short_file.b, "unexpected end of file"},
      {"magic without zero", no_zero.b, "invalid vault magic"},
      {"seal too large", big_seal.b, "vault self signature JSON is too large"},
      {"receipt not a record", bad_receipt.b,
       "failed to decode vault node receipt JSON: missing field `type`"},
      {"metadata past area", overflow.b, "vault metadata exceeds reserved header area"},
      {"lengths overflow", wrap.b, "vault header length overflow"},
  };
  for (const Case& c : cases) {
    auto header = read_header_of(write_file(dir, c.bytes));
    ASSERT_FALSE(header) << c.what;
    EXPECT_TRUE(header.error().render().starts_with(c.error))
        << c.what << ": " << header.error().render();
  }
}

TEST(VaultContainer, WriterChecksBeforeWriting) {
  VaultHeader h;
  h.format_version = 6;
  h.challenge_table.resize(10626);
  // Prefix 196 + 637560; the rest of the area exactly filled by the ciphertexts.
  const std::size_t room = kHeaderAreaSize - 196 - 10626 * 60;
  Bytes metadata(room - 10, 0xAB), seed(10, 0xCD);
  h.metadata_len = metadata.size();
  h.seed_len = seed.size();
  auto area = vault_header_area(h, metadata, seed);
  ASSERT_TRUE(area) << area.error().render();
  EXPECT_EQ(area->first[kHeaderAreaSize - 1], 0xCD);
  metadata.push_back(0);
  h.metadata_len = metadata.size();
  EXPECT_EQ(vault_header_area(h, metadata, seed).error().render(),
            "vault metadata exceeds reserved header area");

  h.challenge_table.resize(3000);
  EXPECT_EQ(vault_header_area(h, {}, {}).error().render(), "invalid seed challenge table length");
  h.challenge_table.resize(2024);
  h.format_version = 4;  // no table in this layout: any count is fine
  h.challenge_table.resize(3);
  EXPECT_TRUE(vault_header_area(h, {}, {}));

  // A seal text of exactly 65536 bytes fits; one more is refused.
  h.format_version = 6;
  h.challenge_table.resize(2024);
  VaultSelfSeal seal;
  const std::size_t base = json::write_compact(seal).size();
  seal.algorithm = std::string(65536 - base, 'x');
  h.self_seal = seal;
  EXPECT_TRUE(vault_header_area(h, {}, {}));
  h.self_seal->algorithm.push_back('x');
  EXPECT_EQ(vault_header_area(h, {}, {}).error().render(), "vault attestation JSON is too large");

  // A header without seal and receipt: the two zero lengths at 188 and 192, the table at 196.
  h.self_seal.reset();
  h.challenge_table.assign(2024, SeedChallengeEntry{});
  h.challenge_table[0].nonce.fill(0x5A);
  auto plain = vault_header_area(h, {}, {});
  ASSERT_TRUE(plain);
  for (std::size_t i = 188; i < 196; ++i) EXPECT_EQ(plain->first[i], 0) << i;
  EXPECT_EQ(plain->first[196], 0x5A);
}

TEST(VaultContainer, SeedCiphertextOfLengthZeroTouchesNothing) {
  test::TempDir dir;
  const fs::path p = write_file(dir, Bytes(10, 1));
  auto f = platform::open_read_nofollow(p);
  ASSERT_TRUE(f);
  VaultHeader h;
  h.metadata_len = UINT64_MAX;  // bounds would fail
  h.seed_len = 0;
  auto seed = vault_read_seed_ciphertext(*f, h);
  ASSERT_TRUE(seed);
  EXPECT_TRUE(seed->empty());
  h.seed_len = 1;
  EXPECT_FALSE(vault_read_seed_ciphertext(*f, h));
}

}  // namespace
}  // namespace zub::local_vault
