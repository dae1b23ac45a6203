// Creating attestations with a profile and checking them: every field the signatures cover, the
// binding of the keys to the author's address, both record versions and malformed keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/sha2.hpp"
#include "crypto/ed25519.hpp"
#include "profile/keys.hpp"
#include "qip/attest.hpp"
#include "qip_fixture.hpp"
#include "support/env.hpp"

namespace zub::qip {
namespace {

using testing::qip_error_of;
using testing::qip_profile_of;
using testing::qip_read_text;
using testing::qip_v1_refusal;

// Signs `r` again with `p`'s keys over the text of its version (the record's own fields as they
// stand), so a test can change a covered field and still hold valid signatures.
void resign(QipFile& r, const profile::MainProfile& p, bool version2, std::string_view suffix = {}) {
  // The suffix goes after the text the checker will rebuild, so the signatures are sound but cover
  // something slightly different.
  std::string text = qip_signed_text(r, version2) + std::string(suffix);
  auto s = profile::profile_signer_check(p, as_bytes(text));
  ASSERT_TRUE(s) << s.error().render();
  r.signature = codec::base58_encode(s->ed25519_signature);
  // A version 1 record carries just the Ed25519 signature, so the other field is emptied, not left
  // with a stale value.
  r.dilithium_signature = version2 ? s->mldsa_signature_hex : std::string();
}

// Attests one small file before each test and keeps the resulting record. Tests alter copies of
// it, or sign again with resign(), and look at the verdict. Two profiles are at hand: author_ made
// the record, other_ supplies foreign keys and addresses.
class QipAttestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.write("report.pdf", "the attested content");
    auto made = qip_attest_file(author_, file_, dir_ / "report.pdf.qip", "file");
    ASSERT_TRUE(made) << made.error().render();
    record_ = *made;
  }

  std::string author_key_b58() { return codec::base58_encode(profile::profile_root_key(author_)->public_key); }

  // Yields the plain yes or no, with an error as a third outcome. named_verdict() below goes
  // through the detailed check instead and tells which step refused.
  Result<bool> verdict(const QipFile& r, std::string_view content = "the attested content") {
    return qip_verify_content(as_bytes(content), r);
  }
  // "true", the name of the check that failed, or the error.
  std::string named_verdict(const QipFile& r, std::string_view content) {
    auto v = qip_check_content(as_bytes(content), r);
    // An error means the record could not be judged, for example because of a malformed key. It is
    // kept apart from a check that ran and failed.
    if (!v) return v.error().render();
    if (v->valid) return "true";
    return qip_failed_check_text(v->failed);
  }

  test::TempDir dir_;
  std::filesystem::path file_;
  profile::MainProfile author_ = qip_profile_of(7);
  profile::MainProfile other_ = qip_profile_of(9);
  QipFile record_;
};

TEST_F(QipAttestTest, WrittenRecordDescribesFileAndAuthor) {
  // The returned record and the file on disk must agree byte for byte, since other tests work from
  // the returned one.
  EXPECT_EQ(qip_read_text(dir_ / "report.pdf.qip"), qip_file_serialize_for_file(record_));
  EXPECT_EQ(record_.type, "zub_qip_attestation_v2");
  EXPECT_EQ(record_.version, 2);
  EXPECT_EQ(record_.artifact_name, "report.pdf");
  // The SHA-256 of the content is written out here, so the expected value does not come from the
  // code under test.
  EXPECT_EQ(record_.artifact_hash, "3e3524b5d5f0ec8ed71b339c4137549ec78680b0e251b0b6ab114f88be47f6ee");
  EXPECT_EQ(record_.author_profile_id, author_.zub_address);
  EXPECT_EQ(record_.author_dilithium_pubkey, codec::to_ascii_lower(author_.dilithium_pubkey_hex));
  // 3904 hex digits are the 1952 bytes of an ML-DSA-65 public key, and the 6618 below are the 3309
  // bytes of its signature.
  EXPECT_EQ(record_.author_dilithium_pubkey.size(), 3904u);
  EXPECT_EQ(record_.dilithium_signature.size(), 6618u);
  EXPECT_EQ(record_.signed_at.size(), 20u);
  EXPECT_EQ(record_.signed_at.back(), 'Z');
  EXPECT_EQ(record_.zub_record, QipRecordRef{});
  auto ok = qip_verify_file(file_, dir_ / "report.pdf.qip");
  ASSERT_TRUE(ok) << ok.error().render();
  EXPECT_TRUE(*ok);

  // The text signed has eight lines and no line feed after the last.
  const std::string text = qip_signed_text(record_, true);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
  EXPECT_TRUE(text.starts_with("zub_qip_attestation_v2\nfile\nsha256\n3e35"));
  EXPECT_TRUE(text.ends_with("\n" + record_.signed_at));
}

