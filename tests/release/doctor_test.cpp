/*
 * Runs the doctor checks against a fake HTTPS release server and reads the result both as text and
 * as JSON. A settings object supplies everything the report depends on: the base address, the TLS
 * roots, the history fetch, the executable's digest, the authority keys and the environment
 * lookup. Tests change the server or one of these settings, build the report, and look at a single
 * check and the overall verdict. A failed check is part of the report and not an error of the
 * command, so the results are unwrapped directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "release/archive.hpp"
#include "release/doctor.hpp"
#include "json/record.hpp"
#include "release/history.hpp"
#include "release/release_server.hpp"
#include "support/env.hpp"
#include "support/ports.hpp"

namespace zub::release {
namespace {

// 64 characters, the length of a SHA-256 in hex. They are all letters, so upper-casing changes
// every one of them.
const std::string kExeSha = std::string(40, 'c') + std::string(24, 'd');

// The server is the shared state. Settings hold its address and certificate but not its answers,
// so a test may change what is published after building them.
class DoctorTest : public ::testing::Test {
 protected:
  fx::FakeReleaseServer release;
  std::set<std::string> env_set;

  void SetUp() override {
    // The starting state is healthy: 0.3.0 is on offer, and the running executable is in the
    // history as an active 0.2.0.
    release.publish("artifact", "0.3.0", 7, {{kExeSha, "0.2.0", "active", 6}});
  }

  // The base is a parameter so that a test can point the checks at a dead port while everything
  // else stays as in the healthy case.
  DoctorSettings settings(std::string base) {
    DoctorSettings s;
    s.public_base = base;
    const std::string pem = release.cert().pem();
    s.client_builder = secure_http::policy_client_builder().root_certificates_pem(pem);
    // pem and base are captured by value because the callback runs after this function has
    // returned.
    s.history = [pem, base] {
      return release_history_fetch_with(
          secure_http::policy_client_builder().root_certificates_pem(pem), base);
    };
    s.executable = [] {
      ExeDigest d;
      d.sha256 = kExeSha;
      d.marker = "version=2\nsha256=" + kExeSha + "\n";
      return Result<ExeDigest>(d);
    };
    s.ed25519_hex = fx::update_authority().ed_hex();
    s.mldsa_hex = fx::update_authority().ml_hex();
    // Captures the fixture and reads env_set when asked, so names added after the settings are
    // built still count. The settings must not outlive the fixture.
    s.env_present = [this](std::string_view n) { return env_set.contains(std::string(n)); };
    return s;
  }
  DoctorSettings settings() { return settings(release.base()); }
  nlohmann::json report(const DoctorSettings& s) { return doctor_report(s).value(); }
};

TEST_F(DoctorTest, HealthyInstallation) {
  env_set = {"ZUB_PROFILE_PASSWORD"};
  const std::string text = doctor_command(settings(), false).value();
  EXPECT_EQ(text, "ZUB CLI doctor\nversion: 0.2.0\nsha256: " + kExeSha +
                      "\nrelease history: OK\nupdate manifest: OK\nrelease authority: OK\nseed "
                      "nodes: OK\nnetwork policy: HTTPS-only except loopback, no ambient "
                      "proxy\noverall: OK\n");
  const std::string json_text = doctor_command(settings(), true).value();
  // ordered_json keeps the members as they stand in the text. Plain nlohmann::json sorts its keys
  // and would make the order check below pass for any order.
  const auto r = nlohmann::ordered_json::parse(json_text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"binary", "environment", "kind", "network_policy", "ok",
                                            "release_authority", "release_history", "schema",
                                            "seed_nodes", "update_manifest", "version"}));
  EXPECT_EQ(r["ok"], true);
  // The report says only whether a variable is set, under its name plus "_present".
  EXPECT_EQ(r["environment"]["ZUB_PROFILE_PASSWORD_present"], true);
  EXPECT_EQ(r["environment"]["HTTPS_PROXY_present"], false);
  EXPECT_EQ(r["release_history"]["current_sha_status"], "active");
  EXPECT_EQ(r["release_history"]["current_sha_version"], "0.2.0");
  EXPECT_EQ(r["release_history"]["latest_version"], "0.3.0");
  // The published 0.3.0 and the running 0.2.0 make two records.
  EXPECT_EQ(r["release_history"]["records"], 2);
  EXPECT_EQ(r["update_manifest"]["version"], "0.3.0");
  EXPECT_EQ(r["update_manifest"]["source"], release.base() + "/dl/latest/version.json");
  EXPECT_EQ(r["seed_nodes"][0]["status"], 200);
  EXPECT_EQ(r["seed_nodes"][0]["health_url"], release.base() + "/health");
  EXPECT_EQ(r["release_authority"]["source"], "pinned_in_binary");
  EXPECT_EQ(json_text.find(fx::update_authority().ed_hex()), std::string::npos);
}

TEST_F(DoctorTest, FailedChecksAreReportedNotRaised) {
  std::string upper = kExeSha;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Upper-case digest still matches; revoked does not pass.
  release.set_records({{upper, "0.2.0", " Latest ", 6}});
  EXPECT_EQ(report(settings())["release_history"]["ok"], true);
  release.set_records({{kExeSha, "0.2.0", "revoked", 6}});
  auto r = report(settings());
  EXPECT_EQ(r["release_history"]["ok"], false);
  EXPECT_EQ(r["release_history"]["current_sha_status"], "revoked");
  EXPECT_EQ(r["ok"], false);

  // Three faults at once: each has to show up in its own section without hiding the others. The
  // version text is valid JSON but lacks the other fields, so it fails as a parse error. An empty
  // history gives a null latest version.
  release.set_records({});
  release.health_status = 503;
  release.version_json = R"({"version":"0.3.0","url":"/x"})";
  r = report(settings());
  EXPECT_EQ(r["release_history"]["records"], 0);
  EXPECT_EQ(r["release_history"]["latest_version"], nullptr);
  EXPECT_EQ(r["seed_nodes"][0]["status"], 503);
  EXPECT_EQ(r["seed_nodes"][0]["ok"], false);
  EXPECT_EQ(r["update_manifest"]["error"], "parse update manifest");

  // Nothing answers at all.
  const zub::test::ClosedPort closed;
  r = report(settings(closed.url("https")));
  EXPECT_EQ(r["update_manifest"]["error"], "connect to update manifest");
  // Without a response there is no HTTP status to report, so the key is left out. The time spent
  // and the error are still given.
  EXPECT_TRUE(r["seed_nodes"][0].contains("latency_ms"));
  EXPECT_TRUE(r["seed_nodes"][0].contains("error"));
  EXPECT_FALSE(r["seed_nodes"][0].contains("status"));

  // No hash of the executable: no sha256 line, and the history check fails.
  DoctorSettings no_exe = settings();
  no_exe.executable = [] { return Result<ExeDigest>(fail("current executable path")); };
  // The history does hold the executable's digest here, so the check fails only because there is
  // no digest to look up.
  release.set_records({{kExeSha, "0.2.0", "latest", 6}});
  r = report(no_exe);
  EXPECT_EQ(r["binary"], (nlohmann::json{{"error", "current executable path"}, {"ok", false}}));
  EXPECT_EQ(r["release_history"]["current_sha_published"], false);
}

// The text form says why each failed check failed (the exit code stays 0: the report is the
// result), with the same reason the JSON form carries.
TEST_F(DoctorTest, TextFormGivesTheReasonOfEveryFailedCheck) {
  const zub::test::ClosedPort closed;
  const std::string dead = closed.url("https");
  DoctorSettings no_exe = settings();
  no_exe.executable = [] { return Result<ExeDigest>(fail("current executable path")); };
  DoctorSettings no_key = settings();
  // Only the second key is cleared, so the message has to name ML-DSA.
  no_key.mldsa_hex.clear();
  // The cases run in order against one server. The 503 and the unreadable version text set by the
  // second stay in place for those after it, so the later cases list only the lines they are
  // about.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    DoctorSettings settings;
    std::vector<std::string> lines;
  } cases[] = {
      {"nothing answers",
       [] {},
       settings(dead),
       {"sha256: " + kExeSha, "release history: FAIL (connect to ZUB release history)",
        "update manifest: FAIL (connect to update manifest)", "release authority: OK",
        "seed nodes: FAIL (error sending request for url (" + dead + "/health))"}},
      {"revoked, health 503, manifest not JSON",
       [this] {
         // The record is found but its status is refused, which gives a different reason from a
         // digest that is not in the history at all.
         release.set_records({{kExeSha, "0.2.0", "revoked", 6}});
         release.health_status = 503;
         release.version_json = "not json";
       },
       settings(),
       {"release history: FAIL (the running executable is revoked in the release history)",
        "update manifest: FAIL (parse update manifest)",
        "seed nodes: FAIL (" + release.base() + "/health: HTTP 503 Service Unavailable)"}},
      {"not published",
       [this] {
         release.set_records({{std::string(64, 'e'), "0.2.0", "latest", 6}});
       },
       settings(),
       {"release history: FAIL (the running executable is not in the release history)"}},
      {"no executable hash",
       [this] {
         release.set_records({{kExeSha, "0.2.0", "latest", 6}});
       },
       no_exe,
       {"sha256: FAIL (current executable path)",
        "release history: FAIL (the running executable is not in the release history)"}},
      {"no embedded key",
       [] {},
       no_key,
       {"release authority: FAIL (ZUB release ML-DSA public key is not embedded; self-update is "
        "blocked)"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const std::string text = doctor_command(c.settings, false).value();
    // The newline on both sides makes this a match of a whole line, so a reason that is cut short
    // or has extra text fails.
    for (const std::string& line : c.lines)
      EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\n" << text;
    EXPECT_TRUE(text.ends_with("overall: CHECK_FAILED\n")) << text;
  }
}

// "update manifest: OK" means `update` would go on to the download: whatever it refuses in the
// published release before that, doctor refuses too, and it downloads nothing.
TEST_F(DoctorTest, UpdateManifestIsJudgedAsTheUpdateJudgesItBeforeTheDownload) {
  const std::string bytes = "artifact";
  const std::vector<fx::PublishedRecord> running = {{kExeSha, "0.2.0", "active", 6}};
  // Returns an action that publishes again with the manifest altered by shape, or with the
  // artifact under another name. It copies its captures because shape and name are gone by the
  // time the action runs.
  auto shaped = [&](std::function<void(ReleaseManifestV1&)> shape, std::string name = "zub_cli.exe") {
    return [=, this] { release.publish(bytes, "0.3.0", 7, running, shape, name); };
  };
  const struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error_start;
  } cases[] = {
      {"sidecar disagrees", [&] { release.sidecar = std::string(64, 'e'); },
       "manifest sha256 does not match .sha256 sidecar: "},
      {"manifest by another authority",
       [&] {
         auto m = fx::unsigned_manifest({fx::artifact_for("zub_cli.exe", as_bytes(bytes))}, 1);
         // The version is set to the one on offer, so the foreign signer is the cause that gets
         // reported.
         m.version = "0.3.0";
         release.native_manifest = json::write_pretty(fx::signed_by(m, {3}));
       },
       "verify ZUB native hybrid release manifest: "},
      {"another group", shaped([](ReleaseManifestV1& m) { m.artifact_group = "node-binary"; }),
       "verify what the native release manifest is: release manifest artifact_group is \"node-binary\""},
      {"the node's role",
       shaped([](ReleaseManifestV1& m) { m.artifacts[0].role = "node_binary"; }, "zub_blockchain_node"),
       "verify what the native release manifest is: release artifact zub_blockchain_node has role "},
      {"another file in the CLI's role", shaped({}, "zub_blockchain_node"),
       "verify what the native release manifest is: release artifact zub_blockchain_node is not the "
       "CLI executable"},
      {"an older signed version", shaped([](ReleaseManifestV1& m) { m.version = "0.1.9"; }),
       "verify what the native release manifest is: signed release version v0.1.9 is not the version "
       "offered"},
      {"another signed digest",
       shaped([](ReleaseManifestV1& m) { m.artifacts[0].sha256 = std::string(64, 'e'); }),
       "verify update artifact against native release manifest: artifact SHA256 mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case spoils a good release published just before it, so the faults do not add up.
    release.publish(bytes, "0.3.0", 7, running);
    c.arrange();
    const auto r = report(settings());
    EXPECT_EQ(r["update_manifest"]["ok"], false);
    // The empty default turns a missing error into a failed comparison instead of an exception.
    const std::string error = r["update_manifest"].value("error", "");
    EXPECT_TRUE(error.starts_with(c.error_start)) << error;
    EXPECT_NE(doctor_command(settings(), false).value().find("\nupdate manifest: FAIL ("), std::string::npos);
  }
  // The same steps with nothing spoiled must pass, which shows that the refusals above came from
  // the changes.
  release.publish(bytes, "0.3.0", 7, running);
  EXPECT_EQ(report(settings())["update_manifest"]["ok"], true);
  // Counted over the whole test, so the passing report is included: even a good manifest leads to
  // no download.
  EXPECT_EQ(release.downloads(), 0u);
}

// With the history out of reach, the release check's fall-backs decide, as they do for the
// commands: the local archive, then a local signed manifest.
TEST_F(DoctorTest, UnreachableHistoryIsJudgedByTheFallBacks) {
  // The archive is kept in the data directory, so the sandbox gives this test an empty one to
  // start from.
  zub::test::SandboxDataDir sandbox;
  const zub::test::ClosedPort closed;
  const std::string dead = closed.url("https");
  // Puts one record for the running executable into the local archive. Read as Unix seconds, an
  // expiry of 4,000,000,000 falls in 2096 and 1,000,000,000 in 2001, so one is still good and the
  // other long past.
  auto archived = [](std::string status, std::uint64_t expires) {
    CliReleaseHistoryRecord r;
    r.sha256 = kExeSha;
    r.status = std::move(status);
    r.version = "0.2.0";
    r.release_epoch = 6;
    r.expires_at = expires;
    release_history_record_verified(r);
  };
  DoctorSettings with_manifest = settings(dead);
  // Stands for a local manifest that has already been accepted. The stub just returns a path; no
  // file is made there.
  with_manifest.local_manifest = [] { return Result<std::filesystem::path>("/opt/zub/zub_cli.manifest.json"); };
  // The order matters, since what a case archives stays for the next. The first two run while the
  // archive is empty, so the local manifest can decide. The last two offer that manifest as well
  // and still fail: a revoked or expired archive entry settles the matter and is not passed over
  // for the next fall-back.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    DoctorSettings settings;
    std::string line;
  } cases[] = {
      {"nothing to fall back on", [] {}, settings(dead),
       "release history: FAIL (connect to ZUB release history)"},
      {"a local signed manifest", [] {}, with_manifest,
       "release history: OK (accepted by the local signed release manifest; release history "
       "unavailable: connect to ZUB release history)"},
      {"the archive", [&] { archived("active", 4'000'000'000); }, settings(dead),
       "release history: OK (accepted by the local verified archive; release history unavailable: "
       "connect to ZUB release history)"},
      {"the archive, revoked", [&] { archived("revoked", 4'000'000'000); }, with_manifest,
       "release history: FAIL (CLI release is blocked in local verified archive: " + kExeSha + ")"},
      {"the archive, expired", [&] { archived("active", 1'000'000'000); }, with_manifest,
       "release history: FAIL (SECURITY: cached release metadata expired for zub_cli.exe)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    ::testing::internal::CaptureStderr();
    // Standard error is captured around the call and dropped; only the returned report is judged.
    const std::string text = doctor_command(c.settings, false).value();
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("\n" + c.line + "\n"), std::string::npos) << text;
  }
  // Judging the release must leave no state behind, even after the accepted cases.
  EXPECT_FALSE(std::filesystem::exists(sandbox.data_dir() / "release" / "cli_state.json"));
}

TEST_F(DoctorTest, InsecureTlsFailsTheVerdictAndProxyDoesNot) {
  DoctorSettings s = settings();
  s.policy.proxy = "http://127.0.0.1:3128/";
  auto r = report(s);
  EXPECT_EQ(r["network_policy"]["proxy_configured"], true);
  EXPECT_EQ(r["ok"], true);  // loopback requests never take the proxy
  // Clears the proxy first, so the insecure flag is the only thing that can fail the verdict.
  s.policy = {};
  s.policy.insecure_tls = true;
  const std::string text = doctor_command(s, false).value();
  // The warning has to stand directly above the verdict it causes.
  EXPECT_NE(text.find("warning: --insecure TLS is enabled\noverall: CHECK_FAILED\n"), std::string::npos)
      << text;
  // A missing authority fails the verdict and names the cause without the key.
  s = settings();
  s.mldsa_hex.clear();
  r = report(s);
  EXPECT_EQ(r["release_authority"]["error"],
            "ZUB release ML-DSA public key is not embedded; self-update is blocked");
  EXPECT_EQ(r["ok"], false);
}

}  // namespace
}  // namespace zub::release

namespace zub::release {
namespace {

// The versions and statuses a release server names go into the --json report as it escapes for a
// terminal: no raw control, DEL, C1 or bidi character, yet the same values when read back.
TEST_F(DoctorTest, JsonReportCarriesTheServersTextsEscaped) {
  // The literal is split after \x9b because a hex escape takes in as many hex digits as follow,
  // and the 2 would become part of it. U+009B followed by "2J" is the terminal sequence that
  // clears the screen.
  const std::string hostile = "0.3.0\xc2\x9b" "2J\x7f\xe2\x80\xae\xe2\x80\xa8";
  // The running release's version carries two further characters of this kind, so the history
  // fields are covered as well as the update manifest.
  release.publish("artifact", hostile, 7, {{kExeSha, "0.2.0\xc2\x9d\xe2\x81\xa6", "active", 6}});
  const std::string json_text = doctor_command(settings(), true).value();
  // The search is for the raw UTF-8 bytes. PrintToString keeps a failure message from sending them
  // to the terminal as they are.
  for (const std::string_view raw : {"\xc2\x9b", "\xc2\x9d", "\x7f", "\xe2\x80\xae", "\xe2\x80\xa8", "\xe2\x81\xa6"})
    EXPECT_EQ(json_text.find(raw), std::string::npos) << ::testing::PrintToString(raw) << json_text;
  const auto r = nlohmann::json::parse(json_text);
  // Parsing gives back the same string, so the characters were escaped and not dropped or
  // replaced.
  EXPECT_EQ(r["update_manifest"]["version"], hostile) << json_text;
  EXPECT_EQ(r["release_history"]["latest_version"], hostile) << json_text;
}

}  // namespace
}  // namespace zub::release
