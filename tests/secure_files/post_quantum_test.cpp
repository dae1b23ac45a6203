/*
 * Checks post-quantum sealing of a file from end to end: content is sealed into a bundle and a
 * separate key file, both are written, read back and opened again. One test repeats the opening by
 * hand with the crypto primitives, which pins the derivation of the key id and the file key.
 * Another changes one thing at a time in a good pair and compares the refusal text. The last
 * covers writing, where bundle and key must both appear or neither, and the size limits.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "codec/base64.hpp"
#include "codec/hex.hpp"
#include "crypto/aead.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/pq.hpp"
#include "crypto/sha2.hpp"
#include "secure_files/post_quantum.hpp"
#include "secure_files/seal.hpp"
#include "support/env.hpp"
#include "support/small_volume.hpp"
#include "fixture.hpp"
#include "secure_files/opened.hpp"

namespace zub::secure_files {
namespace {

using testing::error_of;

const std::string kSecret = "launch codes: 0000";

// The result is moved out after a non-fatal check, so a failed sealing is reported with its error
// text first. The name carries a folder on purpose: the key file is expected to keep only
// "plan.txt".
PostQuantumSeal seal(std::string_view content = kSecret, bool one_time = false) {
  auto s = secure_file_seal_pq(as_bytes(content), "docs/plan.txt", std::nullopt, one_time);
  EXPECT_TRUE(s) << error_of(s);
  return std::move(*s);
}

// Copies a key file by writing it as JSON and reading it back, so a changed copy leaves the source
// as it was. The table of damaged keys relies on this.
PostQuantumKeyFile clone(const PostQuantumKeyFile& k) {
  auto back = json::read<PostQuantumKeyFile>(json::write_secret(k, json::Style::compact).view());
  EXPECT_TRUE(back);
  return std::move(*back);
}

using test::opened;

TEST(SecureFilePostQuantum, SealWriteReadOpenThroughBothFiles) {
  zub::test::TempDir dir;
  PostQuantumSeal s = seal();
  ASSERT_TRUE(secure_file_write_pq(s, dir / "plan.zubf", dir / "plan.zubpqkey"));
  auto bundle = secure_file_bundle_read(dir / "plan.zubf");
  ASSERT_TRUE(bundle) << error_of(bundle);
  auto key = pq_key_file_read(dir / "plan.zubpqkey");
  ASSERT_TRUE(key) << error_of(key);
  EXPECT_EQ(key->file_name, "plan.txt");
  // Base64 turns each started group of 3 bytes into 4 characters. The 64-byte seed gives 22
  // groups, 88 characters; the 1184-byte public key gives 395 groups, 1580; the 1088-byte KEM
  // ciphertext gives 363 groups, 1452.
  EXPECT_EQ(key->secret_key_b64.size(), 88u);
  EXPECT_EQ(key->public_key_b64.size(), 1580u);
  EXPECT_EQ(std::get<PostQuantumMode>(bundle->mode).kem_ciphertext_b64.size(), 1452u);
  EXPECT_EQ(opened(secure_file_decrypt_pq(*bundle, *key)), kSecret);

  // The general decrypt entry opens it with the key file path; the key file stays.
  ASSERT_TRUE(secure_file_decrypt(*bundle, nullptr, dir / "plan.txt", "", (dir / "plan.zubpqkey").string()));
  EXPECT_EQ(testing::read_text(dir / "plan.txt"), kSecret);
  EXPECT_TRUE(std::filesystem::exists(dir / "plan.zubpqkey"));

  // The key file is pretty JSON with the nine members in order.
  const std::string text = testing::read_text(dir / "plan.zubpqkey");
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"kind\": \"zub_post_quantum_file_key\",\n  \"kem\": \"ML-KEM-768\",\n  \"key_id\": \""))
      << text.substr(0, 120);

  // Empty content: the ciphertext is the tag alone.
  PostQuantumSeal empty = seal("");
  // Poly1305 adds 16 bytes whatever the length of the content, so an empty file still has a
  // ciphertext that can be authenticated.
  EXPECT_EQ(codec::base64_decode(empty.bundle.ciphertext_b64)->size(), 16u);
  EXPECT_EQ(opened(secure_file_decrypt_pq(empty.bundle, empty.key_file)), "");
}

TEST(SecureFilePostQuantum, KeyIdAndFileKeyFollowTheDerivation) {
  // Open the bundle by hand from the key file's seed, independently of the library's opening.
  PostQuantumSeal s = seal();
  const auto& mode = std::get<PostQuantumMode>(s.bundle.mode);
  Bytes pub = *codec::base64_decode(s.key_file.public_key_b64);
  Bytes ct = *codec::base64_decode(mode.kem_ciphertext_b64);
  // The id hashes the decoded bytes of the public key and KEM ciphertext, but the content hash as
  // its hex text. Changing the order, the label or either encoding would give another id, and
  // bundles already sealed would no longer match.
  std::string id_input = "zub-post-quantum-key-id-v1" + std::string(as_text(pub)) + std::string(as_text(ct)) +
                         s.bundle.content_hash_hex;
  EXPECT_EQ(mode.key_id, codec::hex_encode(crypto::sha256(as_bytes(id_input))));
  auto seed = codec::base64_decode_secret(s.key_file.secret_key_b64.text());
  ASSERT_TRUE(seed);
  // The key file's secret is the seed, not an expanded private key; the public key has to come out
  // of it again byte for byte.
  auto regenerated = crypto::mlkem_keys_from_seed(*seed);
  ASSERT_TRUE(regenerated);
  EXPECT_EQ(regenerated->public_key, pub);
  auto shared = crypto::mlkem_decapsulate(ct, *seed);
  ASSERT_TRUE(shared);
  // A zero byte stands between the parts of the info. It is built with std::string(1, '\0')
  // because a "\0" literal appended as a C string would add nothing. Here the KEM ciphertext goes
  // in as raw bytes, the key id and content hash as hex text.
  std::string info = "zub-secure-file-pq-key-v1" + std::string(1, '\0') + mode.key_id + std::string(1, '\0') +
                     std::string(as_text(ct)) + std::string(1, '\0') + s.bundle.content_hash_hex;
  auto key = crypto::hkdf_sha256(*shared, as_bytes("qz-harbor-lantern-pyxis-tn5-v9"), as_bytes(info), 32);
  ASSERT_TRUE(key);
  auto plain = crypto::xchacha20poly1305_open(*key, *codec::base64_decode(s.bundle.nonce_b64), {},
                                              *codec::base64_decode(s.bundle.ciphertext_b64));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->text(), kSecret);

  // Two sealings of one file share nothing.
  PostQuantumSeal again = seal();
  // Same content and name, yet the key pair, key id and nonce must all be fresh.
  EXPECT_NE(again.key_file.public_key_b64, s.key_file.public_key_b64);
  EXPECT_NE(std::get<PostQuantumMode>(again.bundle.mode).key_id, mode.key_id);
  EXPECT_NE(again.bundle.nonce_b64, s.bundle.nonce_b64);
}

TEST(SecureFilePostQuantum, WrongOrDamagedKeysAreRefused) {
  PostQuantumSeal s = seal();
  PostQuantumSeal other = seal();
  struct Case {
    std::string name;
    std::function<void(SecureFileBundle&, PostQuantumKeyFile&)> change;
    std::string expect;
  };
  // Expected texts are prefixes, so an entry ending in ": " leaves the decoder's own detail open.
  // With another seed the refusal comes only at decryption: ML-KEM decapsulation with the wrong
  // key yields a different shared secret instead of an error, and the authentication tag then
  // fails.
  const std::vector<Case> cases = {
      {"version 2", [](auto&, auto& k) { k.version = 2; }, "unsupported post-quantum key file version: 2"},
      {"kind case", [](auto&, auto& k) { k.kind = "ZUB_post_quantum_file_key"; }, "bad post-quantum key file kind"},
      {"kem", [](auto&, auto& k) { k.kem = "ML-KEM-512"; }, "unsupported post-quantum KEM: ML-KEM-512"},
      {"key id 63", [](auto&, auto& k) { k.key_id.pop_back(); }, "bad post-quantum key id"},
      {"key id upper", [](auto& b, auto& k) {
         // Both sides get the same upper-case id, so they still agree with each other; the refusal
         // has to come from comparing with the recomputed lower-case id.
         for (char& c : k.key_id) c = static_cast<char>(std::toupper(c));
         std::get<PostQuantumMode>(b.mode).key_id = k.key_id;
       }, "post-quantum key id does not match bundle ciphertext"},
      {"content hash text", [](auto&, auto& k) { k.content_hash_hex = "xyz"; }, "bad post-quantum key content hash"},
      {"seed 32", [](auto&, auto& k) { k.secret_key_b64 = codec::base64_encode_secret(Bytes(32, 1)); },
       "ML-KEM secret seed length: expected 64, got 32"},
      {"seed not base64", [](auto&, auto& k) { k.secret_key_b64 = SecretBytes(as_bytes("@@")); }, "bad ML-KEM secret key base64: "},
      {"public key short", [](auto&, auto& k) { k.public_key_b64 = codec::base64_encode(Bytes(100, 1)); },
       "ML-KEM public key length: expected 1184, got 100"},
      {"another bundle's key file", [&](auto&, auto& k) { k = clone(other.key_file); }, "post-quantum key does not match bundle"},
      {"changed content hash", [&](auto&, auto& k) { k.content_hash_hex = std::string(64, '0'); },
       "post-quantum key content hash does not match bundle"},
      {"swapped KEM ciphertext", [&](auto& b, auto&) {
         // The ids in bundle and key file still agree, but the id recomputed over the foreign
         // ciphertext does not.
         std::get<PostQuantumMode>(b.mode).kem_ciphertext_b64 = std::get<PostQuantumMode>(other.bundle.mode).kem_ciphertext_b64;
       }, "post-quantum key id does not match bundle ciphertext"},
      {"another seed", [&](auto&, auto& k) { k.secret_key_b64 = other.key_file.secret_key_b64.clone(); }, "post-quantum decrypt failed"},
      {"flipped ciphertext", [](auto& b, auto&) {
         // One flipped bit keeps the base64 and the length valid, so only authentication can
         // notice it.
         Bytes c = *codec::base64_decode(b.ciphertext_b64);
         c[0] ^= 1;
         b.ciphertext_b64 = codec::base64_encode(c);
       }, "post-quantum decrypt failed"},
      {"symmetric bundle", [](auto& b, auto&) { b.mode = SymmetricMode{}; }, "bundle is not post-quantum encrypted"},
  };
  for (const Case& c : cases) {
    // Each case starts from fresh copies, so one change cannot reach the next case.
    SecureFileBundle b = *secure_file_bundle_decode(*secure_file_bundle_encode(s.bundle));
    PostQuantumKeyFile k = clone(s.key_file);
    c.change(b, k);
    std::string got = opened(secure_file_decrypt_pq(b, k));
    // An opening that wrongly succeeds gives the plaintext without "ERR " and fails here too.
    EXPECT_TRUE(got.starts_with("ERR " + c.expect)) << c.name << ": " << got;
  }
}

TEST(SecureFilePostQuantum, FilesAreNewAndApartAndOversizedContentWritesNothing) {
  zub::test::TempDir dir;
  PostQuantumSeal s = seal();
  // The "." makes the two paths differ as text while they name one file, so comparing the strings
  // would not be enough.
  Status same = secure_file_write_pq(s, dir / "x.zubf", dir / "." / "x.zubf");
  EXPECT_TRUE(error_of(same).starts_with("the post-quantum key file must not be the bundle file")) << error_of(same);
  EXPECT_FALSE(std::filesystem::exists(dir / "x.zubf"));

  const auto existing_key = dir.write("k.zubpqkey", "old key");
  Status over = secure_file_write_pq(s, dir / "y.zubf", existing_key);
  EXPECT_TRUE(error_of(over).starts_with("failed to write post-quantum key file: ")) << error_of(over);
  EXPECT_EQ(testing::read_text(existing_key), "old key");
  // The failure on the key must leave no bundle, since nobody could open it without its key.
  EXPECT_FALSE(std::filesystem::exists(dir / "y.zubf"));

  // A bundle name already taken leaves no key behind either.
  const auto existing_bundle = dir.write("z.zubf", "old bundle");
  Status taken = secure_file_write_pq(s, existing_bundle, dir / "z.zubpqkey");
  EXPECT_TRUE(error_of(taken).starts_with("failed to write secure file bundle: ")) << error_of(taken);
  EXPECT_EQ(testing::read_text(existing_bundle), "old bundle");
  EXPECT_FALSE(std::filesystem::exists(dir / "z.zubpqkey"));

  // The bundle's folder is full: the key is not kept either.
  zub::test::SmallVolume full(16 * 1024);
  if (full.mounted()) {
    {
      // The filler is four times the volume's size, so it runs out of room; the stream does not
      // throw, and the block closes it before the sealing is written.
      std::ofstream filler(full.path() / "filler", std::ios::binary);
      filler << std::string(64 * 1024, 'f');
    }
    Status no_room = secure_file_write_pq(s, full.path() / "w.zubf", dir / "w.zubpqkey");
    EXPECT_NE(error_of(no_room).find("No space left on device"), std::string::npos) << error_of(no_room);
    // The key's own folder has room, so its absence shows that the failed bundle write decides for
    // both.
    EXPECT_FALSE(std::filesystem::exists(dir / "w.zubpqkey"));
    EXPECT_FALSE(std::filesystem::exists(full.path() / "w.zubf"));
  }

  // 48 << 20 is 50331648 bytes, the number the message must show.
  auto big = secure_file_seal_pq(as_bytes(std::string(48u << 20, 'q')), "big", std::nullopt, false);
  EXPECT_EQ(error_of(big), "file too large for a secure file bundle: 50331648 bytes");

  // One byte over the cap is refused as a read failure, before the blanks could be reported as bad
  // JSON.
  EXPECT_TRUE(error_of(pq_key_file_read(dir.write("huge.zubpqkey", std::string(kPqKeyFileCap + 1, ' '))))
                  .starts_with("failed to read post-quantum key file: "));
  EXPECT_NE(error_of(pq_key_file_read(dir.write("nojson.zubpqkey", "hello"))).find("expected value"), std::string::npos);
  EXPECT_EQ(*seal("x", true).bundle.self_destruct_after_failed_attempts, 3);
}

}  // namespace
}  // namespace zub::secure_files