TEST_F(QipAttestTest, AttestationNeverReplacesAFileAndNamesOddPaths) {
  // The output path already exists from SetUp, so this attempt must fail rather than overwrite it.
  auto again = qip_attest_file(author_, file_, dir_ / "report.pdf.qip", "file");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().render().starts_with("failed to write QIP file: '" + (dir_ / "report.pdf.qip").string() + "'"))
      << again.error().render();

  // The byte 0xff cannot occur in UTF-8, so the name cannot be stored as text and the record falls
  // back to "artifact".
  auto odd = dir_.write(std::string("bad\xff") + "name", "x");
  auto named = qip_attest_file(author_, odd, dir_ / "odd.qip", "source");
  ASSERT_TRUE(named) << named.error().render();
  EXPECT_EQ(named->artifact_name, "artifact");
  EXPECT_EQ(named->artifact_kind, "source");

  auto missing = qip_attest_file(author_, dir_ / "none", dir_ / "none.qip", "file");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().render().starts_with("failed to read file: '" + (dir_ / "none").string() + "'"));
  // The unreadable input must not leave an empty or partial record behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "none.qip"));
}

TEST_F(QipAttestTest, VerdictsForEveryChange) {
  std::string not_a_point;
  // Searches for a 32-byte value that is not the encoding of a curve point. It starts at 2 because
  // 0 and 1 both encode points, and it ends soon because about half of all candidates fail.
  for (std::uint8_t b = 2;; ++b) {
    Bytes key(32, 0);
    key[0] = b;
    if (!crypto::ed25519_public_key_is_point(key)) {
      not_a_point = codec::base58_encode(key);
      break;
    }
  }
  Bytes identity(32, 0);
  identity[0] = 1;  // the neutral point: of small order

  struct Case {
    std::string what;
    // Applied to a fresh copy of the good record, so a case describes just its difference from a
    // valid one.
    std::function<void(QipFile&)> change;
    // An empty content in the table stands for the attested text, which the loop puts in.
    std::string content = "the attested content";
    std::string expect;  // "true", the check that failed or the error text
  };
  // Expected names come from the same function that named_verdict() uses, so the table tests which
  // check fired and not its wording.
  const std::string changed = qip_failed_check_text(QipFailedCheck::file_changed);
  const std::string unsupported = qip_failed_check_text(QipFailedCheck::unsupported_record);
  const std::string ed25519 = qip_failed_check_text(QipFailedCheck::ed25519_signature);
  const std::string mldsa = qip_failed_check_text(QipFailedCheck::mldsa_signature);
  const std::string author = qip_failed_check_text(QipFailedCheck::author);
  auto sign_v2 = [&](QipFile& r) { resign(r, author_, true); };
  // The table also pins the order of the checks. Changing the signed time or kind is reported as a
  // bad Ed25519 signature, although the ML-DSA one fails as well. Algorithm names are matched
  // exactly, so "SHA256" is an unsupported record and not another spelling. A bad length is
  // reported before an unknown kind.
  const Case cases[] = {
      {"unchanged", [](QipFile&) {}, "the attested content", "true"},
      {"file changed", [](QipFile&) {}, "the attested contenT", changed},
      {"hash upper-case", [](QipFile& r) { r.artifact_hash = codec::to_ascii_upper(r.artifact_hash); }, "", changed},
      {"hash alg", [](QipFile& r) { r.artifact_hash_alg = "SHA256"; }, "", unsupported},
      {"signed_at", [](QipFile& r) { r.signed_at = "2020-01-01T00:00:00Z"; }, "", ed25519},
      {"kind", [](QipFile& r) { r.artifact_kind = "code"; }, "", ed25519},
      {"another valid key", [&](QipFile& r) {
         // A real key that could sign, but not the one that signed this record.
         auto k = profile::profile_root_key(other_);
         r.author_pubkey = codec::base58_encode(k->public_key);
       }, "", ed25519},
      {"key of small order", [&](QipFile& r) { r.author_pubkey = codec::base58_encode(identity); }, "", ed25519},
      {"key not a point", [&](QipFile& r) { r.author_pubkey = not_a_point; }, "",
       "invalid QIP public key: not an Ed25519 point"},
      {"key 33 bytes", [](QipFile& r) { r.author_pubkey = codec::base58_encode(Bytes(33, 7)); }, "",
       "bad QIP public key length"},
      {"signature 63 bytes", [](QipFile& r) { r.signature = codec::base58_encode(Bytes(63, 7)); }, "",
       "bad QIP signature length"},
      // A long text is refused by its length, before any character is decoded.
      {"key of 240000 characters", [](QipFile& r) { r.author_pubkey = std::string(240000, 'z') + "0"; }, "",
       "bad QIP public key length"},
      {"signature of 240000 characters", [](QipFile& r) { r.signature = std::string(240000, 'z') + "0"; }, "",
       "bad QIP signature length"},
      {"signature 63 bytes, unknown kind", [](QipFile& r) {
         // Two things are wrong at once here, and the length of the signature is the one reported.
         r.type = "zub_qip_attestation_v3";
         r.signature = codec::base58_encode(Bytes(63, 7));
       }, "", "bad QIP signature length"},
      {"kind and version disagree", [](QipFile& r) { r.version = 1; }, "", unsupported},
      {"unknown kind", [](QipFile& r) { r.type = "zub_qip_attestation_v3"; }, "", unsupported},
      {"signature alg", [](QipFile& r) { r.signature_alg = "ed25519"; }, "", unsupported},
      {"ML-DSA signature blank", [](QipFile& r) { r.dilithium_signature = "   "; }, "", unsupported},
      {"ML-DSA key absent", [](QipFile& r) { r.author_dilithium_pubkey.clear(); }, "", unsupported},
      {"ML-DSA signature not hex", [](QipFile& r) { r.dilithium_signature[10] = 'g'; }, "",
       "dilithium_sig_hex is not valid hex"},
      {"ML-DSA signature of another text", [&](QipFile& r) {
         // The foreign signature is genuine and made with the author's key, but over another time.
         // The record's Ed25519 signature is untouched and still holds, so the check gets as far
         // as ML-DSA.
         QipFile other = r;
         other.signed_at = "2020-01-01T00:00:00Z";
         resign(other, author_, true);
         r.dilithium_signature = other.dilithium_signature;
       }, "", mldsa},
      {"ML-DSA key with prefixes and upper case", [](QipFile& r) {
         // Blanks, repeated 0x prefixes and letter case are removed before the key enters the
         // signed text, so the old signatures still hold.
         r.author_dilithium_pubkey = " 0x0x" + codec::to_ascii_upper(r.author_dilithium_pubkey) + " ";
       }, "", "true"},
      {"upper-case X is no prefix", [](QipFile& r) { r.author_dilithium_pubkey = "0X" + r.author_dilithium_pubkey; },
       "", ed25519},
      {"both signatures hold for another address", [&](QipFile& r) {
         // The address is replaced first and the record signed afterwards, so both signatures hold
         // and only deriving the address from the keys can expose the change.
         r.author_profile_id = other_.zub_address;
         sign_v2(r);
       }, "", author},
      {"signed text with a line feed appended", [&](QipFile& r) { resign(r, author_, true, "\n"); }, "", ed25519},
      // Even the author's own version 1 record: nothing in it ties the key to the address.
      {"version 1 record", [&](QipFile& r) {
         // The kind is the first line of the signed text, so these fields must be set before
         // signing.
         r.type = "zub_qip_attestation_v1";
         r.version = 1;
         r.signature_alg = "ed25519";
         r.author_dilithium_pubkey.clear();
         resign(r, author_, false);
       }, "", qip_v1_refusal(author_key_b58(), author_.zub_address)},
      {"version 1 record read as version 2", [&](QipFile& r) {
         r.type = "zub_qip_attestation_v1";
         r.version = 1;
         r.signature_alg = "ed25519";
         r.author_dilithium_pubkey.clear();
         resign(r, author_, false);
         // Relabelled after signing as version 1. A version 2 record needs an ML-DSA key and
         // signature, so it is refused before any signature is judged.
         r.type = "zub_qip_attestation_v2";
         r.version = 2;
       }, "", unsupported},
      {"version 1 with the version 2 alg", [&](QipFile& r) {
         r.type = "zub_qip_attestation_v1";
         r.version = 1;
         resign(r, author_, false);
         // Changed after signing, yet the outcome is the usual version 1 refusal: the algorithm
         // name does not lift the record to version 2.
         r.signature_alg = "ed25519+ml-dsa";
       }, "", qip_v1_refusal(author_key_b58(), author_.zub_address)},
  };
  for (const auto& c : cases) {
    QipFile r = record_;
    c.change(r);
    const std::string content = c.content.empty() ? "the attested content" : c.content;
    EXPECT_EQ(named_verdict(r, content), c.expect) << c.what;
  }
}

