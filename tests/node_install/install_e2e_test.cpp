// `node install` / `node join` end to end: the real client (its test build, which pins the fixture
// release authorities and genesis anchor) against a fake release source and a fake node API, into
// a temporary root.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "node_release_source.hpp"
#include "support/process.hpp"

namespace zub::node_install {
namespace {

namespace fs = std::filesystem;
using testing::NodeReleaseSource;

// The control token handed to the fake node through ZUB_TEST_NODE_TOKEN. The install has to send
// it back in x-control-token on each POST.
const std::string kToken(64, 'b');
const std::string kReward = "zub1" + std::string(40, 'a');

// Gives the permission bits, with the file type masked off. A file that cannot be examined gives
// 0, so a missing file fails a comparison with 0600 and needs no check of its own.
unsigned file_mode(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Splits on newlines without adding an empty last line: "a\n\nb\n" gives "a", "" and "b". A last
// line without a newline is kept too, as its end is then taken to be the end of the text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Runs the client as a separate process against two fake servers: source offers the release, and
// node plays both the node API and the admin API. Paths and variables are set in the sandbox, so a
// test can check files, requests and output without touching the machine's own folders.
class NodeInstallE2E : public ::testing::Test {
 protected:
  NodeReleaseSource source;
  std::unique_ptr<test::TestServer> node = test::TestServer::http();
  test::CliSandbox box;
  fs::path install_dir, data_dir, attestation, marker, host_root;

  void SetUp() override {
    install_dir = box.root() / "zub_node_install";
    data_dir = box.root() / "zub_node_data";
    attestation = box.root() / "attestation";
    marker = box.root() / "node_started";
    // The answer depends on the marker file, so the client sees the node change from not ready to
    // ready. Before that, the reply is a 503 whose flag is the text "true" and not a boolean;
    // afterwards it is a synced status with a real true.
    node->on("GET", "/node/status", [this](const httplib::Request&, httplib::Response& res) {
      if (fs::exists(marker)) {
        res.set_content(R"({"synced":true,"binary_launch_preflight_verified":true})", "application/json");
      } else {
        res.status = 503;
        res.set_content(R"({"binary_launch_preflight_verified":"true"})", "application/json");
      }
    });
    // Stays at 503 throughout. The postinstall record still takes "starting" from its body, so the
    // status text is read even from a failing reply.
    node->reply("GET", "/health", 503, R"({"status":"starting"})");
    for (const char* path : {"/miner/enroll", "/admin/token/mint", "/miner/start"})
      node->reply("POST", path, 200, R"({"ok":true})");
    // Both URLs lead to the same server, so a single request log holds the status calls and the
    // mining calls in the order they came.
    box.env()["ZUB_TESTNET_NODE_API"] = node->base_url();
    box.env()["ZUB_ADMIN_URL"] = node->base_url();
    box.env()["ZUB_TEST_NODE_TOKEN"] = kToken;
    box.env()["ZUB_TEST_NODE_MARKER"] = marker.string();
    box.env()["ZUB_INSTALL_ATTESTATION_DIR"] = attestation.string();
    // The clean-server scan looks at this tree, never at the machine the tests run on.
    host_root = box.root() / "host";
    fs::create_directories(host_root);
    box.env()["ZUB_INSTALL_SCAN_ROOT"] = host_root.string();
  }

  // Builds the arguments shared by most runs: the command, one release source and the two target
  // folders. What a test adds comes last.
  std::vector<std::string> words(std::string command, std::vector<std::string> extra = {}) {
    std::vector<std::string> w = {"node", std::move(command), "--source", source.base(),
                                  "--install-dir", install_dir.string(), "--data-dir",
                                  data_dir.string()};
    w.insert(w.end(), extra.begin(), extra.end());
    return w;
  }
  test::ProcessResult run(const std::vector<std::string>& w) {
    return box.run(ZUB_CLI_TESTNET, w);
  }
};

TEST_F(NodeInstallE2E, InstallsStartsTheNodeAndStartsMining) {
  auto r = run(words("install", {"--reward-address", kReward, "--mint", "--mining-token",
                                 "secret-mining-token"}));
  // ASSERT, because the checks that follow parse the output and read installed files, which would
  // mean little after a failed run. The streams are printed to explain the failure.
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  // The node's own output goes nowhere near the client's streams.
  EXPECT_EQ(r.out.find("node output"), std::string::npos);
  EXPECT_EQ(r.err.find("node error output"), std::string::npos);
  // The whole of standard output must parse as one JSON document, so a stray progress line would
  // fail here too.
  const auto summary = nlohmann::json::parse(r.out);
  EXPECT_EQ(summary["status"], "installed_started");
  EXPECT_EQ(summary["ok"], true);
  // Key order is compared in the raw text because the parsed object has its keys sorted and could
  // not show it.
  EXPECT_TRUE(r.out.find("\"genesis_hash\"") < r.out.find("\"install_report_sha256\""));
  EXPECT_TRUE(r.out.find("\"preinstall_snapshot_sha256\"") < r.out.find("\"status\""));
  const auto anchor =
      nlohmann::json::parse(test::read_file(std::string(ZUB_TEST_VECTORS_DIR) + "/genesis/anchor.json"));
  // The expected hash comes from the test vector file and not from the fake source, so the summary
  // is held against the pinned anchor.
  EXPECT_EQ(summary["genesis_hash"], anchor["genesis_hash_hex"]);
  EXPECT_EQ(summary["node_binary_sha256"], release::sha256_hex(as_bytes(source.binary)));

  // The verified files, the node program executable.
  const fs::path binary = install_dir / "target" / "release" / "zub_blockchain_node.exe";
  EXPECT_EQ(test::read_file(binary), source.binary);
  // 0111 is the execute bit for owner, group and others; all three must be set.
  EXPECT_EQ(file_mode(binary) & 0111, 0111u);
  EXPECT_EQ(test::read_file(install_dir / "config" / "genesis.json"), source.genesis);
  EXPECT_EQ(test::read_file(install_dir / "bootstrap_nodes.json.manifest.json"),
            source.bootstrap_manifest);
  const std::string toml = test::read_file(install_dir / "zub_node.toml");
  EXPECT_NE(toml.find("data_dir = \"" + data_dir.string() + "\"\n"), std::string::npos) << toml;
  EXPECT_NE(toml.find("network_magic = "), std::string::npos);

  // The runtime environment: owner-only, 20 lines, and what the node process was given.
  const fs::path env_file = install_dir / "zub-node.env";
  EXPECT_EQ(file_mode(env_file), 0600u);
  EXPECT_EQ(file_mode(install_dir / "security" / "validator_pq_key.json"), 0600u);
  const auto env_lines = lines_of(test::read_file(env_file));
  // ASSERT guards the fixed positions below. Indexes count from 0, so 19 is the last of the 20
  // lines, and a line added or moved in the writer means changing these numbers.
  ASSERT_EQ(env_lines.size(), 20u);
  EXPECT_EQ(env_lines[19], "ZUB_TEAM_PUBKEY_HEX=" + release::fx::authorities()[0].ed_hex());
  EXPECT_EQ(env_lines[11], "ZUB_CLI_PACKAGE_SHA256=" + source.kit_sha256);
  EXPECT_EQ(env_lines[8], "ZUB_CLI_PACKAGE_URL=" + source.base() + "/downloads/zub_cli_kit_v0.2.0.zip");
  const std::string node_env = test::read_file(install_dir / "target" / "release" / "started_env");
  // Each line of the file must also appear in the environment the started node recorded. Searching
  // with the newline makes a value with extra text after it fail.
  for (const std::string& line : env_lines) EXPECT_NE(node_env.find(line + "\n"), std::string::npos) << line;
  EXPECT_EQ(test::read_file(install_dir / "target" / "release" / "started_args"),
            "--config\n" + (install_dir / "zub_node.toml").string() + "\n");

  // Mining through the node's admin API with the token the node wrote.
  std::vector<std::string> posts;
  // The number of status calls depends on how fast the node comes up, so requests other than POST
  // are skipped. The order of the POSTs is fixed: enroll, then mint, then start.
  for (const auto& q : node->requests()) {
    if (q.method != "POST") continue;
    posts.push_back(q.path + " " + q.body);
    EXPECT_EQ(q.header("x-control-token"), kToken);
  }
  // Neither number is on the command line: 10 for storage_gb and 604800 for ttl_secs, which is 7 x
  // 24 x 3600 seconds, are what the client fills in.
  EXPECT_EQ(posts, (std::vector<std::string>{
                       "/miner/enroll {\"reward_address\":\"" + kReward + "\",\"storage_gb\":10}",
                       "/admin/token/mint {\"ttl_secs\":604800}",
                       "/miner/start {\"reward_address\":\"" + kReward + "\"}"}));

  // The attestation: both snapshots and the report, each with its hash file.
  for (const char* stem : {"preinstall_snapshot", "postinstall_snapshot", "install_report"}) {
    const std::string json = test::read_file(attestation / (std::string(stem) + ".json"));
    EXPECT_EQ(test::read_file(attestation / (std::string(stem) + ".sha256")),
              release::sha256_hex(as_bytes(json)) + "\n");
  }
  const auto pre = nlohmann::json::parse(test::read_file(attestation / "preinstall_snapshot.json"));
  EXPECT_EQ(pre["clean"], true);
  EXPECT_EQ(pre["source_hosts"], nlohmann::json::array({source.base()}));
  // Turned back into text so the token is searched for in the whole list, wherever it might sit.
  // The flag itself must stay, followed directly by its placeholder.
  const std::string flags = pre["install_flags"].dump();
  EXPECT_EQ(flags.find("secret-mining-token"), std::string::npos);
  EXPECT_NE(flags.find("\"--mining-token\",\"<redacted>\""), std::string::npos);
  const auto post = nlohmann::json::parse(test::read_file(attestation / "postinstall_snapshot.json"));
  EXPECT_EQ(post["binary_launch_preflight_verified"], true);
  EXPECT_EQ(post["health_status"], "starting");
  EXPECT_EQ(post["mining_started"], true);
  const auto report = nlohmann::json::parse(test::read_file(attestation / "install_report.json"));
  EXPECT_EQ(report["verdict"], "clean_install");
  // Ties the summary on standard output to the report on disk: the hash printed must be that of
  // the file's exact bytes.
  EXPECT_EQ(summary["install_report_sha256"],
            release::sha256_hex(as_bytes(test::read_file(attestation / "install_report.json"))));
}

TEST_F(NodeInstallE2E, JoinWithoutRunWritesEverythingAndStartsNothing) {
  auto r = run(words("join", {"--no-run", "--reward-address", kReward, "--mint"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["status"], "installed_not_started");
  EXPECT_FALSE(fs::exists(marker));
  // The reward address and --mint are given, yet without a running node there is neither a status
  // check nor a mining call.
  EXPECT_EQ(node->request_count(), 0u);
  EXPECT_TRUE(fs::exists(install_dir / "zub-node.env"));
  const auto post = nlohmann::json::parse(test::read_file(attestation / "postinstall_snapshot.json"));
  // Null says the check was not made, since no node was started to ask. mining_started is a plain
  // false, as that is known either way.
  EXPECT_TRUE(post["binary_launch_preflight_verified"].is_null());
  EXPECT_TRUE(post["health_status"].is_null());
  EXPECT_EQ(post["mining_started"], false);
}

// A join whose report is lost (a pipe whose reader has gone) fails naming what it put in place,
// which stays.
TEST_F(NodeInstallE2E, AJoinWhoseReportIsLostNamesTheInstalledNode) {
  const auto r = box.run_readers_gone(ZUB_CLI_TESTNET, words("join", {"--no-run", "--reward-address", kReward}));
  ASSERT_FALSE(r.timed_out);
  // Writing to a pipe that has no reader raises SIGPIPE, which by default ends the process. No
  // signal and exit code 1 show that the client met the failure as an ordinary write error and
  // could still explain it on standard error.
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("zub_cli NODE_ERROR: the node is installed at '"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("' (not started), and its install report is kept in '" + attestation.string() +
                       "', but this could not be shown: standard output could not be written: Broken pipe\n"),
            std::string::npos)
      << r.err;
  // A lost report does not roll the install back, so the message has to name places that really
  // exist.
  EXPECT_TRUE(fs::exists(install_dir / "zub-node.env"));
  EXPECT_TRUE(fs::exists(attestation / "install_report.json"));
}

// A service is never installed, so --systemd (without --no-run) is refused before the release
// source is asked anything and before a snapshot or a node file is written.
TEST_F(NodeInstallE2E, SystemdIsRefusedBeforeAnythingIsFetchedOrWritten) {
  for (const char* command : {"install", "join"}) {
    SCOPED_TRACE(command);
    auto s = run(words(command, {"--systemd", "--reward-address", kReward}));
    EXPECT_EQ(s.exit_code, 1);
    EXPECT_NE(s.err.find("--systemd is only supported on Linux/systemd hosts"), std::string::npos) << s.err;
    // The servers count across both rounds of the loop, so 0 after the second round holds for both
    // commands.
    EXPECT_EQ(source.server().request_count(), 0u);
    EXPECT_EQ(node->request_count(), 0u);
    for (const fs::path& p : {attestation, install_dir, data_dir, marker})
      EXPECT_FALSE(fs::exists(p)) << p;
  }
}

TEST_F(NodeInstallE2E, ExistingZubStateUnderTheScanRootStopsTheInstall) {
  // Stands for the folder of the same path on a real machine. The scan puts ZUB_INSTALL_SCAN_ROOT
  // in front of the paths it looks at, and the message shows the path with that prefix.
  fs::create_directories(host_root / "var/lib/zub/chain");
  auto r = run(words("install", {"--reward-address", kReward}));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("server is NOT clean"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find((host_root / "var/lib/zub").string()), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(install_dir / "zub-node.env"));
  EXPECT_FALSE(fs::exists(marker));
  // The snapshot is written before the install stops, so there is a record of what was found.
  const auto pre = nlohmann::json::parse(test::read_file(attestation / "preinstall_snapshot.json"));
  EXPECT_EQ(pre["clean"], false);
}

// The kit's signatures handed to the node are those the pinned threshold counted. A copy of a
// pinned authority's entry with its key text padded, listed first with no real signature in it,
// is not counted, so none of its texts reach zub-node.env.
TEST_F(NodeInstallE2E, TheEnvironmentCarriesOnlyCountedKitSignatures) {
  // 128 hex digits, the length of a real Ed25519 signature, so the length alone does not give it
  // away. The repeated letter is easy to search for in the file.
  const std::string fake_sig(128, 'f');
  std::string counted_sig;
  {
    // Held while the served text changes and released at the end of the block, before the client
    // starts to fetch it.
    auto lock = source.lock();
    auto m = nlohmann::json::parse(source.kit_manifest);
    nlohmann::json padded = m["signatures"][1];  // authority 1, which counts
    // Saved before the copy is altered, because this is the text that must end up in the
    // environment file.
    counted_sig = padded["ed25519_signature_hex"].get<std::string>();
    padded["signer_id"] = "padded";
    // The padding makes the key text differ from the pinned one while it would still be equal
    // after trimming. Code that matched entries by trimmed key, apart from the real count, would
    // take this one.
    padded["ed25519_pubkey_hex"] = " " + release::fx::authorities()[1].ed_hex() + " ";
    padded["dilithium_pubkey_hex"] = " " + release::fx::authorities()[1].ml_hex() + " ";
    padded["ed25519_signature_hex"] = fake_sig;
    padded["dilithium_signature_hex"] = "ff";
    // Put in front, so that picking the first entry with a matching key would give the fake
    // signature.
    m["signatures"].insert(m["signatures"].begin(), padded);
    source.kit_manifest = m.dump();
  }
  auto r = run(words("join", {"--no-run", "--reward-address", kReward}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string env = test::read_file(install_dir / "zub-node.env");
  EXPECT_EQ(env.find(fake_sig), std::string::npos) << env;
  EXPECT_NE(env.find("ZUB_CLI_PACKAGE_SIG=" + counted_sig + "\n"), std::string::npos) << env;
  EXPECT_NE(env.find("ZUB_TEAM_PUBKEY_HEX=" + release::fx::authorities()[0].ed_hex() + "\n"), std::string::npos)
      << env;
}

TEST_F(NodeInstallE2E, EachVerificationFailureStopsBeforeAnyNodeFile) {
  const std::string other = "http://127.0.0.2:1";
  // Each case spoils one thing in a release that is otherwise good and names a part of the message
  // that check gives. The fault runs after signing, so changed bytes no longer agree with the
  // manifests.
  const struct {
    const char* name;
    std::function<void(NodeReleaseSource&)> fault;
    std::string message;
  } cases[] = {
      {"node manifest signed once",
       [](NodeReleaseSource& s) {
         auto m = nlohmann::json::parse(s.node_manifest);
         // Removing one of the signatures leaves too few for the threshold of two.
         m["signatures"].erase(1);
         s.node_manifest = m.dump();
       },
       "verify node release manifest 2-of-3 against pinned keys"},
      {"binary changed after signing", [](NodeReleaseSource& s) { s.binary += "# more\n"; },
       "verify node binary sha256/size from manifest"},
      {"an older release than the latest",
       [](NodeReleaseSource& s) {
         auto r = nlohmann::json::parse(s.node_record);
         r["release"]["sha256"] = std::string(64, 'e');
         s.node_record = r.dump();
       },
       "older node releases are refused"},
      {"another platform",
       [](NodeReleaseSource& s) {
         auto r = nlohmann::json::parse(s.node_record);
         r["release"]["platform"] = "windows-x86_64";
         s.node_record = r.dump();
       },
       "release platform mismatch: windows-x86_64"},
      {"binary on another origin",
       [&](NodeReleaseSource& s) {
         auto r = nlohmann::json::parse(s.node_record);
         r["release"]["artifact_url"] = other + "/zub_blockchain_node";
         s.node_record = r.dump();
       },
       "release URL origin mismatch: source="},
      {"genesis changed", [](NodeReleaseSource& s) { s.genesis += " "; },
       "verify genesis against pinned roots"},
      {"bootstrap list changed", [](NodeReleaseSource& s) { s.bootstrap_list += " "; },
       "verify bootstrap list artifact bytes"},
      {"no release record", [](NodeReleaseSource& s) { s.node_record.clear(); },
       "resolve node release"},
      {"record without genesis",
       [](NodeReleaseSource& s) {
         auto r = nlohmann::json::parse(s.node_record);
         // A blank URL counts as missing, just as an absent one would.
         r["release"]["genesis_url"] = " ";
         s.node_record = r.dump();
       },
       "release latest missing required genesis_url"},
  };
  // These three are kept because the faults change them in place. The manifests and the record
  // need no copy, since sign_all() makes them again.
  const std::string good_binary = source.binary, good_genesis = source.genesis,
                    good_list = source.bootstrap_list;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the folder before each run, so finding it absent afterwards speaks for this case
    // alone.
    fs::remove_all(install_dir);
    {
      auto lock = source.lock();
      source.binary = good_binary;
      source.genesis = good_genesis;
      source.bootstrap_list = good_list;
      // The order matters: restore the good files, sign them, then apply the fault. Signing after
      // the fault would cover the change and the check would pass.
      source.sign_all();
      c.fault(source);
    }
    auto r = run(words("install", {"--no-run"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no node release source passed full verification: " + source.base() +
                         ": "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The whole folder must be absent: the release is verified in full before the first node file
    // is written.
    EXPECT_FALSE(fs::exists(install_dir));
    // The snapshot is taken before a source is tried and the report comes after the install, so a
    // failed run leaves the first without the second.
    EXPECT_TRUE(fs::exists(attestation / "preinstall_snapshot.json"));
    EXPECT_FALSE(fs::exists(attestation / "install_report.json"));
  }
}

// Each refused source's entry keeps the check that failed and adds its cause, so an unknown key, a
// forged signature, a key signing twice and an unsafe path read differently.
TEST_F(NodeInstallE2E, AFailureEntryNamesTheCauseOfTheFailedCheck) {
  namespace fx = release::fx;
  // The node manifest as the source signs it, with `shape` applied before signing.
  auto node_manifest = [](const std::string& binary, const std::vector<std::size_t>& signers,
                          const std::function<void(release::ReleaseManifestV1&)>& shape) {
    release::ReleaseArtifact bin = fx::artifact_for("zub_blockchain_node", as_bytes(binary));
    bin.role = "node_binary";
    release::ReleaseManifestV1 m = fx::unsigned_manifest({bin});
    m.artifact_group = "node-binary";
    m.version = "1.4.0";
    // Applied before signing, so the signatures cover the change and a refusal comes from a later
    // check. An empty function leaves the manifest as it is.
    if (shape) shape(m);
    return fx::signed_by(m, signers);
  };
  // Shared by two cases that both end with one accepted signature: signers 0 and 3, where 3 is not
  // pinned, and signers 0 and 0, where the same key counts once.
  const std::string threshold =
      "verify node release manifest 2-of-3 against pinned keys: release signature threshold not "
      "met against pinned authorities: accepted 1 < required 2";
  // Unlike the table in the test before, entry is the complete text for the source, with both the
  // failed check and its cause.
  const struct {
    const char* name;
    std::function<release::ReleaseManifestV1(const std::string&)> manifest;
    std::string entry;
  } cases[] = {
      {"a key that is not pinned", [&](const std::string& b) { return node_manifest(b, {0, 3}, {}); },
       threshold},
      {"one key signing twice", [&](const std::string& b) { return node_manifest(b, {0, 0}, {}); },
       threshold},
      {"a signature over other bytes",
       [&](const std::string& b) {
         release::ReleaseManifestV1 m = node_manifest(b, {0, 1}, {});
         // Signs a manifest with another version by the same key and moves that signature over. It
         // is well formed and made by a pinned key, but for other bytes, so it is reported as a
         // failed verification and not just left uncounted.
         release::ReleaseManifestV1 other = node_manifest(b, {0}, [](release::ReleaseManifestV1& o) {
           o.version = "9.9.9";
         });
         m.signatures[0].ed25519_signature_hex = other.signatures[0].ed25519_signature_hex;
         return m;
       },
       "verify node release manifest 2-of-3 against pinned keys: verify release authority " +
           fx::authorities()[0].key_id + " ed25519: manifest Ed25519 signature verification failed: signature does not verify"},
      {"a path out of the install folder",
       [&](const std::string& b) {
         return node_manifest(b, {0, 1}, [](release::ReleaseManifestV1& m) {
           m.artifacts[0].path = "../../evil";
         });
       },
       "node release manifest artifact path: parent path component forbidden: ../../evil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto lock = source.lock();
      // Signs the good release first and then replaces the node manifest alone, so the record and
      // the other files stay valid and the manifest is the one thing at fault.
      source.sign_all();
      source.node_manifest = json::write_pretty(c.manifest(source.binary));
    }
    auto r = run(words("install", {"--no-run"}));
    EXPECT_EQ(r.exit_code, 1);
    // The newline at the end of the search requires the entry to stop there, so added text would
    // fail the test.
    EXPECT_NE(r.err.find("no node release source passed full verification: " + source.base() +
                         ": " + c.entry + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(install_dir));
  }
}

TEST_F(NodeInstallE2E, AFailureEntryKeepsTheFirst600Characters) {
  {
    auto lock = source.lock();
    auto r = nlohmann::json::parse(source.node_record);
    // 2000 characters are far more than an entry keeps, so the cut has to fall inside the platform
    // name.
    r["release"]["platform"] = std::string(2000, 'p');
    source.node_record = r.dump();
  }
  auto r = run(words("install", {"--no-run"}));
  EXPECT_EQ(r.exit_code, 1);
  // "release platform mismatch: " is 27 characters, so 573 of the platform's are kept.
  EXPECT_NE(r.err.find(source.base() + ": release platform mismatch: " + std::string(573, 'p') + "\n"),
            std::string::npos)
      << r.err;
  // A longer run of the letter must not turn up anywhere on standard error, so the full name
  // cannot slip in through another message.
  EXPECT_EQ(r.err.find(std::string(574, 'p')), std::string::npos);
}

TEST_F(NodeInstallE2E, TheFirstSourceThatPassesIsUsed) {
  // A second source that has no release record, so its lookup ends in a 404.
  NodeReleaseSource empty;
  empty.node_record.clear();
  // --host and --source both add to the list of sources. Here both lead to the server without a
  // record, so the error must hold an entry for each.
  auto both = run({"node", "install", "--host", empty.base(), "--source", empty.base() + "/x",
                   "--install-dir", install_dir.string(), "--no-run"});
  EXPECT_EQ(both.exit_code, 1);
  // Each source's entry: the check that failed, then its cause.
  const std::string missing = ": resolve node release: GET status ";
  EXPECT_NE(both.err.find("no node release source passed full verification: " + empty.base() +
                          missing + empty.base() + "/api/releases/latest?artifact=zub_blockchain_node: "
                          "HTTP status client error (404 Not Found)"),
            std::string::npos)
      << both.err;
  // Entries are joined by " | ", and the second keeps its "/x", so two sources on one host can be
  // told apart.
  EXPECT_NE(both.err.find(" | " + empty.base() + "/x" + missing), std::string::npos) << both.err;

  auto r = run({"node", "install", "--host", empty.base(), "--source", source.base(),
                "--install-dir", install_dir.string(), "--data-dir", data_dir.string(), "--no-run"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Once a later source passes, the failure of the first is not reported: standard error stays
  // empty.
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists(install_dir / "zub_node.toml"));

  // The CLI kit is checked against the pinned authorities too: signed once, the install stops
  // after the node files and before zub-node.env.
  fs::remove_all(install_dir);
  {
    auto lock = source.lock();
    auto m = nlohmann::json::parse(source.kit_manifest);
    m["signatures"].erase(1);  // the unpinned signer and one pinned authority are left
    source.kit_manifest = m.dump();
  }
  auto kit = run(words("install", {"--no-run"}));
  // The kit is checked later than the node release, so this failure leaves node files behind,
  // whereas a refused node manifest leaves no install folder at all.
  EXPECT_EQ(kit.exit_code, 1);
  EXPECT_NE(kit.err.find("verify cli-kit release manifest 2-of-3 against pinned keys"),
            std::string::npos)
      << kit.err;
  EXPECT_TRUE(fs::exists(install_dir / "zub_node.toml"));
  EXPECT_FALSE(fs::exists(install_dir / "zub-node.env"));
}

}  // namespace
}  // namespace zub::node_install
