/*
 * Checks NFT hashing and mint preparation in layers: ids and roots against stored vectors, the
 * tree's shape against its leaf and node hashes, then complete mints made from a test profile. The
 * mint tests recompute ids and roots with the same functions the vector tests pin, so a failure in
 * both points at the hashing and a failure in the mints alone points at the preparation.
 * Signatures are checked over text rebuilt from the returned record. The creation time feeds both
 * the ids and the signed text, so the fixture pins the wall clock before a mint is prepared.
 */
#include "nft_menu/mint_prep.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/mldsa65.hpp"
#include "platform/clock.hpp"
#include "profile/keys.hpp"
#include "profile/main_profile.hpp"
#include "support/env.hpp"
#include "wallet/recovery_key.hpp"

namespace zub::nft_menu {
namespace {

// The stream check does not stop the test. With the file missing, the parse that follows throws on
// the empty input, and the failed expectation above it tells why.
nlohmann::json load_vectors() {
  std::ifstream in(std::string(ZUB_TEST_VECTORS_DIR) + "/nft_merkle.json");
  EXPECT_TRUE(in.good());
  return nlohmann::json::parse(in);
}

// The period of 251 does not divide the 64 KiB chunk size: 65536 % 251 is 25, so the second chunk
// starts with 25 where the first starts with 0. Full chunks therefore differ, and a root built
// from chunks in the wrong order or read at the wrong offset would not match.
Bytes pattern_content(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i % 251);
  return out;
}

// The roots and ids agree with an independent computation (tools/vectors/nft_merkle.py, b3sum as
// the hash): empty content, one chunk short of and exactly 64 KiB, one byte more, 3, 4 and 5
// chunks (padded to 4 and 8 leaves).
TEST(NftMerkleVectors, FileNftsMatchTheIndependentComputation) {
  const auto doc = load_vectors();
  const std::string creator = doc["creator"].get<std::string>(), created = doc["created_at"].get<std::string>();
  for (const auto& c : doc["file_nfts"]) {
    const std::size_t n = c["size"].get<std::size_t>();
    SCOPED_TRACE(n);
    const Bytes data = pattern_content(n);
    // The computed hash, not the stored one, goes on into the asset id, and that id into the root.
    // One wrong step therefore fails the later checks too, so read the first failure first.
    const std::string content_hash = blake3_hex(ByteView(data));
    EXPECT_EQ(content_hash, c["content_hash"].get<std::string>());
    const std::string asset_id = file_nft_asset_id(creator, c["name"].get<std::string>(), created,
                                                   content_hash);
    EXPECT_EQ(asset_id, c["asset_id"].get<std::string>());
    EXPECT_EQ(file_nft_merkle_root(asset_id, data), c["merkle_root"].get<std::string>());
  }
}

// The seed, creator and creation time come from the vectors as well, so the ids depend on nothing
// from the machine running the test. Each intermediate value is compared separately, which shows
// the first step that went astray.
TEST(NftMerkleVectors, CodeNftIdsMatchTheIndependentComputation) {
  const auto doc = load_vectors();
  const std::string creator = doc["creator"].get<std::string>(), created = doc["created_at"].get<std::string>();
  for (const auto& c : doc["code_nfts"]) {
    const std::size_t n = c["size"].get<std::size_t>();
    SCOPED_TRACE(n);
    const Bytes data = pattern_content(n);
    const auto ids = code_nft_ids(data, c["seed"].get<std::string>(), creator, created);
    EXPECT_EQ(ids.source_hash, c["source_hash"].get<std::string>());
    EXPECT_EQ(ids.provisional_source_root, c["provisional_source_root"].get<std::string>());
    EXPECT_EQ(ids.code_id, c["code_id"].get<std::string>());
    EXPECT_EQ(ids.source_root, c["source_root"].get<std::string>());
    EXPECT_EQ(ids.params_hash, c["params_hash"].get<std::string>());
    EXPECT_EQ(ids.content_id, c["content_id"].get<std::string>());
    EXPECT_EQ(ids.nft_id, c["nft_id"].get<std::string>());
  }
}

// The tree's shape spelled out with the primitives: three chunks pair leaf 2 with itself, one
// chunk's root is its leaf.
TEST(NftMerkleShape, OddLevelsRepeatTheLastLeafAndOneChunkIsItsOwnRoot) {
  // These are chunk hashes, not leaves: merkle_root_hex makes the leaves itself, mixing in each
  // chunk's index and the tree kind.
  const std::vector<std::string> three{blake3_hex("a"), blake3_hex("b"), blake3_hex("c")};
  const auto l0 = nft_leaf_hash(0, three[0]), l1 = nft_leaf_hash(1, three[1]),
             l2 = nft_leaf_hash(2, three[2]);
  EXPECT_EQ(merkle_root_hex(three, kFileNftTree),
            nft_node_hash(nft_node_hash(l0, l1), nft_node_hash(l2, l2)));
  EXPECT_EQ(merkle_root_hex(std::span(three).first(1), kCodeNftSourceTree),
            code_nft_source_leaf_hash(0, three[0]));
  // No chunks at all still gives a root, the hash of a fixed label, so changing the label changes
  // the root of empty source.
  EXPECT_EQ(merkle_root_hex({}, kCodeNftSourceTree), blake3_hex("zub_code_nft_empty_source_root_v1"));
}

// A fixed secret gives the same profile on every run. It goes through the recovery key's text
// form, so the encoder and profile_derive have to agree before a mint test can start.
profile::MainProfile test_profile() {
  std::array<std::uint8_t, 32> secret{};
  secret.fill(7);
  auto key = wallet::recovery_key_encode(wallet::RecoveryKeyKind::profile, secret);
  EXPECT_TRUE(key.has_value());
  auto p = profile::profile_derive(std::string(key->text()));
  EXPECT_TRUE(p.has_value());
  return std::move(*p);
}

class NftMintPrepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 2026-03-01T12:00:05Z
    platform::set_wall_clock_for_tests([] { return platform::WallTime{1772366405, 999}; });
  }
  // The override is process-wide, so an empty function is put back to keep the pinned time out of
  // later tests.
  void TearDown() override { platform::set_wall_clock_for_tests({}); }
  profile::MainProfile profile_ = test_profile();
};