// Anyone can write a version 1 record naming someone else and sign it with a key of their own:
// the signature holds, so the record is refused for what it cannot show, naming both parties.
TEST_F(QipAttestTest, ForgedVersion1RecordIsRefusedNamingAuthorAndKey) {
  // Carries the true hash of the file but names other_ as its author, so nothing about the content
  // gives the forgery away.
  const QipFile forged = testing::qip_forged_v1(record_.artifact_hash, other_.zub_address);
  const auto path = dir_ / "forged.qip";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the verification reads the file.
  std::ofstream(path) << qip_file_serialize_for_file(forged);
  auto v = qip_verify_file(file_, path);
  EXPECT_EQ(qip_error_of(v), qip_v1_refusal(forged.author_pubkey, other_.zub_address));
  // A file that changed is still just "not valid": the hash is compared first.
  EXPECT_EQ(qip_error_of(verdict(forged, "other content")), "(no error)");
}

// What a good verification established, and nothing the signatures do not cover.
TEST_F(QipAttestTest, CheckNamesTheHashTheAuthorAndTheKeys) {
  QipFile r = record_;
  // The name is not part of the signed text, so the record stays valid and the printed summary
  // must not repeat the name as if it were proven.
  r.artifact_name = "renamed-after-signing.exe";  // not signed: the record still verifies
  auto checked = qip_check_content(as_bytes(std::string_view("the attested content")), r);
  ASSERT_TRUE(checked) << checked.error().render();
  ASSERT_TRUE(checked->valid);
  // Decoded first, because the printed fingerprint is the hash of the key's bytes and not of its
  // hex text.
  const Bytes mldsa = *codec::hex_decode(author_.dilithium_pubkey_hex);
  const std::string lines = qip_verification_lines(*checked);
  EXPECT_EQ(lines, "  file sha256: " + record_.artifact_hash + " (matches the file)\n  kind: file (signed)\n  signed at: " +
                       record_.signed_at + " (signed)\n  author: " + author_.zub_address +
                       " (derived from both keys below; both signatures hold)\n  ed25519 key: " + author_key_b58() +
                       "\n  ml-dsa-65 key sha256: " + codec::hex_encode(crypto::sha256(mldsa)) + "\n");
  EXPECT_EQ(lines.find("renamed-after-signing"), std::string::npos);
  // With false as the second argument the labels come out in Russian, while the values stay the
  // same.
  EXPECT_NE(qip_verification_lines(*checked, false).find("автор: " + author_.zub_address), std::string::npos);
}

}  // namespace
}  // namespace zub::qip
