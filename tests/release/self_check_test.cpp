#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "platform/clock.hpp"
#include "release/archive.hpp"
#include "release/cli_state.hpp"
#include "release/executable.hpp"
#include "release/fixture.hpp"
#include "release/history.hpp"
#include "release/local_manifest.hpp"
#include "release/self_check.hpp"
#include "secure_fs/capped_read.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/http_server.hpp"
#include "support/ports.hpp"
#include "support/process.hpp"

namespace zub::release {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;
const std::string kDigest = std::string(32, 'a') + std::string(32, 'b');

std::string record_json(std::string_view sha, std::string_view status, std::string_view version,
                        std::uint64_t epoch, std::uint64_t expires) {
  return fmt::format(
      R"({{"sha256":"{}","status":"{}","version":"{}","artifact":"zub_cli.exe","release_epoch":{},"expires_at":{}}})",
      sha, status, version, epoch, expires);
}

class ReleaseDecisionTest : public ::testing::Test {
 protected:
  zub::test::SandboxDataDir sandbox;
  int manifest_calls = 0;
  LocalManifestCheck manifest_ok = [this]() -> Result<std::filesystem::path> {
    ++manifest_calls;
    return std::filesystem::path("/opt/zub/zub_cli.manifest.json");
  };
  LocalManifestCheck manifest_missing = [this]() -> Result<std::filesystem::path> {
    ++manifest_calls;
    return fail("no local signed CLI release manifest found");
  };

  void SetUp() override {
    platform::set_wall_clock_for_tests([] { return platform::WallTime{kNow, 0}; });
  }
  void TearDown() override { platform::set_wall_clock_for_tests({}); }

  // The history as a loopback server publishes it.
  HistoryResult history(std::string body) {
    auto server = zub::test::TestServer::http();
    server->reply("GET", "/api/releases/history", 200, std::move(body));
    return release_history_fetch_at(server->base_url());
  }
  static HistoryResult unreachable() {
    const zub::test::ClosedPort closed;
    return release_history_fetch_at(closed.url());
  }

  std::string decide(HistoryResult h, const LocalManifestCheck& local, std::string* err = nullptr) {
    ::testing::internal::CaptureStderr();
    Status s = release_check_decide(kDigest, std::move(h), local);
    const std::string captured = ::testing::internal::GetCapturedStderr();
    if (err) *err = captured;
    return s ? std::string("ok") : s.error().render();
  }

  void archive_entry(std::string_view status, std::uint64_t epoch, std::uint64_t expires) {
    CliReleaseHistoryRecord r;
    r.sha256 = kDigest;
    r.status = std::string(status);
    r.version = "0.1.9";
    r.release_epoch = epoch;
    r.expires_at = expires;
    release_history_record_verified(r);
  }
};

TEST_F(ReleaseDecisionTest, HistoryListingTheDigestInUpperCase) {
  std::string upper = kDigest;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  std::string err;
  EXPECT_EQ(decide(history("[" + record_json(upper, "Latest ", "0.2.0", 5, kNow + 60) + "]"),
                   manifest_missing, &err),
            "ok");
  EXPECT_EQ(err, "");
  EXPECT_EQ(manifest_calls, 0);
  EXPECT_EQ(cli_state_load().last_release_epoch, 5u);
  auto entry = integrity_archive_lookup(kDigest);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->sha256, kDigest);
  EXPECT_EQ(entry->status, "latest");
}

TEST_F(ReleaseDecisionTest, AnsweringHistoryIsFinal) {
  archive_entry("active", 1, kNow + 60);  // would vouch, but must not be asked
  EXPECT_EQ(decide(history("[]"), manifest_ok),
            "CLI SHA256 is not present in ZUB release history: " + kDigest);
  EXPECT_EQ(decide(history("[" + record_json(kDigest, "REVOKED", "0.1.0", 5, kNow + 60) + "," +
                           record_json(kDigest, "latest", "0.1.1", 5, kNow + 60) + "]"),
                   manifest_ok),
            "CLI release is blocked: 0.1.0");
  EXPECT_EQ(decide(history("[" + record_json(kDigest, "active", "0.1.0", 5, kNow) + "]"), manifest_ok),
            "SECURITY: release metadata expired for zub_cli.exe; refusing stale manifest");
  EXPECT_EQ(decide(history("[" + record_json(kDigest, "active", "0.1.0", 0, kNow + 9) + "]"), manifest_ok),
            "SECURITY: release_epoch is missing for zub_cli.exe; refusing release check");
  EXPECT_EQ(manifest_calls, 0);
}

