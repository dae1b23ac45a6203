// The real client (its test build, zub_cli_testnet) against a fake public web API on this
// machine: self-update end to end, doctor, and genesis verify with the pinned fixture anchor.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "release/cli_state.hpp"
#include "release/release_server.hpp"
#include "support/process.hpp"
#include "support/files.hpp"

namespace zub::release {
namespace {

namespace fs = std::filesystem;

class TestnetCliTest : public ::testing::Test {
 protected:
  fx::FakeReleaseServer release;
  zub::test::CliSandbox box;
  fs::path exe;
  std::string running;  // the installed executable's bytes
  std::string next;     // the release to update to: the same program with bytes appended

  void SetUp() override {
    fs::create_directories(box.root() / "bin");
    exe = box.root() / "bin" / "zub_cli";
    fs::copy_file(ZUB_CLI_TESTNET, exe);
    ::chmod(exe.c_str(), 0755);
    running = zub::test::read_file(exe);
    next = running + "\nnext release\n";
    const fs::path pem = box.root() / "roots.pem";
    std::ofstream(pem) << release.cert().pem();
    box.env()["ZUB_TESTNET_API_BASE"] = release.base();
    box.env()["ZUB_TESTNET_ROOTS_PEM"] = pem.string();
  }

  // `version` in the history as the running release, so its own release check passes.
  fx::PublishedRecord running_record() const {
    return {sha256_hex(as_bytes(running)), "0.2.0", "active", 6};
  }
  zub::test::ProcessResult run(const std::vector<std::string>& words) { return box.run(exe, words); }
};

TEST_F(TestnetCliTest, SelfUpdateReplacesTheBinaryAndTheNewOneRuns) {
  release.publish(next, "0.3.0", 7, {running_record()});
  auto r = run({"update"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Updated to v0.3.0. Restart to apply.\n");
  EXPECT_EQ(zub::test::read_file(exe), next);
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(std::distance(fs::directory_iterator(exe.parent_path()), {}), 1);

  // The new executable starts and passes its own release check against the history.
  auto v = run({"version"});
  EXPECT_EQ(v.exit_code, 0) << v.err;
  EXPECT_EQ(v.out, "zub_cli 0.2.0\n");
  // The epoch of the installed release is remembered; asking again with the same manifest
  // version as the running one is up to date.
  release.publish(next, "0.2.0", 7, {running_record(), {sha256_hex(as_bytes(next)), "0.2.0", "active", 7}});
  auto again = run({"--json", "update"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, "Already up to date\n");
}

// An update whose report is lost (a pipe whose reader has gone) names the program it replaced,
// which stays replaced.
TEST_F(TestnetCliTest, AnUpdateWhoseReportIsLostNamesTheReplacedProgram) {
  release.publish(next, "0.3.0", 7, {running_record()});
  const auto r = box.run_readers_gone(exe, {"update"});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "zub_cli update error: '" + fs::weakly_canonical(exe).string() +
                       "' is updated to v0.3.0, which runs from the next start, but this could not be shown: "
                       "standard output could not be written: Broken pipe\n");
  EXPECT_EQ(zub::test::read_file(exe), next);
}

TEST_F(TestnetCliTest, TamperedAndOlderReleasesAreRefused) {
  release.publish(next, "0.3.0", 7, {running_record()});
  {
    auto lock = release.lock();
    release.artifact = running + "\ntampered\n";
  }
  auto r = run({"update"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_NE(r.err.find("zub_cli update error: update sha256 mismatch: expected " +
                       sha256_hex(as_bytes(next)) + ", got "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(zub::test::read_file(exe), running);

  release.publish(next, "0.1.9", 7, {running_record()});
  r = run({"update"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("zub_cli update error: update to an older version is refused: v0.1.9 is "
                       "not newer than v0.2.0"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(zub::test::read_file(exe), running);
  EXPECT_EQ(std::distance(fs::directory_iterator(exe.parent_path()), {}), 1);

  // A binary the history does not list never gets as far as the update.
  release.set_records({});
  r = run({"update"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("zub_cli integrity error: CLI SHA256 is not present in ZUB release history"),
            std::string::npos)
      << r.err;
}

// The names in the executable's folder.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Waits until the update has its copy of the new executable beside the old one, then stops it
// there (SIGSTOP), so that the signal under test arrives while the copy is being written.
bool stop_while_copying(const zub::test::RunningProcess& process, const fs::path& dir) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    for (const std::string& name : names_in(dir))
      if (name.starts_with(".zub_cli_update_")) {
        process.send_signal(SIGSTOP);
        return true;
      }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

// An update stopped while it writes its copy leaves the old executable whole. An interrupt or a
// terminate removes the copy before the process ends; after a kill, which nothing can catch, the
// next run of any command removes it.
TEST_F(TestnetCliTest, AnInterruptedUpdatesCopyIsRemovedAtOnceOrByTheNextRun) {
  // Large enough that writing the copy takes a noticeable moment, and under the 64 MiB the update
  // downloads at most, however large this build's executable is (an instrumented one is larger).
  const std::size_t total = std::size_t{60} << 20;
  const std::string big = running + std::string(total > running.size() ? total - running.size() : 0, 'x');
  release.publish(big, "0.3.0", 7, {running_record()});
  const fs::path dir = exe.parent_path();
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    auto updating = box.start(exe, {"update"});
    ASSERT_TRUE(stop_while_copying(updating, dir));
    updating.send_signal(signal_number);
    updating.send_signal(SIGCONT);
    EXPECT_EQ(updating.wait().exit_code, 130);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"zub_cli"});
  }
  for (const std::vector<std::string>& next : std::vector<std::vector<std::string>>{
           {"version"}, {"doctor"}, {"server", "list"}, {"update"}}) {
    SCOPED_TRACE(next.front());
    auto killed = box.start(exe, {"update"});
    ASSERT_TRUE(stop_while_copying(killed, dir));
    killed.send_signal(SIGKILL);
    EXPECT_EQ(killed.wait().term_signal, SIGKILL);
    ASSERT_EQ(names_in(dir).size(), 2u) << "nothing can remove it at a kill";
    EXPECT_EQ(zub::test::read_file(exe), running);
    const auto r = run(next);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"zub_cli"});
  }
  EXPECT_EQ(zub::test::read_file(exe), big);  // the last one was the update itself
}

TEST_F(TestnetCliTest, DoctorAgainstTheFakeApi) {
  release.publish(next, "0.3.0", 7, {running_record()});
  auto r = run({"doctor"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "ZUB CLI doctor\nversion: 0.2.0\nsha256: " + sha256_hex(as_bytes(running)) +
                       "\nrelease history: OK\nupdate manifest: OK\nrelease authority: OK\nseed "
                       "nodes: OK\nnetwork policy: HTTPS-only except loopback, no ambient "
                       "proxy\noverall: OK\n");
  auto j = run({"--json", "doctor"});
  ASSERT_EQ(j.exit_code, 0) << j.err;
  const auto doc = nlohmann::json::parse(j.out);
  EXPECT_EQ(doc["ok"], true);
  EXPECT_EQ(doc["release_history"]["current_sha_version"], "0.2.0");
  EXPECT_EQ(doc["release_history"]["latest_version"], "0.3.0");
  EXPECT_EQ(doc["update_manifest"]["version"], "0.3.0");

  release.health_status = 503;
  r = run({"doctor"});
  EXPECT_EQ(r.exit_code, 0);
  // The text form names the reason, as the JSON form does; the report is still a success.
  EXPECT_NE(r.out.find("seed nodes: FAIL (" + release.base() +
                       "/health: HTTP 503 Service Unavailable)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("overall: CHECK_FAILED\n"), std::string::npos) << r.out;
}

// The update authority's signature on a manifest is not enough: the manifest must say it is this
// program's release, of the version offered, listing the CLI executable.
TEST_F(TestnetCliTest, UpdateInstallsOnlyThisProgramsReleaseOfTheVersionOffered) {
  struct Case {
    const char* name;
    std::function<void(ReleaseManifestV1&)> shape;
    std::string file;
    std::string refusal;
  } cases[] = {
      {"another group, chain and version",
       [](ReleaseManifestV1& m) {
         m.artifact_group = "node-binary";
         m.chain_id = "other-net";
         m.version = "0.0.1";
       },
       "zub_cli.exe",
       "release manifest artifact_group is \"node-binary\", not this program's \"zub_cli\""},
      {"the node's program", [](ReleaseManifestV1& m) { m.artifacts[0].role = "node_binary"; },
       "zub_blockchain_node",
       "release artifact zub_blockchain_node has role \"node_binary\", not \"cli_executable\""},
      {"an older release offered as newer", [](ReleaseManifestV1& m) { m.version = "0.1.9"; },
       "zub_cli.exe", "signed release version v0.1.9 is not the version offered, v0.3.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    release.publish(next, "0.3.0", 7, {running_record()}, c.shape, c.file);
    const auto r = run({"update"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("zub_cli update error: verify what the native release manifest is: " +
                         c.refusal + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(zub::test::read_file(exe), running);
  }
  // Signed as " v0.3.0 ", offered as "0.3.0": the line shows the signed version.
  release.publish(next, "0.3.0", 7, {running_record()},
                  [](ReleaseManifestV1& m) { m.version = "V0.3.0"; });
  const auto r = run({"update"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Updated to v0.3.0. Restart to apply.\n");
  EXPECT_EQ(zub::test::read_file(exe), next);
}

// A revocation the history showed stays when the history then cannot be had.
TEST_F(TestnetCliTest, ARevocationIsRemembered) {
  release.publish(next, "0.3.0", 7, {running_record()});
  EXPECT_EQ(run({"version"}).exit_code, 0);
  fx::PublishedRecord revoked = running_record();
  revoked.status = "revoked";
  release.set_records({revoked});
  auto r = run({"version"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "zub_cli integrity error: CLI release is blocked: 0.2.0\n");
  release.history_status = 404;
  r = run({"version"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zub_cli integrity error: CLI release is blocked in local verified archive: " +
                       sha256_hex(as_bytes(running)) + "\n");
  const auto archive = nlohmann::json::parse(zub::test::read_file(box.data_dir() / "cli_integrity.json"));
  EXPECT_EQ(archive["verified_releases"][0]["status"], "revoked");
}

// doctor says OK only where version and update would go on, and names the reason where not.
TEST_F(TestnetCliTest, DoctorAgreesWithTheCommands) {
  const std::string digest = sha256_hex(as_bytes(next));
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string history_line, manifest_line;
  } cases[] = {
      {"running release expired",
       [&] {
         fx::PublishedRecord expired = running_record();
         expired.expires_at = 1'000'000'000;
         release.publish(next, "0.3.0", 7, {expired});
       },
       "release history: FAIL (SECURITY: release metadata expired for zub_cli.exe; refusing stale "
       "manifest)",
       "update manifest: OK"},
      {"running release without epoch",
       [&] {
         fx::PublishedRecord no_epoch = running_record();
         no_epoch.epoch = 0;
         release.publish(next, "0.3.0", 7, {no_epoch});
       },
       "release history: FAIL (SECURITY: release_epoch is missing for zub_cli.exe; refusing release "
       "check)",
       "update manifest: OK"},
      {"a download on another host",
       [&] {
         release.publish(next, "0.3.0", 7, {running_record()});
         release.version_json =
             R"({"version":"0.3.0","url":"http://evil.example/x","sha256":")" + digest + "\"}";
       },
       "release history: OK", "update manifest: FAIL (update URL must be under " + release.base() + ")"},
      {"not a digest",
       [&] {
         release.publish(next, "0.3.0", 7, {running_record()});
         release.version_json = R"({"version":"0.3.0","url":"http://evil.example/x","sha256":"not-a-hash"})";
       },
       "release history: OK", "update manifest: FAIL (manifest sha256 is not a valid SHA-256 hex digest)"},
      {"the release offered is expired",
       [&] {
         release.publish(next, "0.3.0", 7, {running_record()});
         auto records = release.records;
         records[0].expires_at = 1'000'000'000;
         release.set_records(records);
       },
       "release history: OK",
       "update manifest: FAIL (verify update release epoch: SECURITY: release metadata expired for "
       "zub_cli.exe; refusing stale manifest)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const auto r = run({"doctor"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\n" + c.history_line + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n" + c.manifest_line + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("overall: CHECK_FAILED\n"), std::string::npos) << r.out;
    // What the commands themselves say.
    const auto version = run({"version"});
    const auto update = run({"update"});
    EXPECT_EQ(version.exit_code, c.history_line.ends_with(": OK") ? 0 : 1) << version.err;
    EXPECT_EQ(update.exit_code, 1) << update.err;
    EXPECT_EQ(zub::test::read_file(exe), running);
  }
}

TEST_F(TestnetCliTest, GenesisVerifyWithThePinnedAnchor) {
  const std::string dir = std::string(ZUB_TEST_VECTORS_DIR) + "/genesis";
  auto r = box.run(exe, {"genesis", "verify", "--signatures", dir + "/genesis_signatures.json",
                         "--genesis", dir + "/genesis.json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string hash = "8ced880ebd1ff2e083887a06541cc7a02f5fa3a7837209a4403401b918ce478c";
  EXPECT_EQ(r.out, "ZUB genesis verify: OK\n  genesis_hash: " + hash +
                       "\n  domain: zub-genesis-anchor-v1\n  Ed25519 verified: true\n  ML-DSA-65 "
                       "verified: true\n  SLH-DSA-128s verified: true\n  final verdict: true\n");
  auto j = box.run(exe, {"--json", "genesis", "verify", "--genesis", dir + "/genesis.json",
                         "--signatures", dir + "/genesis_signatures.json"});
  ASSERT_EQ(j.exit_code, 0) << j.err;
  EXPECT_EQ(j.out, "{\n  \"domain\": \"zub-genesis-anchor-v1\",\n  \"ed25519_verified\": true,\n"
                   "  \"genesis_hash\": \"" + hash + "\",\n  \"kind\": \"zub_genesis_verify\",\n"
                   "  \"mldsa65_verified\": true,\n  \"ok\": true,\n  \"schema\": 1,\n"
                   "  \"slhdsa128s_verified\": true,\n  \"verified\": true\n}\n");

  // The same files under the default names, relative to the working folder... here the genesis
  // gains one line break, and the hash no longer matches.
  const fs::path g = box.root() / "genesis.json";
  std::ofstream(g, std::ios::binary) << zub::test::read_file(dir + "/genesis.json") << "\n";
  auto bad = box.run(exe, {"genesis", "verify", "--genesis", g.string(), "--signatures",
                           dir + "/genesis_signatures.json"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err, "zub_cli GENESIS_VERIFY_ERROR: GENESIS_SIG_HASH_MISMATCH\n");
  EXPECT_TRUE(bad.out.empty());
}

}  // namespace
}  // namespace zub::release
