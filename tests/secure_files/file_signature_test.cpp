/*
 * Signs small temporary files and checks what creation, verification, the JSON form and the signer
 * check make of the resulting record. sign_file produces a good signature with profile 31; the
 * table tests then copy that record, alter part of the copy and compare the outcome as text. Two
 * questions are kept apart: whether the signature fits the file content, and whether the claimed
 * address belongs to the keys in the record. The signed message is the SHA-256 digest alone, so
 * name, size, time and address can be edited while the signature still holds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/sha2.hpp"
#include "secure_files/file_signature.hpp"
#include "support/env.hpp"
#include "fixture.hpp"
#include "secure_files/forged_signer.hpp"

namespace zub::secure_files {
namespace {

using testing::error_of;

// The group order L, little-endian: S + L is the same scalar in a non-canonical encoding.
constexpr std::uint8_t kOrderL[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                      0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                      0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// Keeps the temporary directory together with the path inside it, so a test holds both for as long
// as it uses the file.
struct Signed {
  zub::test::TempDir dir;
  std::filesystem::path file;
  FileSignature sig;
};

// Uses EXPECT rather than ASSERT because the fatal gtest macros return without a value and so
// cannot stand in a function that returns one. Tests rebuild profile 31 themselves when they need
// the keys behind the signature.
std::unique_ptr<Signed> sign_file(std::string_view content) {
  auto s = std::make_unique<Signed>();
  s->file = s->dir.write("contract.txt", content);
  auto sig = file_signature_create(s->file, testing::profile_of(31));
  EXPECT_TRUE(sig) << error_of(sig);
  s->sig = *sig;
  return s;
}

// Folds the three outcomes into one text, so a table can hold them in a single column. "valid" is
// not a prefix of "invalid", which keeps prefix comparison unambiguous.
std::string verdict(const Result<bool>& r) { return r ? (*r ? "valid" : "invalid") : "ERR " + r.error().render(); }

TEST(FileSignature, SignsTheRawDigestWithTheProfileKey) {
  auto s = sign_file("terms v1");
  const profile::MainProfile p = testing::profile_of(31);
  EXPECT_EQ(s->sig.signer_zub_address, p.zub_address);
  EXPECT_EQ(s->sig.file_hash_hex, codec::hex_encode(crypto::sha256(as_bytes("terms v1"))));
  EXPECT_EQ(s->sig.file_name, "contract.txt");
  // "terms v1" is eight bytes long.
  EXPECT_EQ(s->sig.file_size, 8u);
  // The message is the 32 digest bytes themselves.
  auto ok = crypto::ed25519_verify(*codec::base58_decode(s->sig.signer_pubkey_b58, 64), crypto::sha256(as_bytes("terms v1")),
                                   *codec::base58_decode(s->sig.signature_b58, 64));
  // Checks the signature with the Ed25519 primitive directly, so the message format is pinned
  // independently of file_signature_verify. The first operand rules out an error, the second a
  // false verdict.
  EXPECT_TRUE(ok && *ok);
  EXPECT_EQ(verdict(file_signature_verify(s->file, s->sig)), "valid");
  // Deterministic: the same file signs to the same signature.
  auto again = file_signature_create(s->file, p);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->signature_b58, s->sig.signature_b58);

  // An empty file is signed like any other, since the digest of zero bytes is still 32 bytes.
  auto empty = sign_file("");
  EXPECT_EQ(empty->sig.file_size, 0u);
  EXPECT_EQ(verdict(file_signature_verify(empty->file, empty->sig)), "valid");
}

TEST(FileSignature, VerificationOutcomes) {
  auto s = sign_file("terms v1");
  // An Ed25519 signature is R in bytes 0 to 31 followed by S in bytes 32 to 63; the edits below
  // rely on that split.
  Bytes sig_bytes = *codec::base58_decode(s->sig.signature_b58, 64);
  Bytes non_canonical = sig_bytes;  // S + L
  unsigned carry = 0;
  // Adds L to S byte by byte, lowest byte first. For example, a first S byte of 0x20 gives 0x20 +
  // 0xed = 0x10d, so 0x0d is stored and 1 is carried. S is below L, so the sum stays below 2^254
  // and nothing is carried out of the last byte.
  for (int i = 0; i < 32; ++i) {
    unsigned v = non_canonical[32 + i] + kOrderL[i] + carry;
    non_canonical[32 + i] = static_cast<std::uint8_t>(v);
    carry = v >> 8;
  }
  Bytes small_order_r = sig_bytes;  // R = the identity point
  // Clears R and leaves S as signed. With the 1 set next, R is the little-endian y = 1 of the
  // identity point.
  std::fill(small_order_r.begin(), small_order_r.begin() + 32, 0);
  small_order_r[0] = 1;
  Bytes identity_key(32, 0);
  identity_key[0] = 1;

  struct Case {
    std::string name;
    std::function<void(FileSignature&)> change;
    std::string expect;
  };
  // The upper-case row holds the same digest yet is refused, so the hash must match in its
  // lower-case spelling. The 200000-character rows end in "0", which is not a base58 digit, yet
  // expect the length error: the size limit has to act before the text is decoded in full.
  const std::vector<Case> cases = {
      {"informational members edited", [](auto& g) { g.signed_at = 1; g.file_name = "z"; g.file_size = 99; }, "valid"},
      {"upper-case hash", [](auto& g) { g.file_hash_hex = codec::hex_encode_upper(*codec::hex_decode(g.file_hash_hex)); }, "invalid"},
      {"other signature", [&](auto& g) { Bytes b = sig_bytes; b[5] ^= 1; g.signature_b58 = codec::base58_encode(b); }, "invalid"},
      {"non-canonical S", [&](auto& g) { g.signature_b58 = codec::base58_encode(non_canonical); }, "invalid"},
      {"small-order R", [&](auto& g) { g.signature_b58 = codec::base58_encode(small_order_r); }, "invalid"},
      {"small-order key", [&](auto& g) { g.signer_pubkey_b58 = codec::base58_encode(identity_key); }, "invalid"},
      // Identity key, R = identity, S = 0 satisfies the plain equation for every message; only
      // the strict rules refuse it.
      {"small-order key and R, S = 0", [&](auto& g) {
         g.signer_pubkey_b58 = codec::base58_encode(identity_key);
         Bytes forged(64, 0);
         // R becomes the identity while bytes 32 to 63 stay zero as S. With the identity as key A
         // too, S*B = R + k*A reads identity = identity, whatever value the hash k takes.
         forged[0] = 1;
         g.signature_b58 = codec::base58_encode(forged);
       }, "invalid"},
      {"key not base58", [](auto& g) { g.signer_pubkey_b58 = "0"; }, "ERR bad ed25519 public key base58: "},
      {"key 31 bytes", [](auto& g) { g.signer_pubkey_b58 = codec::base58_encode(Bytes(31, 9)); }, "ERR bad ed25519 public key length"},
      {"key 33 bytes", [](auto& g) { g.signer_pubkey_b58 = codec::base58_encode(Bytes(33, 9)); }, "ERR bad ed25519 public key length"},
      {"key of 200000 characters", [](auto& g) { g.signer_pubkey_b58 = std::string(200000, 'z') + "0"; }, "ERR bad ed25519 public key length"},
      {"signature of 200000 characters", [](auto& g) { g.signature_b58 = std::string(200000, 'z') + "0"; }, "ERR bad ed25519 signature length"},
      {"signature not base58", [](auto& g) { g.signature_b58 = "l"; }, "ERR bad ed25519 signature base58: "},
      {"signature 63 bytes", [](auto& g) { g.signature_b58 = codec::base58_encode(Bytes(63, 9)); }, "ERR bad ed25519 signature length"},
  };
  for (const Case& c : cases) {
    // Each row works on its own copy, so one edit cannot leak into the next.
    FileSignature g = s->sig;
    c.change(g);
    // Compares a prefix because the base58 errors go on with the decoder's own detail after the
    // colon.
    EXPECT_TRUE(verdict(file_signature_verify(s->file, g)).starts_with(c.expect)) << c.name << ": "
                                                                                   << verdict(file_signature_verify(s->file, g));
  }

  // Changed content is "invalid" before the texts are looked at, even damaged ones.
  auto changed = s->dir.write("contract.txt.changed", "terms v2");
  FileSignature damaged = s->sig;
  damaged.signer_pubkey_b58 = "0";
  EXPECT_EQ(verdict(file_signature_verify(changed, damaged)), "invalid");
  // A file that cannot be read is an error, not "invalid", and the wording tells verifying from
  // signing.
  EXPECT_TRUE(verdict(file_signature_verify(s->dir / "gone", s->sig))
                  .starts_with("ERR failed to read file for signature verify: "));
  EXPECT_TRUE(error_of(file_signature_create(s->dir / "gone", testing::profile_of(31)))
                  .starts_with("failed to read file for signing: "));
}

TEST(FileSignature, DetachedFormIsPrettyJsonInDeclarationOrder) {
  auto s = sign_file("x");
  const std::string text = file_signature_to_pretty_json(s->sig);
  // Spelled out by hand so that a change of member order, indentation or spacing shows up.
  // file_size is 1 because the content is "x".
  const std::string want = "{\n  \"signer_zub_address\": \"" + s->sig.signer_zub_address +
                           "\",\n  \"signer_pubkey_b58\": \"" + s->sig.signer_pubkey_b58 +
                           "\",\n  \"file_hash_hex\": \"" + s->sig.file_hash_hex + "\",\n  \"signature_b58\": \"" +
                           s->sig.signature_b58 + "\",\n  \"signed_at\": " + std::to_string(s->sig.signed_at) +
                           ",\n  \"file_name\": \"contract.txt\",\n  \"file_size\": 1,\n  \"signer_dilithium_pubkey_hex\": \"" +
                           s->sig.signer_dilithium_pubkey_hex + "\"\n}";
  EXPECT_EQ(text, want);
  auto back = file_signature_deserialize(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(json::write_compact(*back), json::write_compact(s->sig));

  nlohmann::json v = nlohmann::json::parse(text);
  // An unknown member is tolerated but a missing file_size is not. dump() writes the keys in
  // sorted order, so this also shows that reading does not depend on declaration order.
  v["extra"] = 1;
  EXPECT_TRUE(file_signature_deserialize(v.dump()));
  v.erase("file_size");
  EXPECT_NE(error_of(file_signature_deserialize(v.dump())).find("missing field `file_size`"), std::string::npos);
  // The elements are not all key/value pairs, so nlohmann builds an array. It holds seven values
  // in declaration order and stops before the ML-DSA key, which may therefore be absent.
  nlohmann::json arr = {s->sig.signer_zub_address, s->sig.signer_pubkey_b58, s->sig.file_hash_hex,
                        s->sig.signature_b58, s->sig.signed_at, "n", 1};
  EXPECT_TRUE(file_signature_deserialize(arr.dump()));
}

TEST(FileSignature, SignerIsTheAddressOfTheSigningKeys) {
  auto s = sign_file("terms v1");
  const profile::MainProfile alice = testing::profile_of(31);
  EXPECT_EQ(s->sig.signer_dilithium_pubkey_hex, codec::to_ascii_lower(alice.dilithium_pubkey_hex));
  const std::string victim = testing::profile_of(32).zub_address;
  // Sends the forged document through the real deserializer, so the check sees a record as it
  // would be read from a signature file.
  auto record = [](const nlohmann::json& doc) { return *file_signature_deserialize(doc.dump()); };

  struct Case {
    std::string name;
    FileSignature signature;
    std::string content = "terms v1";
    std::string expect;  // "invalid", "verified", "not the signer", "unverifiable" or "ERR …"
  };
  // The address is not part of the signed digest, so this copy still has a good signature and only
  // the signer check can tell.
  FileSignature renamed = s->sig;
  renamed.signer_zub_address = victim;
  FileSignature old_form = s->sig;  // made before the ML-DSA key was recorded
  old_form.signer_dilithium_pubkey_hex.clear();
  FileSignature other_mldsa = s->sig;  // alice's signing key paired with someone else's ML-DSA key
  other_mldsa.signer_dilithium_pubkey_hex = codec::to_ascii_lower(testing::profile_of(32).dilithium_pubkey_hex);
  // Dropping one digit also leaves an odd count, yet the length error is expected, not the hex
  // one.
  FileSignature short_key = s->sig;
  short_key.signer_dilithium_pubkey_hex.pop_back();
  // Keeps the right length, so the bad digit itself has to be found.
  FileSignature not_hex = s->sig;
  not_hex.signer_dilithium_pubkey_hex[7] = 'g';
  // With "terms v2" the renamed record is "invalid", not "not the signer": the content verdict
  // comes before the question of who signed. Pairing the signing key with another ML-DSA key
  // changes the derived address, so both keys count towards it.
  const std::vector<Case> cases = {
      {"own signature", s->sig, "terms v1", "verified"},
      {"address edited", renamed, "terms v1", "not the signer"},
      {"address edited, content changed", renamed, "terms v2", "invalid"},
      {"no ML-DSA key recorded", old_form, "terms v1", "unverifiable"},
      {"another profile's ML-DSA key", other_mldsa, "terms v1", "not the signer"},
      {"fresh keys in another's name", record(testing::forged_signature_json("terms v1", victim, true)), "terms v1",
       "not the signer"},
      {"fresh key in another's name, no ML-DSA key",
       record(testing::forged_signature_json("terms v1", victim, false)), "terms v1", "unverifiable"},
      {"ML-DSA key one digit short", short_key, "terms v1", "ERR bad ML-DSA public key length"},
      {"ML-DSA key not hex", not_hex, "terms v1", "ERR bad ML-DSA public key hex: "},
  };
  for (const Case& c : cases) {
    auto r = file_signature_check_content(as_bytes(c.content), c.signature);
    // The order matters: the result may be dereferenced only once an error is ruled out, and the
    // signer is looked at only for a valid signature.
    std::string got = !r                                           ? "ERR " + r.error().render()
                      : !r->valid                                  ? "invalid"
                      : r->signer == SignerCheck::verified         ? "verified"
                      : r->signer == SignerCheck::not_the_signer   ? "not the signer"
                                                                   : "unverifiable";
    EXPECT_TRUE(got.starts_with(c.expect)) << c.name << ": " << got;
  }
}

}  // namespace
}  // namespace zub::secure_files