TEST_F(ReleaseDecisionTest, OlderReleaseRunsWithANoticeAndTheEpochStays) {
  cli_state_save_epoch(9);
  std::string err;
  EXPECT_EQ(decide(history("[" + record_json(kDigest, "active", "0.1.0", 4, kNow + 60) + "]"),
                   manifest_missing, &err),
            "ok");
  EXPECT_NE(err.find("zub_cli notice: a newer CLI release exists on this machine (epoch 9); you "
                     "are running epoch 4 for 'zub_cli.exe'."),
            std::string::npos)
      << err;
  EXPECT_EQ(cli_state_load().last_release_epoch, 9u);
  // The same through the archive when offline.
  EXPECT_EQ(decide(unreachable(), manifest_missing, &err), "ok");
  EXPECT_EQ(cli_state_load().last_release_epoch, 9u);
}

TEST_F(ReleaseDecisionTest, OfflineFallsBackToTheArchiveThenTheLocalManifest) {
  std::string err;
  const std::string nothing =
      "CLI cannot verify file authenticity: release history unavailable (connect to ZUB release "
      "history), no verified local cache, and no valid local signed release manifest for " +
      kDigest;
  EXPECT_EQ(decide(unreachable(), manifest_missing, &err), nothing);
  EXPECT_EQ(decide(unreachable(), manifest_ok, &err), "ok");
  EXPECT_EQ(err, "warning: release history unavailable (connect to ZUB release history); accepted "
                 "local signed CLI release manifest: /opt/zub/zub_cli.manifest.json\n");
  EXPECT_EQ(cli_state_load().last_release_epoch, 0u);  // nothing stored on that road
  EXPECT_FALSE(std::filesystem::exists(sandbox.data_dir() / "cli_integrity.json"));

  // A history server that fails is "unavailable" too, quoted by its outer text only.
  auto failing = zub::test::TestServer::http();
  failing->reply("GET", "/api/releases/history", 503, "down");
  EXPECT_EQ(decide(release_history_fetch_at(failing->base_url()), manifest_missing),
            "CLI cannot verify file authenticity: release history unavailable (release history "
            "status), no verified local cache, and no valid local signed release manifest for " +
                kDigest);

  const int calls = manifest_calls;
  archive_entry("active", 3, kNow + 60);
  EXPECT_EQ(decide(unreachable(), manifest_missing, &err), "ok");
  EXPECT_EQ(err, "");
  EXPECT_EQ(cli_state_load().last_release_epoch, 3u);

  archive_entry("revoked", 3, kNow + 60);
  EXPECT_EQ(decide(unreachable(), manifest_ok),
            "CLI release is blocked in local verified archive: " + kDigest);
  archive_entry("active", 3, kNow - 1);
  EXPECT_EQ(decide(unreachable(), manifest_ok),
            "SECURITY: cached release metadata expired for zub_cli.exe");
  EXPECT_EQ(manifest_calls, calls);  // an archive entry is final too
}

