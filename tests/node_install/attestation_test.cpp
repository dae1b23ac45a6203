/*
 * Checks the records an install leaves in its attestation folder: the snapshots before and after,
 * the backup of state found, and the final report. The calls build on each other: the snapshot's
 * record goes to the clean check, and the optional archive path from that check goes on to the
 * report. The fixture points the probes at a temporary folder, so the outcome does not hang on
 * what the test machine holds.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "node_install/attestation.hpp"
#include "release/manifest.hpp"
#include "support/env.hpp"
#include "support/files.hpp"

namespace zub::node_install {
namespace {

namespace fs = std::filesystem;

TEST(InstallAttestation, SecretsAreRedactedFromTheFlags) {
  // A secret flag standing alone hides the word after it, even one that looks like a flag: in
  // "--token --source x" the word --source is replaced and x stays. With nothing after it, a
  // placeholder is added. In the "=" form only the value is replaced, even an empty one. Names
  // must match in full, so "--tokens=x" is left as it is.
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> flags;
  } cases[] = {
      {{"--mining-token", "t1", "--control-token=t2", "--source", "https://s"},
       {"--mining-token", "<redacted>", "--control-token=<redacted>", "--source", "https://s"}},
      {{"--password"}, {"--password", "<redacted>"}},
      {{"--token", "--source", "x"}, {"--token", "<redacted>", "x"}},
      {{"=--token", "--tokens=x", "--token=", "--install-dir"},
       {"=--token", "--tokens=x", "--token=<redacted>", "--install-dir"}},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_install_flags(c.words), c.flags);
}

class InstallAttestationFolder : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path folder;
  AttestationProbes probes;
  void SetUp() override {
    folder = dir / "att";
    fs::create_directories(folder);
    // Names one folder, one file and one path that stays absent, but creates none of them; a test
    // makes those it needs. The same goes for the os-release and meminfo files below.
    probes.known_paths = {(dir / "zub_dir").string(), (dir / "zub_file").string(),
                          (dir / "absent").string()};
    probes.os_release = dir / "os-release";
    probes.meminfo = dir / "meminfo";
    probes.systemd_root = dir.path();
  }
};

TEST_F(InstallAttestationFolder, SnapshotOfAMachineWithZubState) {
  fs::create_directories(dir / "zub_dir");
  test::write_file(dir / "zub_file", "state");
  test::write_file(dir / "os-release", "NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  // MemAvailable is left out on purpose: the summary then says "unknown" for it, keeps the
  // MemTotal line with its spacing and ignores MemFree.
  test::write_file(dir / "meminfo", "MemTotal:  100 kB\nMemFree: 5 kB\n");
  auto pre = preinstall_snapshot(folder, {"https://s"}, {"--mining-token", "t"}, "0.2.0", probes);
  ASSERT_TRUE(pre) << pre.error().render();
  // Read back as raw text because the hash covers the exact bytes on disk; parsing and dumping
  // again could change them.
  const std::string text = test::read_file(folder / "preinstall_snapshot.json");
  EXPECT_EQ(test::read_file(folder / "preinstall_snapshot.sha256"),
            release::sha256_hex(as_bytes(text)) + "\n");
  EXPECT_EQ(pre->sha256, release::sha256_hex(as_bytes(text)));
  const auto j = nlohmann::json::parse(text);
  EXPECT_EQ(j["os_release"], "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(j["memory_summary"], "MemTotal:  100 kB | MemAvailable: unknown");
  EXPECT_EQ(j["clean"], false);
  // Entries follow the order of known_paths. The whole object is compared, so a folder's entry
  // must carry no sha256, unlike the file's entry after it.
  EXPECT_EQ(j["existing_zub_paths"][0],
            nlohmann::json({{"path", (dir / "zub_dir").string()}, {"exists", true}, {"kind", "dir"}}));
  EXPECT_EQ(j["existing_zub_paths"][1]["sha256"], release::sha256_hex(as_bytes(std::string("state"))));
  EXPECT_EQ(j["existing_zub_paths"][2]["kind"], "absent");
  EXPECT_EQ(j["existing_zub_artifacts"],
            nlohmann::json({{(dir / "zub_file").string(), release::sha256_hex(as_bytes(std::string("state")))}}));
  // Key order is checked in the text, since nlohmann::json sorts keys when it parses. Sorted
  // output would put "clean" before "schema" and fail here.
  EXPECT_TRUE(text.find("\"schema\"") < text.find("\"clean\""));
  EXPECT_FALSE(text.ends_with("\n"));

  // Without the override the install stops and points at the snapshot.
  auto abort = preinstall_clean_check(folder, pre->record, false);
  ASSERT_FALSE(abort);
  EXPECT_EQ(abort.error().render(),
            "ABORT: server is NOT clean — existing ZUB state found: [" + (dir / "zub_dir").string() +
                ", " + (dir / "zub_file").string() + "] services: []. Preinstall snapshot written to " +
                folder.string() + ". Re-run with --allow-existing-zub to backup+override.");

  // With it, the state is archived first, owner-only, with its hash beside it.
  auto backup = preinstall_clean_check(folder, pre->record, true);
  ASSERT_TRUE(backup) << backup.error().render();
  // Two layers: the result says the check went through, the optional inside says whether an
  // archive was made. Hence the double dereference below.
  ASSERT_TRUE(backup->has_value());
  const fs::path archive(**backup);
  EXPECT_EQ(archive.parent_path(), folder);
  EXPECT_TRUE(archive.filename().string().starts_with("pre_existing_zub_backup_"));
  struct stat st {};
  ASSERT_EQ(::stat(archive.c_str(), &st), 0);
  // 077 covers the read, write and execute bits of group and others, so all six must be off.
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_EQ(test::read_file(archive.string() + ".sha256"),
            release::sha256_hex(as_bytes(test::read_file(archive))) + "\n");
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(folder)) files += e.is_regular_file();
  EXPECT_EQ(files, 4u);  // the snapshot, its hash, the archive, its hash: no temporary left

  Hashed<InstallPostinstallSnapshot> post;
  post.sha256 = "p";
  // Passing the archive path on is what makes the report name the backup.
  auto report = write_install_report(folder, *pre, post, true, *backup);
  ASSERT_TRUE(report);
  const auto r = nlohmann::json::parse(test::read_file(folder / "install_report.json"));
  EXPECT_EQ(r["verdict"], "override_existing_zub");
  EXPECT_EQ(r["pre_existing_zub_backup"], **backup);
}

TEST_F(InstallAttestationFolder, ProbeFallbacksAndAFolderHoldingOnlyTheAttestation) {
  // The known folder that holds nothing but the attestation folder is not ZUB state found.
  probes.known_paths = {dir.path().string()};
  // Neither file exists, so the snapshot must succeed without them. The system name then falls
  // back to "windows", whatever the test runs on.
  probes.os_release = dir / "missing-os-release";
  probes.meminfo = dir / "missing-meminfo";
  auto pre = preinstall_snapshot(folder, {}, {}, "0.2.0", probes);
  ASSERT_TRUE(pre) << pre.error().render();
  EXPECT_TRUE(pre->record.clean);
  EXPECT_EQ(pre->record.os_release, "windows");
  // Overriding is allowed here, but nothing was found, so the check succeeds without making an
  // archive.
  auto none = preinstall_clean_check(folder, pre->record, true);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  Hashed<InstallPostinstallSnapshot> post;
  ASSERT_TRUE(write_install_report(folder, *pre, post, true, std::nullopt));
  const auto r = nlohmann::json::parse(test::read_file(folder / "install_report.json"));
  // The verdict follows what was found and not the flag: the override was allowed, yet the install
  // still counts as clean.
  EXPECT_EQ(r["verdict"], "clean_install");
  EXPECT_EQ(r["allow_existing_zub_used"], true);
  EXPECT_FALSE(r.contains("pre_existing_zub_backup"));

  // Anything else in it makes the machine unclean.
  test::write_file(dir / "other", "x");
  EXPECT_FALSE(preinstall_snapshot(folder, {}, {}, "0.2.0", probes)->record.clean);
}

TEST_F(InstallAttestationFolder, ARecordItCannotWriteIsNamedQuoted) {
  // A folder in place of the record: the write fails and names the record as one path, blanks
  // and all.
  const fs::path spaced = dir / "install records";
  // The inner folder keeps this one from being empty, so neither a remove nor a rename can put a
  // file in its place. Unlike permission bits, this also stops a test run as root.
  fs::create_directories(spaced / "preinstall_snapshot.json" / "inner");
  auto pre = preinstall_snapshot(spaced, {}, {}, "0.2.0", probes);
  ASSERT_FALSE(pre);
  EXPECT_EQ(pre.error().message(), "cannot write '" + (spaced / "preinstall_snapshot.json").string() + "'");
}

TEST_F(InstallAttestationFolder, PostinstallRecord) {
  test::write_file(dir / "m.json", "manifest");
  // Filled by position, so the values must follow the order of the struct's fields. The two
  // nullopt entries become JSON null below, which keeps "not checked" apart from false.
  PostinstallInput in{"rel/zub_blockchain_node.exe", "abc", dir / "m.json", "gh",
                      dir / "missing.json", "127.0.0.1:9092", std::nullopt, std::nullopt, false};
  auto post = postinstall_snapshot(folder, in);
  ASSERT_TRUE(post) << post.error().render();
  const auto j = nlohmann::json::parse(test::read_file(folder / "postinstall_snapshot.json"));
  EXPECT_EQ(j["node_binary_path"], "rel/zub_blockchain_node.exe");
  EXPECT_EQ(j["node_manifest_sha256"], release::sha256_hex(as_bytes(std::string("manifest"))));
  // A manifest that cannot be read is recorded as "unavailable" and does not fail the snapshot.
  EXPECT_EQ(j["bootstrap_manifest_sha256"], "unavailable");
  EXPECT_TRUE(j["binary_launch_preflight_verified"].is_null());
  EXPECT_TRUE(j["health_status"].is_null());
  // 64 hex digits and a newline.
  EXPECT_EQ(test::read_file(folder / "postinstall_snapshot.sha256").size(), 65u);
}

}  // namespace
}  // namespace zub::node_install
