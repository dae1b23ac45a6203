/*
 * Runs the self-update from offered version to replaced executable against a fake HTTPS release
 * server, and checks the URL and version helpers directly. The flow tests share a fixture:
 * publish() puts a signed release on the server, settings() points the updater at that server, its
 * certificate and its keys, and run() returns the outcome as one string. The tests then look at
 * what is left on disk: the executable, the number of files beside it and the stored release
 * epoch. The refusal cases run in one sandbox, so the case that raises the stored epoch has to
 * stay last.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "release/cli_state.hpp"
#include "release/history.hpp"
#include "release/release_server.hpp"
#include "release/update.hpp"
#include "secure_http/client.hpp"
#include "support/env.hpp"
#include "support/files.hpp"

namespace zub::release {
namespace {

namespace fs = std::filesystem;

TEST(UpdateUrlTest, OnlyTheBuiltInHttpsHost) {
  const std::string base = "https://api.zub.example";
  struct Case {
    std::string in, out;
  };
  // Blanks around the URL are trimmed and a path with a leading slash is joined to the base; a
  // path without one is refused as relative. Another port on the same host passes, but plain http,
  // a foreign host and a subdomain do not.
  const std::vector<Case> cases = {
      {" /dl/zub_cli.exe ", "https://api.zub.example/dl/zub_cli.exe"},
      {"https://api.zub.example:8443/x?y=1", "https://api.zub.example:8443/x?y=1"},
      {"http://api.zub.example/dl/zub_cli.exe", "update URL must be under https://api.zub.example"},
      {"https://evil.example/dl/zub_cli.exe", "update URL must be under https://api.zub.example"},
      {"https://cdn.api.zub.example/x", "update URL must be under https://api.zub.example"},
      {"dl/zub_cli.exe", "relative URL without a base"},
  };
  for (const Case& c : cases) {
    auto r = update_url_check(c.in, base);
    EXPECT_EQ(r ? *r : r.error().render(), c.out) << c.in;
  }
  // The suffix belongs to the path, so it goes in front of the query and ?t=1 stays at the end.
  EXPECT_EQ(update_url_join("https://h.example/dl/zub_cli.exe?t=1", ".sha256").value(),
            "https://h.example/dl/zub_cli.exe.sha256?t=1");
  // The trailing slash is dropped before the suffix is added; otherwise the result would end in
  // dl/.manifest.json.
  EXPECT_EQ(update_url_join("https://h.example/dl/", ".manifest.json").value(),
            "https://h.example/dl.manifest.json");
  // A path whose text starts with "//" must not turn the suffixed path into another host.
  const std::string doubled = update_url_check("/.//xt.", base).value();
  // Resolving "/.//xt." removes the dot segment and leaves the path "//xt.", whose own final dot
  // then meets the one in ".sha256".
  EXPECT_EQ(update_url_join(doubled, ".sha256").value(), "https://api.zub.example//xt..sha256");
  CliReleaseHistoryRecord record;
  // A blank manifest URL counts as none given, so the address is derived from the artifact URL.
  record.release_manifest_url = "  ";
  EXPECT_EQ(update_manifest_url("https://api.zub.example/a.exe?q", record, base).value(),
            "https://api.zub.example/a.exe.manifest.json?q");
  // A manifest URL named by the history record obeys the same host rule as the download.
  record.release_manifest_url = "https://other.example/m.json";
  EXPECT_EQ(update_manifest_url("https://api.zub.example/a.exe", record, base).error().render(),
            "update URL must be under https://api.zub.example");
}

TEST(UpdateVersionTest, NumericOrder) {
  EXPECT_EQ(update_version_compare("v0.3.0", "0.2.0"), 1);
  // Components compare as numbers: 10 is above 9, although "0.1.10" sorts before "0.1.9" as text.
  EXPECT_EQ(update_version_compare("0.1.10", "0.1.9"), 1);
  // Absent components count as zero.
  EXPECT_EQ(update_version_compare("0.2", "0.2.0"), 0);
  EXPECT_EQ(update_version_compare("0.1.9", "0.2.0"), -1);
  EXPECT_EQ(update_version_compare("0.3.0-rc1", "0.2.0"), 1);
  // Text without a number, or with an empty component, has no order at all, so the result is
  // nullopt and not 0.
  EXPECT_EQ(update_version_compare("latest", "0.2.0"), std::nullopt);
  EXPECT_EQ(update_version_compare("0..1", "0.2.0"), std::nullopt);
}

// GoogleTest builds a new fixture object for each test, so nothing here carries over between
// tests. Within one test the server, the install directory and the stored epoch persist from one
// run() to the next.
class UpdateFlowTest : public ::testing::Test {
 protected:
  zub::test::SandboxDataDir sandbox;
  zub::test::TempDir install;
  fx::FakeReleaseServer release;
  fs::path exe;
  const std::string old_binary = "old binary bytes";
  // 100010 bytes against 16 for the old binary, so a truncated copy would equal neither of them.
  const std::string new_binary = std::string(100000, 'n') + "new binary";

  void SetUp() override {
    exe = install.write("zub_cli", old_binary);
    ::chmod(exe.c_str(), 0755);
  }

  UpdateSettings settings() {
    UpdateSettings s;
    s.public_base = release.base();
    const std::string pem = release.cert().pem();
    s.client_builder = secure_http::policy_client_builder().root_certificates_pem(pem);
    const std::string base = release.base();
    // The lambda runs after settings() has returned, so it holds its own copies of the certificate
    // text and the base URL.
    s.history = [pem, base] {
      return release_history_fetch_with(secure_http::policy_client_builder().root_certificates_pem(pem),
                                        base);
    };
    s.ed25519_hex = fx::update_authority().ed_hex();
    s.mldsa_hex = fx::update_authority().ml_hex();
    // The update replaces this temporary file, not the test program that is running.
    s.executable = exe;
    return s;
  }
  // Folds success and failure into one string so that cases can compare a single text. The capture
  // has to end before returning, because GoogleTest allows only one stderr capture at a time and
  // the next call would abort.
  std::string run(const UpdateSettings& s) {
    ::testing::internal::CaptureStderr();
    auto r = update_run(s);
    ::testing::internal::GetCapturedStderr();
    return r ? *r : r.error().render();
  }
  std::string run() { return run(settings()); }
  // Counts direct entries only; 1 means that the executable is alone in its directory.
  std::size_t files_in_install() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(install.path()), {}));
  }
};

TEST_F(UpdateFlowTest, ReplacesTheExecutableKeepingItsMode) {
  release.publish(new_binary, "0.3.0", 7);
  EXPECT_EQ(run(), "Updated to v0.3.0. Restart to apply.\n");
  EXPECT_EQ(zub::test::read_file(exe), new_binary);
  // The expected value is 0755, as set in SetUp(). The mask also covers the setuid, setgid and
  // sticky bits, so an extra one of those would fail as well.
  EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(files_in_install(), 1u);  // no temporary file left
  EXPECT_EQ(cli_state_load().last_release_epoch, 7u);
}

TEST_F(UpdateFlowTest, SameVersionIsUpToDateAndDownloadsNothing) {
  // The offered version is trimmed and its capital V accepted, which makes it equal to the running
  // 0.2.0.
  release.publish(new_binary, " V0.2.0 ", 5);
  EXPECT_EQ(run(), "Already up to date\n");
  EXPECT_EQ(zub::test::read_file(exe), old_binary);
  EXPECT_EQ(release.downloads(), 0u);
  // The epoch is stored even though nothing was installed.
  EXPECT_EQ(cli_state_load().last_release_epoch, 5u);
}

TEST_F(UpdateFlowTest, EveryRefusalLeavesTheExecutableAndEpochAlone) {
  const std::string evil = std::string(100000, 'e') + "evil";
  const std::string evil_digest = sha256_hex(as_bytes(evil));
  const std::string good_digest = sha256_hex(as_bytes(new_binary));
  struct Case {
    std::string name;
    std::function<void()> setup;
    std::string expected;  // the whole error, or its beginning when it ends with ": "
  };
  // Each setup runs on top of a freshly published good release and spoils one aspect of it, so the
  // expected text also shows which check is reached first.
  const std::vector<Case> cases = {
      {"tampered artifact",
       [&] { release.artifact = evil; },
       "update sha256 mismatch: expected " + good_digest + ", got " + evil_digest},
      {"tampered artifact with digests to match",
       [&] {
         // Both published digests agree with the changed bytes here, so only the signed manifest
         // can still expose them.
         release.artifact = evil;
         release.sidecar = evil_digest;
         release.version_json = R"({"version":"0.3.0","url":"/dl/zub_cli.exe","sha256":")" +
                                evil_digest + "\"}";
       },
       "verify update artifact against native release manifest: "},
      {"manifest by another authority",
       [&] {
         // The manifest describes the right bytes and version, but authority 3 signs it instead of
         // the one whose keys settings() passes in.
         auto m = fx::unsigned_manifest({fx::artifact_for("zub_cli.exe", as_bytes(new_binary))}, 1);
         m.version = "0.3.0";
         release.native_manifest = json::write_pretty(fx::signed_by(m, {3}));
       },
       "verify ZUB native hybrid release manifest: "},
      {"older version",
       [&] { release.publish(new_binary, "0.1.9", 7); },
       "update to an older version is refused: v0.1.9 is not newer than v0.2.0"},
      {"revoked",
       [&] {
         // The status is trimmed and lowercased before it is judged, hence "status=revoked" in the
         // error.
         release.set_records({{good_digest, "0.3.0", " REVOKED ", 7}});
       },
       "verify update release epoch: update release is not allowed: status=revoked"},
      {"not in the history",
       [&] { release.set_records({}); },
       "verify update release epoch: update release is not present in public release history"},
      {"sidecar disagrees",
       [&] { release.sidecar = evil_digest + " zub_cli.exe"; },
       "manifest sha256 does not match .sha256 sidecar: manifest " + good_digest + ", sidecar " +
           evil_digest},
      {"download on another host",
       [&] {
         release.version_json = R"({"version":"0.3.0","url":"https://evil.example/dl/zub_cli.exe","sha256":")" +
                                good_digest + "\"}";
       },
       "update URL must be under " + release.base()},
      // What the signed manifest says must be this program, the version offered, the CLI.
      {"another group, chain and version",
       [&] {
         // The edit reaches the signed manifest, since the error comes from the check of its
         // content and not from the signature check. With three fields wrong, the artifact group
         // is the one reported.
         release.publish(new_binary, "0.3.0", 7, {}, [](ReleaseManifestV1& m) {
           m.artifact_group = "node-binary";
           m.chain_id = "other-net";
           m.version = "0.0.1";
         });
       },
       "verify what the native release manifest is: release manifest artifact_group is "
       "\"node-binary\", not this program's \"zub_cli\""},
      {"the node's program",
       [&] {
         // Both the role and the file name are wrong, and the role is reported first. The next
         // case keeps the role and so reaches the name check.
         release.publish(new_binary, "0.3.0", 7, {},
                         [](ReleaseManifestV1& m) { m.artifacts[0].role = "node_binary"; },
                         "zub_blockchain_node");
       },
       "verify what the native release manifest is: release artifact zub_blockchain_node has role "
       "\"node_binary\", not \"cli_executable\""},
      {"another file in the CLI's role",
       [&] { release.publish(new_binary, "0.3.0", 7, {}, {}, "zub_blockchain_node"); },
       "verify what the native release manifest is: release artifact zub_blockchain_node is not "
       "the CLI executable zub_cli.exe"},
      {"an older signed release offered as newer",
       [&] {
         release.publish(new_binary, "0.3.0", 7, {},
                         [](ReleaseManifestV1& m) { m.version = "0.1.9"; });
       },
       "verify what the native release manifest is: signed release version v0.1.9 is not the "
       "version offered, v0.3.0"},
      // Last: the stored epoch only rises.
      {"lower epoch",
       [&] {
         // 7 is below 9, so a release that is valid in every other respect is refused.
         cli_state_save_epoch(9);
         release.publish(new_binary, "0.3.0", 7);
       },
       "verify update release epoch: update release epoch 7 is below the epoch 9 already accepted "
       "on this machine"},
  };
  for (const Case& c : cases) {
    release.publish(new_binary, "0.3.0", 7);
    c.setup();
    // Read after setup, because the last case stores epoch 9 there; a value read earlier would
    // look like a change made by the update.
    const std::uint64_t epoch_before = cli_state_load().last_release_epoch;
    const std::string got = run();
    // A prefix is enough where the rest of the message comes from a lower layer.
    if (c.expected.ends_with(": "))
      EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
    else
      EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(zub::test::read_file(exe), old_binary) << c.name;
    EXPECT_EQ(files_in_install(), 1u) << c.name;
    EXPECT_EQ(cli_state_load().last_release_epoch, epoch_before) << c.name;
  }
  // A build without the release authority refuses after the download, whatever is published.
  release.publish(new_binary, "0.3.0", 9);
  // The release was published with epoch 9, equal to the one stored by the last case, so the epoch
  // rule is not what stops this run.
  UpdateSettings unkeyed = settings();
  unkeyed.ed25519_hex.clear();
  EXPECT_EQ(run(unkeyed), "ZUB release Ed25519 public key is not embedded; self-update is blocked");
  EXPECT_EQ(zub::test::read_file(exe), old_binary);
}

}  // namespace
}  // namespace zub::release