// The history showed the release revoked or expired: a history that is then unreachable, or that
// answers again with the record it gave before, does not bring it back; only a newer record (one
// that expires later) lifts the block.
TEST_F(ReleaseDecisionTest, ARevocationOrExpiryIsRemembered) {
  struct Case {
    const char* name;
    std::string blocking_record;
    std::string refusal_then;   // by the history itself
    std::string refusal_after;  // by what the archive remembers
  } cases[] = {
      {"revoked", record_json(kDigest, "revoked", "0.2.0", 5, kNow + 60), "CLI release is blocked: 0.2.0",
       "CLI release is blocked in local verified archive: " + kDigest},
      {"expired", record_json(kDigest, "active", "0.2.0", 5, kNow - 1),
       "SECURITY: release metadata expired for zub_cli.exe; refusing stale manifest",
       "SECURITY: cached release metadata expired for zub_cli.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Vouched for earlier, for longer than the blocking record says.
    archive_entry("active", 5, kNow + 600);
    EXPECT_EQ(decide(unreachable(), manifest_ok), "ok");
    EXPECT_EQ(decide(history("[" + c.blocking_record + "]"), manifest_ok), c.refusal_then);
    EXPECT_EQ(decide(unreachable(), manifest_ok), c.refusal_after);
    // The record the history gave before the block, replayed, lifts nothing.
    EXPECT_EQ(decide(history("[" + record_json(kDigest, "active", "0.2.0", 5, kNow + 600) + "]"),
                     manifest_ok),
              c.refusal_after);
    EXPECT_EQ(decide(unreachable(), manifest_ok), c.refusal_after);
    // A newer record does.
    EXPECT_EQ(decide(history("[" + record_json(kDigest, "active", "0.2.0", 5, kNow + 601) + "]"),
                     manifest_ok),
              "ok");
    EXPECT_EQ(decide(unreachable(), manifest_ok), "ok");
    EXPECT_EQ(integrity_archive_lookup(kDigest)->status, "active");
  }
  EXPECT_EQ(manifest_calls, 0);
}

// ---- The local manifest search with fixture authorities.

class LocalManifestTest : public ::testing::Test {
 protected:
  zub::test::SandboxDataDir sandbox;
  zub::test::TempDir install;
  std::filesystem::path exe;
  Bytes exe_bytes = Bytes(3000, 0x42);
  std::string keyset = fx::keyset_text(fx::pinned_three());

  void SetUp() override { exe = install.write("zub_cli", as_text(exe_bytes)); }

  std::string manifest_text(const std::vector<std::size_t>& signers, std::string path = "zub_cli") {
    ReleaseManifestV1 m = fx::signed_by(
        fx::unsigned_manifest({fx::artifact_for(std::move(path), exe_bytes)}), signers);
    return json::write_pretty(m);
  }
  std::string check(std::string_view keys) {
    auto r = local_release_manifest_check(exe, keys);
    return r ? "accepted " + r->filename().string() : r.error().render();
  }
};

TEST_F(LocalManifestTest, CandidatesInOrder) {
  zub::test::ScopedEnv blank(std::string(kManifestPathVar), "   ");
  const auto c = local_manifest_candidates(exe);
  // "{name}.manifest.json" and "zub_cli.manifest.json" are the same file for zub_cli.
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], install.path() / "zub_cli.manifest.json");
  EXPECT_EQ(c[1], install.path() / "release_manifest.json");
  EXPECT_EQ(c[2], sandbox.data_dir() / "zub_cli.exe.manifest.json");
  const auto renamed = local_manifest_candidates(install.path() / "zub");
  ASSERT_EQ(renamed.size(), 4u);
  EXPECT_EQ(renamed[0], install.path() / "zub.manifest.json");
  EXPECT_EQ(renamed[1], install.path() / "zub_cli.manifest.json");
  zub::test::ScopedEnv named(std::string(kManifestPathVar), " /etc/m.json ");
  EXPECT_EQ(local_manifest_candidates(exe).front(), std::filesystem::path("/etc/m.json"));
}

TEST_F(LocalManifestTest, AcceptsTwoPinnedSignersAndTheExactBytes) {
  EXPECT_EQ(check(keyset), "no local signed CLI release manifest found");
  install.write("zub_cli.manifest.json", manifest_text({0, 2}));
  EXPECT_EQ(check(keyset), "accepted zub_cli.manifest.json");
}

TEST_F(LocalManifestTest, FailingCandidatesAreNotedAndTheSearchGoesOn) {
  const auto& a = fx::authorities();
  install.write("zub_cli.manifest.json", manifest_text({1}));  // asks for 2, has one
  install.write("release_manifest.json", "{");
  sandbox.root().write("data/zub_cli.exe.manifest.json", manifest_text({0, 3}));
  const std::string dir = install.path().string();
  const std::string data = sandbox.data_dir().string();
  EXPECT_EQ(check(keyset),
            "no valid local signed CLI release manifest found: " + dir +
                "/zub_cli.manifest.json: verify local CLI release manifest threshold: release "
                "manifest contains 1 signatures but threshold requires 2; " +
                dir + "/release_manifest.json: parse failed: EOF while parsing an object at line 1 column 1; " +
                data + "/zub_cli.exe.manifest.json: verify local CLI release manifest threshold: "
                "release signature threshold not met against pinned authorities: accepted 1 < required 2");

  // A later candidate that passes is accepted.
  sandbox.root().write("data/zub_cli.exe.manifest.json", manifest_text({2, 1}));
  EXPECT_EQ(check(keyset), "accepted zub_cli.exe.manifest.json");

  // The bytes must be the executable's.
  exe_bytes[0] ^= 1;
  sandbox.root().write("data/zub_cli.exe.manifest.json", manifest_text({2, 1}));
  exe_bytes[0] ^= 1;
  const std::string result = check(keyset);
  EXPECT_NE(result.find("zub_cli.exe.manifest.json: verify current CLI bytes against local release "
                        "manifest: artifact SHA256 mismatch for zub_cli"),
            std::string::npos)
      << result;

  // A key set of two authorities is refused before any signature is looked at.
  const std::string two = fx::keyset_text({a[0].pinned(), a[1].pinned()});
  EXPECT_NE(check(two).find("pinned CLI release key set must contain at least 3 authorities"),
            std::string::npos);
}

