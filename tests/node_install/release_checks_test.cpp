/*
 * Checks the rules that decide whether a node release, a bootstrap peer list, a latest-release
 * record and a genesis document are accepted. Most tests run a table: a row builds or edits an
 * input, the verifier runs on it, and the outcome is compared with an expected error text, where
 * an empty text in the manifest tables means success. The release and bootstrap manifests are
 * signed by fixture authorities picked by index and checked against three pinned ones. Edits made
 * through node_manifest happen before signing, while the forwarded-signature test changes the
 * signature list afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "codec/text.hpp"
#include "json/record.hpp"
#include "node_install/release_checks.hpp"
#include "release/fixture.hpp"
#include "support/files.hpp"

namespace zub::node_install {
namespace {

namespace fs = std::filesystem;
namespace fx = release::fx;

// Both the artifact entry and the expected digest are computed from these bytes, so the text can
// change without updating a hash by hand.
const std::string kBinary = "#!/bin/sh\necho node\n";

// Builds a signed manifest with one artifact describing kBinary. The signers are indexes into the
// fixture authorities: 0 to 2 are pinned, 3 is not, and an index may be repeated to sign twice.
// The edit runs before signing, so an edited manifest still carries signatures over its edited
// content and a row fails for the rule it names, not for a stale signature.
release::ReleaseManifestV1 node_manifest(std::vector<std::size_t> signers,
                                         std::function<void(release::ReleaseManifestV1&)> edit = {}) {
  release::ReleaseArtifact a = fx::artifact_for("zub_blockchain_node", as_bytes(kBinary));
  a.role = "node_binary";
  release::ReleaseManifestV1 m = fx::unsigned_manifest({a});
  m.artifact_group = "node-binary";
  if (edit) edit(m);
  return fx::signed_by(m, signers);
}

// Each row departs from a passing manifest in one respect, so the expected text shows which check
// refused it. An empty latest digest skips the comparison with the latest release, while a given
// one is matched without regard to case or surrounding blanks.
TEST(NodeReleaseChecks, NodeManifest) {
  const auto pinned = fx::pinned_three();
  const std::string digest = release::sha256_hex(as_bytes(kBinary));
  const struct {
    const char* name;
    release::ReleaseManifestV1 manifest;
    std::string path;
    std::string binary;
    std::string latest;
    std::string error;  // empty: passes
  } cases[] = {
      {"two of three", node_manifest({0, 2}), "zub_blockchain_node", kBinary, "", ""},
      {"latest in upper case", node_manifest({0, 1}), "zub_blockchain_node", kBinary,
       " " + codec::to_ascii_upper(digest) + " ", ""},
      {"one signature", node_manifest({1}), "zub_blockchain_node", kBinary, "",
       "verify node release manifest 2-of-3 against pinned keys"},
      {"same authority twice", node_manifest({1, 1}), "zub_blockchain_node", kBinary, "",
       "verify node release manifest 2-of-3 against pinned keys"},
      {"unpinned second signer", node_manifest({0, 3}), "zub_blockchain_node", kBinary, "",
       "verify node release manifest 2-of-3 against pinned keys"},
      {"threshold three", node_manifest({0, 1}, [](auto& m) { m.threshold.required = 3; }),
       "zub_blockchain_node", kBinary, "",
       "verify node release manifest 2-of-3 against pinned keys"},
      {"group with a trailing space",
       node_manifest({0, 1}, [](auto& m) { m.artifact_group = "node-binary "; }),
       "zub_blockchain_node", kBinary, "", "node release artifact_group must be node-binary"},
      {"group in upper case",
       node_manifest({0, 1}, [](auto& m) { m.artifact_group = "Node-Binary"; }),
       "zub_blockchain_node", kBinary, "", "node release artifact_group must be node-binary"},
      {"no binary artifact",
       node_manifest({0, 1},
                     [](auto& m) {
                       // Both members have to change here. With the executable flag left on, the
                       // artifact would be refused for its role, as in the two rows below, instead
                       // of being reported as absent.
                       m.artifacts[0].role = "docs";
                       m.artifacts[0].executable = false;
                     }),
       "zub_blockchain_node", kBinary, "", "node release manifest has no node_binary artifact"},
      // An executable is the node only in the node's role.
      {"the CLI's executable",
       node_manifest({0, 1}, [](auto& m) { m.artifacts[0].role = "cli_executable"; }),
       "zub_blockchain_node", kBinary, "",
       "release artifact zub_blockchain_node has role \"cli_executable\", not \"node_binary\""},
      {"executable of another role",
       node_manifest({0, 1}, [](auto& m) { m.artifacts[0].role = "tool"; }),
       "zub_blockchain_node", kBinary, "",
       "release artifact zub_blockchain_node has role \"tool\", not \"node_binary\""},
      {"tampered binary", node_manifest({0, 1}), "zub_blockchain_node", kBinary + " ", "",
       "verify node binary sha256/size from manifest"},
      {"path not in the manifest", node_manifest({0, 1}), "other_node", kBinary, "",
       "verify node binary artifact path"},
      {"older release than the latest", node_manifest({0, 1}), "zub_blockchain_node", kBinary,
       std::string(64, 'a'),
       "node release artifact sha256 " + digest + " is not the latest release " +
           std::string(64, 'a') + "; older node releases are refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The path selects the artifact and the binary is then held against that entry. The tampered
    // row adds one blank, which changes both the size and the SHA-256.
    Status s = verify_node_release_manifest(c.manifest, c.path, as_bytes(c.binary), c.latest, pinned);
    if (c.error.empty()) {
      EXPECT_TRUE(s) << s.error().render();
    } else {
      // The assertion leaves the test on an unexpected success, so error() is not read from a
      // Status that holds none. The comparison uses message(), the outer context, while render()
      // is printed to show the underlying cause.
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().message(), c.error) << s.error().render();
    }
  }
}

// What is handed on as the authorities' signatures is exactly what the threshold counted. A copy
// of a pinned authority's entry whose key text is padded is not matched by the threshold check,
// so it must not be handed on either, even listed first and carrying no signature at all.
TEST(NodeReleaseChecks, ForwardedSignaturesAreThoseThatCounted) {
  const auto pinned = fx::pinned_three();
  // Makes an entry that resembles a pinned authority's but cannot count: its key texts are padded,
  // the Ed25519 signature is 128 zero digits (the right length for 64 bytes) and the Dilithium one
  // is a single byte. Its id is "padded", so it would be visible in the joined ids if it were
  // handed on.
  auto padded_copy = [](const release::ReleaseManifestV1& m, std::size_t who) {
    release::ReleaseSignature s = fx::sign_as(m, fx::authorities()[who], "padded");
    s.ed25519_pubkey_hex = " " + s.ed25519_pubkey_hex + "\t";
    s.dilithium_pubkey_hex = " " + s.dilithium_pubkey_hex;
    s.ed25519_signature_hex = std::string(128, '0');
    s.dilithium_signature_hex = "00";
    return s;
  };
  // The edits run on a manifest already signed by authorities 0 and 2, hence "signer-1 signer-3".
  // Adding entries to the signature list must leave those two signatures valid.
  const struct {
    const char* name;
    std::function<void(release::ReleaseManifestV1&)> edit;
    std::string counted;  // signer ids, or the error
  } cases[] = {
      {"two of three", [](auto&) {}, "signer-1 signer-3"},
      {"padded copy listed first",
       [&](auto& m) { m.signatures.insert(m.signatures.begin(), padded_copy(m, 1)); }, "signer-1 signer-3"},
      {"padded copy of a signer listed first",
       [&](auto& m) { m.signatures.insert(m.signatures.begin(), padded_copy(m, 2)); }, "signer-1 signer-3"},
      {"an authority signing twice counts once",
       [](auto& m) { m.signatures.push_back(fx::sign_as(m, fx::authorities()[0], "signer-1-again")); },
       "signer-1 signer-3"},
      {"unpinned signer first",
       [](auto& m) { m.signatures.insert(m.signatures.begin(), fx::sign_as(m, fx::authorities()[3], "signer-4")); },
       "signer-1 signer-3"},
      {"only the padded copy besides one",
       [&](auto& m) {
         // Removing index 1 drops signer-3 and leaves signer-1 as the sole valid signature. The
         // padded copy put in front must not fill the gap, so the count is 1 against the required
         // 2.
         m.signatures.erase(m.signatures.begin() + 1);
         m.signatures.insert(m.signatures.begin(), padded_copy(m, 1));
       },
       "release signature threshold not met against pinned authorities: accepted 1 < required 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built afresh for each row, because the edit changes the manifest in place.
    release::ReleaseManifestV1 m = node_manifest({0, 2});
    c.edit(m);
    auto counted = counted_signatures(m, pinned);
    std::string got;
    if (!counted) {
      got = counted.error().render();
    } else {
      // Joins the ids with single blanks in the order returned, so order and duplicates are
      // checked as well as membership.
      for (const release::ReleaseSignature* s : *counted) got += (got.empty() ? "" : " ") + s->signer_id;
    }
    EXPECT_EQ(got, c.counted);
    // The threshold check and the forwarded list agree on every manifest.
    EXPECT_EQ(static_cast<bool>(counted),
              static_cast<bool>(release::release_manifest_verify_pinned_threshold(m, true, pinned, 2)));
  }
}

TEST(NodeReleaseChecks, BootstrapManifest) {
  const auto pinned = fx::pinned_three();
  const std::string list = R"(["/ip4/10.0.0.1/tcp/9090"])";
  // Signs after setting the group and returns JSON text, since the bootstrap verifier takes the
  // manifest as bytes and parses it itself. The artifact's hash comes from the original list, so a
  // row can pair the manifest with different list bytes.
  auto manifest = [&](std::vector<std::size_t> who, std::string group, std::string path) {
    release::ReleaseManifestV1 m = fx::unsigned_manifest({fx::artifact_for(path, as_bytes(list))});
    m.artifact_group = std::move(group);
    return json::write_pretty(fx::signed_by(m, who));
  };
  const struct {
    const char* name;
    std::string manifest;
    std::string list;
    std::string error;
  } cases[] = {
      {"bootstrap", manifest({0, 1}, "bootstrap", "bootstrap_nodes.json"), list, ""},
      {"bootstrap-nodes", manifest({1, 2}, "bootstrap-nodes", "bootstrap_nodes.json"), list, ""},
      {"not JSON", "<html>", list, "parse bootstrap manifest"},
      {"one signer", manifest({2}, "bootstrap", "bootstrap_nodes.json"), list,
       "verify signed bootstrap manifest 2-of-3"},
      {"other group", manifest({0, 1}, "bootstrap_nodes", "bootstrap_nodes.json"), list,
       "bootstrap manifest artifact_group must be bootstrap/bootstrap-nodes"},
      {"other file", manifest({0, 1}, "bootstrap", "peers.json"), list,
       "verify bootstrap list artifact bytes"},
      {"changed list", manifest({0, 1}, "bootstrap", "bootstrap_nodes.json"), list + " ",
       "verify bootstrap list artifact bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is checked by its bytes, not its JSON meaning: a trailing blank leaves the same
    // array yet is refused. The right bytes under the name peers.json are refused too.
    Status s = verify_bootstrap_manifest(as_bytes(c.list), as_bytes(c.manifest), pinned);
    if (c.error.empty()) {
      EXPECT_TRUE(s) << s.error().render();
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().message(), c.error) << s.error().render();
    }
  }
}

// A latest record may be flat or wrapped in a "release" member. The error tells which form was
// tried: the number 7 fails as an envelope, an array without that member fails as a flat record,
// and a null member counts as no record.
TEST(NodeReleaseChecks, LatestRecordAndConsistency) {
  auto flat = parse_release_latest(as_bytes(std::string(R"({"version":"0.3.0"})")));
  ASSERT_TRUE(flat) << flat.error().render();
  EXPECT_EQ(flat->version, "0.3.0");
  auto env = parse_release_latest(as_bytes(std::string(R"({"release":{"release_id":"r9"}})")));
  ASSERT_TRUE(env);
  EXPECT_EQ(env->release_id, "r9");
  const struct {
    std::string body;
    std::string error;
  } bad[] = {
      {R"({"release":null})", "release latest has no release record"},
      {"not json", "parse release latest json"},
      {R"({"release":7})", "parse release latest envelope"},
      {R"([1,2])", "parse flat release latest record"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.body);
    auto r = parse_release_latest(as_bytes(c.body));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
  }

  release::ReleaseManifestV1 m = node_manifest({0, 1});
  release::ReleaseLatestRecord record;
  record.release_id = "  ";
  record.version = "\t";
  EXPECT_TRUE(check_release_latest_consistency(record, m));  // blank members are not compared
  // Blanks matter once a member has text: the id is compared exactly, so one trailing blank is a
  // mismatch.
  record.release_id = m.release_id + " ";
  EXPECT_EQ(check_release_latest_consistency(record, m).error().render(),
            "release_id mismatch between latest record and manifest");
  // Matching id and version let the rows below reach a verdict on the platform alone.
  record.release_id = m.release_id;
  record.version = m.version;
  // The platform rule follows the platform this program runs on (this build: Linux on x86-64).
  const struct {
    // Case, the separator and the amd64/x86_64 spelling do not matter, but system and architecture
    // must both match: "linux-arm64" fails on the second and "win64-AMD64" on the first.
    const char* platform;
    bool ok;
  } platforms[] = {{"LINUX-AMD64", true},
                   {"linux/x86_64", true},
                   {"windows-x86_64", false},
                   {"linux-arm64", false},
                   {"win64-AMD64", false}};
  for (const auto& p : platforms) {
    SCOPED_TRACE(p.platform);
    record.platform = p.platform;
    Status s = check_release_latest_consistency(record, m);
    EXPECT_EQ(static_cast<bool>(s), p.ok);
    if (!p.ok) {
      EXPECT_EQ(s.error().render(), std::string("release platform mismatch: ") + p.platform);
    }
  }
  // Clears the refused "win64-AMD64" left by the loop, so the version mismatch is what gets
  // reported.
  record.platform.clear();
  record.version = "0.1.0";
  EXPECT_EQ(check_release_latest_consistency(record, m).error().render(),
            "version mismatch between latest record and manifest");
}

// Uses stored vectors: the anchor file supplies three public keys and the expected hash. The
// signatures cover the exact genesis bytes, so reformatting genesis.json breaks this test even if
// its JSON value stays the same.
TEST(NodeReleaseChecks, GenesisAgainstThePinnedRoots) {
  const auto anchor_doc =
      nlohmann::json::parse(test::read_file(fs::path(ZUB_TEST_VECTORS_DIR) / "genesis/anchor.json"));
  const release::GenesisAnchor anchor{anchor_doc["ed25519_pubkey_hex"].get<std::string>(),
                                      anchor_doc["mldsa65_pubkey_hex"].get<std::string>(),
                                      anchor_doc["slhdsa128s_pubkey_hex"].get<std::string>()};
  const std::string genesis =
      test::read_file(fs::path(ZUB_TEST_VECTORS_DIR) / "genesis/genesis.json");
  const std::string sigs =
      test::read_file(fs::path(ZUB_TEST_VECTORS_DIR) / "genesis/genesis_signatures.json");
  auto hash = verify_genesis_pinned(as_bytes(genesis), as_bytes(sigs), anchor);
  ASSERT_TRUE(hash) << hash.error().render();
  EXPECT_EQ(*hash, anchor_doc["genesis_hash_hex"].get<std::string>());
  auto bad = verify_genesis_pinned(as_bytes(genesis + " "), as_bytes(sigs), anchor);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "verify genesis against pinned roots");
  // A default-built anchor must lead to refusal, not to a skipped check.
  EXPECT_FALSE(verify_genesis_pinned(as_bytes(genesis), as_bytes(sigs), release::GenesisAnchor{}));
}

}  // namespace
}  // namespace zub::node_install
