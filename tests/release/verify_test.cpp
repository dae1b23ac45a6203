/*
 * Checks the trust decisions on a release manifest: its structure, its signatures against pinned
 * keys or a single authority, and the match between the listed artifact and real bytes. Most tests
 * build a small manifest, sign it with numbered fixture authorities, damage one thing and compare
 * the exact error text through message_of(). Because a damaged manifest often breaks several
 * rules, the expected texts also fix the order of the checks. The last tests cover the helpers
 * beneath: artifact paths, lookup by file name, key text and Ed25519 point decoding.
 */
#include <gtest/gtest.h>

#include "release/fixture.hpp"
#include "release/verify.hpp"

namespace zub::release {
namespace {

using fx::authorities;
using fx::pinned_three;
using fx::signed_by;
using fx::unsigned_manifest;

// Byte i is i * 7 modulo 256, so byte 37 is 259 - 256 = 3. The content is the same in every run
// and not uniform, which keeps the expected digest stable.
const Bytes kBinary = [] {
  Bytes b(4096);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7);
  return b;
}();

// The argument is the threshold written into the manifest itself. It is separate from the minimum
// the caller passes to the pinned check, and the tests vary the two independently.
ReleaseManifestV1 cli_manifest(std::uint64_t required = 2) {
  return unsigned_manifest({fx::artifact_for("bin/zub_cli", kBinary)}, required);
}

// Turns a Status into comparable text, with "ok" standing for success.
std::string message_of(const Status& s) { return s ? std::string("ok") : s.error().render(); }

// The whole pinned check as the client runs it on its own executable.
std::string pinned_then_bytes(const ReleaseManifestV1& m, ByteView bytes) {
  // Signatures come first, and the bytes are looked at only once they hold, so an artifact error
  // in the table implies that the signatures were accepted. The artifact is asked for as "zub_cli"
  // although the manifest lists "bin/zub_cli".
  if (Status v = release_manifest_verify_pinned_threshold(m, true, pinned_three(), 2); !v)
    return message_of(v);
  return message_of(release_manifest_verify_artifact(m, "zub_cli", bytes));
}

TEST(ReleaseTrust, FixtureAuthoritiesTwoOfThree) {
  const auto& a = authorities();
  // The numbers are indices into authorities(). Index 3, used further down, is a valid signer that
  // is not among the pinned three.
  const ReleaseManifestV1 valid = signed_by(cli_manifest(), {0, 2});

  ReleaseManifestV1 payload_line_changed = valid;  // signed for another chain
  payload_line_changed.chain_id = "zub-other";
  ReleaseManifestV1 rehashed = payload_line_changed;  // digest updated, signatures not
  // With the recorded digest brought up to date, the hash comparison passes and the Ed25519
  // verification itself has to catch the change.
  for (auto& s : rehashed.signatures)
    s.signed_payload_sha256 = sha256_hex(as_bytes(release_manifest_unsigned_payload(rehashed)));
  Bytes tampered_binary = kBinary;
  // Flipping one bit keeps the size at 4096, so the failure comes from the digest and not from the
  // size check.
  tampered_binary[100] ^= 1;

  struct Case {
    std::string name;
    ReleaseManifestV1 manifest;
    Bytes bytes;
    std::string expected;
  };
  // Two limits apply. The number of signatures is first held against the manifest's own threshold,
  // then the accepted ones against the pinned requirement. With a threshold of 2 and one signature
  // the first limit fails; with a threshold of 1 the same signature passes it and fails the
  // caller's 2. An unpinned key adds nothing, and a pinned key that signs twice counts once.
  const std::vector<Case> cases = {
      {"valid 2 of 3", valid, kBinary, "ok"},
      {"all three", signed_by(cli_manifest(3), {0, 1, 2}), kBinary, "ok"},
      {"one signature short of the manifest's threshold", signed_by(cli_manifest(2), {1}), kBinary,
       "release manifest contains 1 signatures but threshold requires 2"},
      {"one pinned signature, caller needs two", signed_by(cli_manifest(1), {1}), kBinary,
       "release signature threshold not met against pinned authorities: accepted 1 < required 2"},
      {"second signature by an unpinned key", signed_by(cli_manifest(), {0, 3}), kBinary,
       "release signature threshold not met against pinned authorities: accepted 1 < required 2"},
      {"same pinned key twice", signed_by(cli_manifest(), {1, 1}), kBinary,
       "release signature threshold not met against pinned authorities: accepted 1 < required 2"},
      {"tampered payload line", payload_line_changed, kBinary,
       "release signature payload hash mismatch for signer-1"},
      {"tampered payload line, digest recomputed", rehashed, kBinary,
       "verify release authority " + a[0].key_id +
           " ed25519: manifest Ed25519 signature verification failed: signature does not verify"},
      {"tampered artifact", valid, tampered_binary,
       "artifact SHA256 mismatch for bin/zub_cli: expected " + sha256_hex(kBinary) +
           ", actual " + sha256_hex(tampered_binary)},
      {"artifact one byte short", valid, Bytes(kBinary.begin(), kBinary.end() - 1),
       "artifact size mismatch for bin/zub_cli: expected 4096, actual 4095"},
  };
  for (const Case& c : cases) EXPECT_EQ(pinned_then_bytes(c.manifest, c.bytes), c.expected) << c.name;
}

TEST(ReleaseTrust, PinnedMatchingAndFailures) {
  const auto& a = authorities();
  // Key texts that differ only in letter case still match a pinned key.
  ReleaseManifestV1 upper = signed_by(cli_manifest(), {0, 1});
  // Both key texts of each signature are raised to capitals, while the signature texts stay as
  // they were.
  for (auto& s : upper.signatures) {
    for (char& c : s.ed25519_pubkey_hex) c = static_cast<char>(std::toupper(c));
    for (char& c : s.dilithium_pubkey_hex) c = static_cast<char>(std::toupper(c));
  }
  EXPECT_EQ(message_of(release_manifest_verify_pinned_threshold(upper, true, pinned_three(), 2)), "ok");

  // A "0x" prefix is not stripped when matching: that signature is ignored.
  ReleaseManifestV1 prefixed = signed_by(cli_manifest(), {0, 1});
  // Only the second signature is altered, so one of the required two remains. Compare
  // release_key_hex_decode(), which does strip this prefix.
  prefixed.signatures[1].ed25519_pubkey_hex = "0x" + prefixed.signatures[1].ed25519_pubkey_hex;
  EXPECT_EQ(message_of(release_manifest_verify_pinned_threshold(prefixed, true, pinned_three(), 2)),
            "release signature threshold not met against pinned authorities: accepted 1 < required 2");

  // A matched signature without its ML-DSA part fails the whole check, even with two others valid.
  ReleaseManifestV1 no_mldsa = signed_by(cli_manifest(), {0, 1, 2});
  // Only the third signature is damaged. Skipping it would leave the two that the caller asks for,
  // so the error shows that a failure under a pinned key is not simply left out of the count.
  no_mldsa.signatures[2].dilithium_signature_hex = "";
  EXPECT_EQ(message_of(release_manifest_verify_pinned_threshold(no_mldsa, true, pinned_three(), 2)),
            "verify release authority " + a[2].key_id + " mldsa: manifest ML-DSA signature missing");

  // A broken ML-DSA signature by a pinned key.
  ReleaseManifestV1 bad_mldsa = signed_by(cli_manifest(), {0, 1});
  // Swaps one hex digit for a different one, '0' for '1' or anything else for '0'. The text keeps
  // its length and still decodes, so the failure lies in the signature and not in its encoding.
  bad_mldsa.signatures[0].dilithium_signature_hex[10] =
      bad_mldsa.signatures[0].dilithium_signature_hex[10] == '0' ? '1' : '0';
  EXPECT_EQ(message_of(release_manifest_verify_pinned_threshold(bad_mldsa, true, pinned_three(), 2)),
            "verify release authority " + a[0].key_id + " mldsa: manifest ML-DSA signature invalid");

  const ReleaseManifestV1 valid = signed_by(cli_manifest(1), {0});
  // A caller minimum of zero is refused outright, even though the manifest asks for 1 and carries
  // a valid signature.
  EXPECT_EQ(message_of(release_manifest_verify_pinned_threshold(valid, true, pinned_three(), 0)),
            "release threshold_required must be > 0");
  // Two pinned keys are enough for a requirement of 2. A manifest threshold of 3 raises the
  // requirement above the caller's 2, and the check then fails for lack of pinned keys although
  // three authorities signed.
  const std::vector<PinnedReleaseKey> two = {a[0].pinned(), a[1].pinned()};
  EXPECT_EQ(message_of(release_manifest_verify_pinned_threshold(signed_by(cli_manifest(), {0, 1}),
                                                                true, two, 2)),
            "ok");
  EXPECT_EQ(message_of(release_manifest_verify_pinned_threshold(
                signed_by(cli_manifest(3), {0, 1, 2}), true, two, 2)),
            "not enough pinned release authorities: have 2, need 3");
}

TEST(ReleaseTrust, SingleAuthority) {
  const auto& a = authorities();
  const std::string ed = a[0].ed_hex(), ml = a[0].ml_hex();
  ReleaseManifestV1 two_ids = cli_manifest(1);
  // One key may sign under two signer ids; what must differ is the id.
  two_ids.signatures = {fx::sign_as(two_ids, a[0], "x"), fx::sign_as(two_ids, a[0], "y")};
  // The trusted key text is trimmed and repeated 0x prefixes are removed before it is compared.
  EXPECT_EQ(message_of(release_manifest_verify_single_authority(two_ids, true, "  0x0x" + ed, ml)), "ok");

  ReleaseManifestV1 dup = two_ids;
  // Ids are compared after trimming, so " x " collides with "x".
  dup.signatures[1].signer_id = " x ";
  EXPECT_EQ(message_of(release_manifest_verify_single_authority(dup, true, ed, ml)),
            "duplicate release signer_id: x");

  ReleaseManifestV1 other = cli_manifest(1);
  // The first signature alone would meet the threshold of 1, yet the second one, by another key,
  // fails the check: each signature must come from the single authority.
  other.signatures = {fx::sign_as(other, a[0], "x"), fx::sign_as(other, a[1], "y")};
  EXPECT_EQ(message_of(release_manifest_verify_single_authority(other, true, ed, ml)),
            "manifest Ed25519 pubkey does not match trusted release authority");

  ReleaseManifestV1 no_ml = signed_by(cli_manifest(1), {0});
  // A blank signature text counts as missing. The flag passed below decides whether that matters:
  // true demands the ML-DSA part, false accepts the manifest without it.
  no_ml.signatures[0].dilithium_signature_hex = "  ";
  EXPECT_EQ(message_of(release_manifest_verify_single_authority(no_ml, true, ed, ml)),
            "manifest ML-DSA signature missing");
  EXPECT_EQ(message_of(release_manifest_verify_single_authority(no_ml, false, ed, ml)), "ok");
  // Here both the trusted ML-DSA key and the signature are absent, and the missing key is reported
  // first.
  EXPECT_EQ(message_of(release_manifest_verify_single_authority(no_ml, true, ed, std::nullopt)),
            "trusted ML-DSA release public key is required");
  EXPECT_EQ(message_of(release_manifest_verify_single_authority(no_ml, false, ed, std::nullopt)), "ok");
}

TEST(ReleaseTrust, ValidationOrderAndTexts) {
  // Each case edits its own freshly signed manifest after signing. Several edits still give "ok",
  // so this check judges the form of the manifest and leaves the signatures to the verify
  // functions.
  auto with = [](auto edit) {
    ReleaseManifestV1 m = signed_by(cli_manifest(1), {0});
    edit(m);
    return message_of(release_manifest_validate(m));
  };
  EXPECT_EQ(with([](auto&) {}), "ok");
  // The schema is compared exactly; the trailing space is not trimmed and shows up at the end of
  // the message.
  EXPECT_EQ(with([](auto& m) { m.schema += " "; }),
            "unsupported release manifest schema: zub.release_manifest.v1 ");
  // Blank text counts as empty for identity fields. The creation time is not one of them, as the
  // next case shows.
  EXPECT_EQ(with([](auto& m) { m.chain_id = "  "; }), "release manifest has empty identity fields");
  EXPECT_EQ(with([](auto& m) { m.created_at_utc = ""; }), "ok");
  EXPECT_EQ(with([](auto& m) { m.threshold.required = 0; }), "release manifest threshold.required must be > 0");
  EXPECT_EQ(with([](auto& m) { m.artifacts.clear(); }), "release manifest artifacts must not be empty");
  EXPECT_EQ(with([](auto& m) { m.artifacts[0].role = " "; }), "release artifact role/path must not be empty");
  EXPECT_EQ(with([](auto& m) { m.artifacts[0].size_bytes = 0; }), "release artifact bin/zub_cli has zero size");
  // Removing one character leaves 63 of the required 64.
  EXPECT_EQ(with([](auto& m) { m.artifacts[0].sha256.pop_back(); }),
            "release artifact bin/zub_cli sha256 must be 64 hex chars");
  // Capital hex digits are accepted in a digest.
  EXPECT_EQ(with([](auto& m) {
              for (char& c : m.artifacts[0].sha256) c = static_cast<char>(std::toupper(c));
            }),
            "ok");
  EXPECT_EQ(with([](auto& m) { m.artifacts.push_back(m.artifacts[0]); }),
            "duplicate release artifact path: bin/zub_cli");
  // Duplicate detection is sensitive to case, so these two paths may stand side by side. Lookup by
  // name is not, and takes the first match.
  EXPECT_EQ(with([](auto& m) {
              m.artifacts.push_back(m.artifacts[0]);
              m.artifacts[1].path = "bin/ZUB_CLI";
            }),
            "ok");
}

TEST(ReleaseTrust, ArtifactPathRules) {
  // A path must already equal its normal form: "a/./b" normalizes to "a/b", differs from it and is
  // refused, not rewritten. Parent components and absolute forms have errors of their own, which
  // come before that comparison. "C:a" has a drive but no root, so it is reported as unsafe and
  // not as absolute.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"bin/zub_cli.exe", "ok"},
      {"bin\\zub_cli.exe", "release artifact path must be normalized: bin\\zub_cli.exe != bin/zub_cli.exe"},
      {"./a", "release artifact path must be normalized: ./a != a"},
      {"a/./b", "release artifact path must be normalized: a/./b != a/b"},
      {"a//b", "release artifact path must be normalized: a//b != a/b"},
      {"a/", "release artifact path must be normalized: a/ != a"},
      {".", "empty artifact path"},
      {"../a", "parent path component forbidden: ../a"},
      {"a/../b", "parent path component forbidden: a/../b"},
      {"/a", "unsafe artifact path: /a"},
      {"C:a", "unsafe artifact path: C:a"},
      {"//", "unsafe artifact path: //"},
      {"C:/a", "absolute artifact path forbidden: C:/a"},
      {"C:\\a", "absolute artifact path forbidden: C:\\a"},
      {"\\\\server\\share\\x", "absolute artifact path forbidden: \\\\server\\share\\x"},
      {"\\\\?\\x", "absolute artifact path forbidden: \\\\?\\x"},
      {"//./x", "absolute artifact path forbidden: //./x"},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(message_of(release_artifact_path_check(path)), expected) << path;
}

TEST(ReleaseTrust, ArtifactLookupByFinalComponent) {
  // Equal sizes let the size check pass, so a wrong pick shows up as a digest mismatch.
  const Bytes upper_bytes(10, 1), lower_bytes(10, 2);
  ReleaseManifestV1 m = unsigned_manifest(
      {fx::artifact_for("bin/A.exe", upper_bytes), fx::artifact_for("a.exe", lower_bytes)});
  // The first match wins even when a later artifact would fit the bytes.
  EXPECT_EQ(message_of(release_manifest_verify_artifact(m, "a.exe", lower_bytes)),
            "artifact SHA256 mismatch for bin/A.exe: expected " + sha256_hex(upper_bytes) +
                ", actual " + sha256_hex(lower_bytes));
  // Only the last component of the requested name counts and case is ignored, so "other/a.EXE"
  // finds "bin/A.exe".
  EXPECT_EQ(message_of(release_manifest_verify_artifact(m, "other/a.EXE", upper_bytes)), "ok");
  EXPECT_EQ(message_of(release_manifest_verify_artifact(m, "b.exe", upper_bytes)),
            "release manifest missing artifact: b.exe");
}

TEST(ReleaseTrust, KeyHexDecoding) {
  const std::string key(64, 'a');
  // 64 hex digits make 32 bytes. Surrounding white space and repeated 0x prefixes are removed
  // first.
  EXPECT_TRUE(release_key_hex_decode(" 0x0x" + key + "\t", 32, "k"));
  // Only the lowercase prefix is stripped; with "0X" the X reaches the hex decoder and fails
  // there.
  EXPECT_EQ(release_key_hex_decode("0X" + key, 32, "k").error().message(), "k is not valid hex");
  EXPECT_EQ(release_key_hex_decode(key + "a", 32, "k").error().render(),
            "k is not valid hex: Odd number of digits");
  // The length is judged in decoded bytes, and the label passed in opens the message.
  EXPECT_EQ(release_key_hex_decode(key, 31, "manifest Ed25519 public key").error().message(),
            "manifest Ed25519 public key wrong length: expected 31, got 32");
}

TEST(ReleaseTrust, Ed25519PointDecoding) {
  for (const auto& a : authorities()) EXPECT_TRUE(ed25519_public_key_check(a.ed.public_key));
  // y = p is not reduced; about half of all y values have no x on the curve.
  Bytes p(32, 0xff);
  // Keys store y in little-endian order, so 0xed in the first byte and 0x7f in the last give 2^255
  // - 19, the field prime itself, with the sign bit clear.
  p[0] = 0xed;
  p[31] = 0x7f;
  EXPECT_FALSE(ed25519_public_key_check(p));
  int off_curve = 0;
  // Tries the 38 values from 2 to 39. About 19 should fail, and the bounds of 6 to 32 leave a wide
  // margin while still catching a check that accepts or refuses everything.
  for (std::uint8_t y = 2; y < 40; ++y) {
    Bytes k(32, 0);
    k[0] = y;
    if (!ed25519_public_key_check(k)) ++off_curve;
  }
  EXPECT_GT(off_curve, 5);
  EXPECT_LT(off_curve, 33);
  // y = 1 is the neutral point (x = 0); with the sign bit set it does not decode.
  Bytes one(32, 0);
  one[0] = 1;
  EXPECT_TRUE(ed25519_public_key_check(one));
  // The top bit of the last byte carries the sign of x; the remaining bits stay zero, so y is
  // still 1.
  one[31] = 0x80;
  EXPECT_FALSE(ed25519_public_key_check(one));
}

}  // namespace
}  // namespace zub::release