// A manifest signed well enough that lists the executable's bytes vouches only when it says it is
// this program's release and lists them as the CLI.
TEST_F(LocalManifestTest, OnlyAManifestOfThisProgramVouches) {
  const std::string dir = install.path().string();
  struct Case {
    const char* name;
    std::function<void(ReleaseManifestV1&)> change;
    std::string expected;
  } cases[] = {
      {"the node's group", [](ReleaseManifestV1& m) { m.artifact_group = "node-binary"; },
       "release manifest artifact_group is \"node-binary\", not this program's \"zub_cli\""},
      {"the node's role", [](ReleaseManifestV1& m) { m.artifacts[0].role = "node_binary"; },
       "release artifact zub_cli has role \"node_binary\", not \"cli_executable\""},
      {"this program", [](ReleaseManifestV1&) {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseManifestV1 m = fx::unsigned_manifest({fx::artifact_for("zub_cli", exe_bytes)});
    c.change(m);
    install.write("zub_cli.manifest.json", json::write_pretty(fx::signed_by(m, {0, 1})));
    EXPECT_EQ(check(keyset),
              c.expected.empty()
                  ? std::string("accepted zub_cli.manifest.json")
                  : "no valid local signed CLI release manifest found: " + dir +
                        "/zub_cli.manifest.json: verify current CLI bytes against local release "
                        "manifest: " + c.expected);
  }
}

// ---- The check on a real, freshly built executable (signed after linking like zub_cli).

std::filesystem::path copy_with_manifest(const std::filesystem::path& program,
                                         const std::filesystem::path& dir) {
  const auto target = dir / program.filename();
  std::filesystem::copy_file(program, target);
  std::filesystem::copy_file(program.string() + ".manifest.json",
                             target.string() + ".manifest.json");
  std::filesystem::permissions(target, std::filesystem::perms::owner_all);
  return target;
}

// Changes one byte of the compiler's note in the file (a section the loader never maps), so the
// program still runs but its digest differs.
void flip_one_byte(const std::filesystem::path& file) {
  std::stringstream content;
  content << std::ifstream(file, std::ios::binary).rdbuf();
  std::string bytes = content.str();
  const std::size_t at = bytes.rfind("GCC: (");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 1] ^= 0x20;
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class BuiltBinaryTest : public ::testing::Test {
 protected:
  zub::test::CliSandbox box;
  zub::test::TempDir dir;
  void SetUp() override {
    if (!ZUB_RELEASE_PROBE_SIGNED) GTEST_SKIP() << "this build pins a supplied key set";
  }
  // The built-in base of a test build never answers (a reserved name), so the local manifest is
  // what vouches for a fresh build; a run without this warning did not run the check at all.
  static std::string accepted_warning(const std::filesystem::path& program) {
    return "warning: release history unavailable (connect to ZUB release history); accepted "
           "local signed CLI release manifest: " +
           program.string() + ".manifest.json\n";
  }
};

TEST_F(BuiltBinaryTest, FreshProbePassesAndATamperedCopyFails) {
  const auto probe = copy_with_manifest(ZUB_RELEASE_PROBE, dir.path());
  auto fresh = box.run(probe, {});
  EXPECT_EQ(fresh.exit_code, 0) << fresh.err;
  EXPECT_EQ(fresh.out, "release check passed\n");
  EXPECT_EQ(fresh.err, accepted_warning(probe));

  const std::string signed_digest = file_sha256(probe).value().sha256;
  flip_one_byte(probe);
  const std::string digest = file_sha256(probe).value().sha256;
  auto tampered = box.run(probe, {});
  EXPECT_EQ(tampered.exit_code, 1);
  EXPECT_EQ(tampered.out, "");
  EXPECT_EQ(tampered.err,
            "zub_cli integrity error: CLI cannot verify file authenticity: release history "
            "unavailable (connect to ZUB release history), no verified local cache, and no valid "
            "local signed release manifest for " +
                digest + ": " + probe.string() +
                ".manifest.json: verify current CLI bytes against local release manifest: artifact "
                "SHA256 mismatch for release_probe: expected " +
                signed_digest + ", actual " + digest + "\n");
}

TEST_F(BuiltBinaryTest, VerifyPrintsTheDigest) {
  const auto probe = copy_with_manifest(ZUB_RELEASE_PROBE, dir.path());
  auto shown = box.run(probe, {"--verify"});
  EXPECT_EQ(shown.exit_code, 0);
  // The running file's own name (the probe is a copy under another name).
  EXPECT_EQ(shown.out, probe.filename().string() + " SHA256: " + file_sha256(probe).value().sha256 +
                           "\nCompare this SHA256 with the public release history:\n" +
                           release_history_url() + "\n");
}

TEST_F(BuiltBinaryTest, ZubCliVersionRunsTheCheck) {
  // zub_cli is built before this test binary (a build dependency), with its manifest.
  const auto cli = copy_with_manifest(zub::test::zub_cli_binary(), dir.path());
  auto fresh = box.run(cli, {"--version"});
  EXPECT_EQ(fresh.exit_code, 0) << fresh.err;
  EXPECT_TRUE(fresh.out.starts_with("zub_cli ")) << fresh.out;
  EXPECT_EQ(fresh.err, accepted_warning(cli));

  const std::string signed_digest = file_sha256(cli).value().sha256;
  flip_one_byte(cli);
  const std::string digest = file_sha256(cli).value().sha256;
  auto tampered = box.run(cli, {"--version"});
  EXPECT_EQ(tampered.exit_code, 1);
  EXPECT_EQ(tampered.out, "");
  EXPECT_EQ(tampered.err,
            "zub_cli integrity error: CLI cannot verify file authenticity: release history "
            "unavailable (connect to ZUB release history), no verified local cache, and no valid "
            "local signed release manifest for " +
                digest + ": " + cli.string() +
                ".manifest.json: verify current CLI bytes against local release manifest: artifact "
                "SHA256 mismatch for zub_cli: expected " +
                signed_digest + ", actual " + digest + "\n");
}

// The manifest the build signs beside zub_cli is public and signed, and read by everyone who runs
// the program: readable by all (0644), as the program is run by all (0755). So another user of the
// machine passes the program's release check with it; and a manifest that cannot be read is named
// in the refusal, with the system's reason. (Without root, the other user is this one, for whom
// the manifest is made unreadable.)
TEST_F(BuiltBinaryTest, AnotherUserRunsTheBuiltProgramAndAnUnreadableManifestIsNamed) {
  namespace fs = std::filesystem;
  const fs::path built_manifest = zub::test::zub_cli_binary().string() + ".manifest.json";
  EXPECT_EQ(zub::test::mode_of(built_manifest), 0644u);

  // The program (0755) and its manifest as the build left it, in a folder everyone may enter.
  const fs::path cli = dir.path() / "zub_cli";
  const fs::path manifest = cli.string() + ".manifest.json";
  fs::copy_file(zub::test::zub_cli_binary(), cli);
  fs::permissions(cli, fs::perms(0755));
  fs::copy_file(built_manifest, manifest);
  fs::permissions(manifest, fs::perms(zub::test::mode_of(built_manifest)));
  fs::permissions(dir.path(), fs::perms(0755));

  const bool as_root = ::geteuid() == 0;
  const zub::test::RunAs other{65534, 65534};
  if (as_root) {
    // The other user's own sandbox: its home, data folder and temporary folder are its own.
    fs::create_directories(box.data_dir());
    fs::permissions(box.data_dir(), fs::perms::owner_all);
    fs::permissions(box.root(), fs::perms(0755));
    for (const fs::path& folder : {box.home(), box.xdg_data_home(), box.data_dir(), box.temp()})
      ASSERT_EQ(::chown(folder.c_str(), other.uid, other.gid), 0) << folder;
  }
  const auto run_version = [&] {
    return as_root ? zub::test::start_process_as(other, cli, {"--version"}, box.env()).wait()
                   : box.run(cli, {"--version"});
  };
  const auto accepted = run_version();
  EXPECT_EQ(accepted.exit_code, 0) << accepted.err;
  EXPECT_TRUE(accepted.out.starts_with("zub_cli ")) << accepted.out;
  EXPECT_EQ(accepted.err, accepted_warning(cli));

  fs::permissions(manifest, as_root ? fs::perms(0600) : fs::perms::none);
  const auto refused = run_version();
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(
      refused.err.starts_with("zub_cli integrity error: CLI cannot verify file authenticity: "))
      << refused.err;
  EXPECT_NE(refused.err.find(manifest.string() + ": cannot be read: Permission denied\n"),
            std::string::npos)
      << refused.err;
}

}  // namespace
}  // namespace zub::release