// Both signatures verify over the creator text rebuilt from the record's own fields, so a node
// recomputing the same texts accepts them.
TEST_F(NftMintPrepTest, FileMintIsSignedOverItsOwnIdsAndRootsRecomputeFromTheFile) {
  test::TempDir dir;
  // 70000 bytes is one full 64 KiB chunk plus 4464 bytes, so the root needs a node hash and is not
  // just a single leaf.
  std::string body(70000, 'q');
  const auto path = dir.write("pic.png", body);
  auto m = prepare_file_nft_mint(profile_, path.string(), "  My picture ");
  ASSERT_TRUE(m.has_value()) << m.error().render();
  EXPECT_EQ(m->created_at, "2026-03-01T12:00:05Z");
  EXPECT_EQ(m->creator_qip, profile_.zub_address);
  EXPECT_FALSE(m->code_id.has_value());
  EXPECT_EQ(m->content_hash, blake3_hex(std::string_view(body)));
  // The expected id uses the name without its outer blanks, although the mint was given them: the
  // name is trimmed before it is hashed.
  EXPECT_EQ(m->nft_id, file_nft_asset_id(profile_.zub_address, "My picture", m->created_at,
                                         m->content_hash));
  EXPECT_EQ(m->root, file_nft_merkle_root(m->nft_id, as_bytes(body)));

  const std::string text = file_nft_creator_text(m->nft_id, m->root, m->content_hash,
                                                 m->creator_qip, m->creator_pubkey, m->created_at);
  // The 64 passed here is not an exact length: the key decodes under it and is still 32 bytes
  // long.
  auto pub = codec::base58_decode(m->creator_pubkey, 64);
  auto sig = codec::base58_decode(m->creator_signature, 64);
  ASSERT_TRUE(pub && sig);
  EXPECT_EQ(pub->size(), 32u);
  auto ok = crypto::ed25519_verify(*pub, as_bytes(text), *sig);
  // The outer result says whether verification could run, the inner bool whether the signature
  // matched, so both are checked.
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(*ok);
  auto pq_pub = codec::hex_decode(m->creator_dilithium_pubkey);
  auto pq_sig = codec::hex_decode(m->creator_dilithium_sig);
  ASSERT_TRUE(pq_pub && pq_sig);
  EXPECT_TRUE(crypto::mldsa65::verify(*pq_pub, as_bytes(text), *pq_sig, {}));
}

TEST_F(NftMintPrepTest, CodeMintCarriesTheRealSourceRootAndVerifiableSignature) {
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'/>";
  auto m = prepare_code_nft_mint(profile_, as_bytes(svg), " s ");
  ASSERT_TRUE(m.has_value()) << m.error().render();
  // The seed keeps its blanks here, unlike a file NFT's name: trimming it would give other ids
  // than the ones the mint carries.
  const auto ids = code_nft_ids(as_bytes(svg), " s ", profile_.zub_address, m->created_at);
  EXPECT_EQ(m->nft_id, ids.nft_id);
  EXPECT_EQ(m->root, ids.source_root);
  // Guards against returning the provisional root, which code_nft_ids hands out in the same
  // struct.
  EXPECT_NE(m->root, ids.provisional_source_root);
  EXPECT_EQ(m->code_id, ids.code_id);
  EXPECT_EQ(m->content_id, ids.content_id);
  const std::string text =
      code_nft_creator_text(ids, m->creator_qip, m->creator_pubkey, m->created_at);
  auto pub = codec::base58_decode(m->creator_pubkey, 64);
  auto sig = codec::base58_decode(m->creator_signature, 64);
  ASSERT_TRUE(pub && sig);
  auto ok = crypto::ed25519_verify(*pub, as_bytes(text), *sig);
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(*ok);
}

TEST_F(NftMintPrepTest, UnreadableFileNamesThePath) {
  test::TempDir dir;
  const auto missing = (dir.path() / "no pe.bin").string();
  auto m = prepare_file_nft_mint(profile_, missing, "x");
  ASSERT_FALSE(m.has_value());
  // Quoted, so that a name with blanks reads as one path.
  EXPECT_EQ(m.error().message(), "cannot read: '" + missing + "'");
}

}  // namespace
}  // namespace zub::nft_menu
