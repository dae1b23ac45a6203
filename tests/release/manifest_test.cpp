/*
 * Tests the reading of a release manifest and the exact bytes its signatures cover. A manifest is
 * parsed, written again as a canonical JSON document without its signatures, and the SHA-256 of
 * that document closes a short text payload, which is what gets signed. The expected texts are
 * spelled out in full because a change in member order, defaults or escaping would alter the
 * digest and so invalidate existing signatures.
 */
#include <gtest/gtest.h>

#include "release/manifest.hpp"

namespace zub::release {
namespace {

// Members are deliberately out of order, some are unknown and several optional ones are absent, so
// writing it back shows what the parser normalizes.
constexpr std::string_view kManifest = R"({
  "signatures": [],
  "artifact_group": "zub_cli",
  "threshold": {"required": 2},
  "schema": "zub.release_manifest.v1",
  "release_id": "r1",
  "chain_id": "c1",
  "version": "0.2.0",
  "created_at_utc": "",
  "future_member": {"x": [1, 2]},
  "artifacts": [{"path": "bin/zub_cli", "role": "cli", "size_bytes": 7,
                 "sha256": "AB", "extra": true}]
})";

TEST(ReleaseManifest, DocumentUsesDeclarationOrderDefaultsAndDropsUnknownMembers) {
  const ReleaseManifestV1 m = release_manifest_parse(kManifest).value();
  // Absent members appear with defaults, such as total_known 0 and executable false, while the
  // upper-case "AB" is kept as read.
  EXPECT_EQ(release_manifest_unsigned_document(m),
            R"({"schema":"zub.release_manifest.v1","release_id":"r1","chain_id":"c1",)"
            R"("version":"0.2.0","created_at_utc":"","artifact_group":"zub_cli",)"
            R"("threshold":{"required":2,"total_known":0,"policy":""},)"
            R"("artifacts":[{"role":"cli","path":"bin/zub_cli","sha256":"AB","size_bytes":7,)"
            R"("executable":false,"required_before_launch":false}]})");
}

TEST(ReleaseManifest, PayloadIsSixLinesWithChainBeforeRelease) {
  ReleaseManifestV1 m = release_manifest_parse(kManifest).value();
  // The payload takes this text as it stands, line break included; the digest covers the document,
  // where JSON writes it as an escape.
  m.release_id = "line\nfeed";
  const std::string payload = release_manifest_unsigned_payload(m);
  const std::string digest = sha256_hex(as_bytes(release_manifest_unsigned_document(m)));
  EXPECT_EQ(payload, "ZUB_RELEASE_V1\nschema=zub.release_manifest.v1\nchain_id=c1\n"
                     "release_id=line\nfeed\nartifact_group=zub_cli\nmanifest_payload_sha256=" +
                         digest);
  EXPECT_FALSE(payload.ends_with("\n"));
}

TEST(ReleaseManifest, SignaturesAreOutsideThePayloadEverythingElseInside) {
  const ReleaseManifestV1 base = release_manifest_parse(kManifest).value();
  const std::string payload = release_manifest_unsigned_payload(base);

  ReleaseManifestV1 more_signatures = base;
  // Adding a signature must leave the payload alone, so that several signers can sign one after
  // another over the same bytes.
  more_signatures.signatures.push_back({"a", "r", "k", "s", "", "", "d", "t"});
  EXPECT_EQ(release_manifest_unsigned_payload(more_signatures), payload);

  // Returns whether an edit to a copy alters the payload. The members edited below have no payload
  // line of their own, so a difference can reach it only through the digest.
  auto changed = [&](auto edit) {
    ReleaseManifestV1 m = base;
    edit(m);
    return release_manifest_unsigned_payload(m) != payload;
  };
  EXPECT_TRUE(changed([](ReleaseManifestV1& m) { m.version = "0.2.1"; }));
  EXPECT_TRUE(changed([](ReleaseManifestV1& m) { m.created_at_utc = "x"; }));
  EXPECT_TRUE(changed([](ReleaseManifestV1& m) { m.threshold.policy = "p"; }));
  EXPECT_TRUE(changed([](ReleaseManifestV1& m) { m.artifacts[0].size_bytes = 8; }));
  EXPECT_TRUE(changed([](ReleaseManifestV1& m) { m.artifacts[0].required_before_launch = true; }));
}

TEST(ReleaseManifest, TextsAreEscapedMinimally) {
  ReleaseManifestV1 m = release_manifest_parse(kManifest).value();
  m.version = "a/\xC3\xA9\t\x1f\"\\";
  // The largest value must come out digit for digit; a detour through a double would round it up
  // to 18446744073709551616.
  m.artifacts[0].size_bytes = UINT64_MAX;
  const std::string doc = release_manifest_unsigned_document(m);
  // The literal is split because a raw string would not turn \xC3\xA9 into bytes.
  EXPECT_NE(doc.find(R"("version":"a/)"
                     "\xC3\xA9"
                     R"(\t\u001f\"\\")"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find(R"("size_bytes":18446744073709551615,)"), std::string::npos);
}

TEST(ReleaseManifest, ReaderErrorsNameTheRecords) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // Records may also come as arrays in declaration order. Six elements stop just short of the
  // threshold, and the fourth case gets as far as the artifact list before failing.
  const Case cases[] = {
      {R"({"schema":"s"})", "missing field `release_id`"},
      {R"("text")", "expected struct ReleaseManifestV1"},
      {R"(["s","r","c","v","t","g"])", "invalid length 6, expected struct ReleaseManifestV1 with 9 elements"},
      {R"(["s","r","c","v","t","g",{"required":1},[{"role":"x"}]])", "missing field `path`"},
      {R"(["s","r","c","v","t","g",[]])",
       "invalid length 0, expected struct ReleaseThreshold with 3 elements"},
  };
  for (const Case& c : cases) {
    auto parsed = release_manifest_parse(c.text);
    ASSERT_FALSE(parsed) << c.text;
    // Looks for a part of the message only, so added context or a position doesn't break the test.
    EXPECT_NE(parsed.error().render().find(c.message), std::string::npos)
        << c.text << " -> " << parsed.error().render();
  }
  // Absent lists read as empty ones.
  auto bare = release_manifest_parse(
      R"({"schema":"s","release_id":"r","chain_id":"c","version":"v","created_at_utc":"",)"
      R"("artifact_group":"g","threshold":{"required":1}})");
  ASSERT_TRUE(bare) << bare.error().render();
  EXPECT_TRUE(bare->artifacts.empty());
  EXPECT_TRUE(bare->signatures.empty());
}

}  // namespace
}  // namespace zub::release
