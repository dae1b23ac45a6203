/*
 * Runs the verify command on files in temporary folders and compares the whole report or error
 * text. The command looks beside the file for two companions, a .sha256 sidecar and a
 * .manifest.json, and at least one has to exist. The manifest can be judged only when both
 * authority public keys are passed in, which is how the tests imitate a build with or without
 * embedded keys.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "release/artifact_verify.hpp"
#include "release/release_server.hpp"
#include "support/env.hpp"

namespace zub::release {
namespace {

// Both digests are those of empty input, which is why the test that expects them writes an empty
// file.
constexpr std::string_view kEmptySha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr std::string_view kEmptyBlake3 =
    "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262";

class ArtifactVerifyTest : public ::testing::Test {
 protected:
  zub::test::TempDir dir;
  const std::string bytes = "release artifact bytes";
  // Computed from bytes, so it has to stay declared after it: members are initialised in
  // declaration order.
  const std::string digest = sha256_hex(as_bytes(bytes));
  const std::string ed = fx::update_authority().ed_hex();
  const std::string ml = fx::update_authority().ml_hex();

  // Describes the fixture's bytes under the given name. Signer 0 matches the ed and ml keys above;
  // another number gives a manifest those keys must reject.
  std::string manifest_for(const std::string& name, std::size_t signer = 0) {
    auto m = fx::unsigned_manifest({fx::artifact_for(name, as_bytes(bytes))}, 1);
    return json::write_pretty(fx::signed_by(m, {signer}));
  }
  // Folds report and error into one string, so a test tells them apart by their wording. Leaving e
  // and m empty stands for a build without keys.
  std::string run(const std::string& path, bool json = false, std::string_view e = {},
                  std::string_view m = {}) {
    auto r = verify_artifact_command(path, json, e, m);
    return r ? *r : r.error().render();
  }
};

// Digests alone vouch for nothing: without a sidecar or a manifest there is nothing to verify.
TEST_F(ArtifactVerifyTest, NothingToVerifyWithoutCompanions) {
  const auto path = dir.write("empty.bin", "").string();
  const std::string nothing =
      "nothing to verify: neither '" + path + ".sha256' nor '" + path + ".manifest.json' exists";
  EXPECT_EQ(run(path), nothing);
  // Asking for JSON does not change the form of an error; it stays the same plain sentence.
  EXPECT_EQ(run(path, true), nothing);
  EXPECT_EQ(verify_artifact_command(std::nullopt, false).error().render(), "usage: zub_cli verify <path>");
  EXPECT_TRUE(run((dir / "none").string()).starts_with("cannot read '" + (dir / "none").string() + "': "));

  // With a sidecar there is something to compare: the report, in both forms.
  dir.write("empty.bin.sha256", std::string(kEmptySha256));
  EXPECT_EQ(run(path), "ZUB artifact verify: OK\n  path: " + path + "\n  sha256: " +
                           std::string(kEmptySha256) + "\n  blake3: " + std::string(kEmptyBlake3) +
                           "\n  sha256 sidecar: OK\n  native manifest: not found\n");
  // An absent manifest is null, not false, so a reader can tell "not found" from "failed". The
  // path goes through dump() because separators such as a backslash must be escaped in the
  // expected text.
  const std::string json = run(path, true);
  EXPECT_EQ(json, "{\n  \"blake3\": \"" + std::string(kEmptyBlake3) +
                      "\",\n  \"native_manifest_ok\": null,\n  \"ok\": true,\n  \"path\": " +
                      nlohmann::json(path).dump() + ",\n  \"sha256\": \"" +
                      std::string(kEmptySha256) + "\",\n  \"sha256_sidecar_ok\": true\n}\n");
}

TEST_F(ArtifactVerifyTest, CompanionOutcomes) {
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string name;
    std::string sidecar;                  // "-": none, "/": a folder of that name
    std::string manifest;                 // "": none
    bool keys;
    std::string expected;                 // whole error or report; or its start when ends in ": "
  };
  // The digest is compared without regard to case, and a file name after it is ignored. An empty
  // sidecar still exists, so it is a mismatch and not a missing companion. The manifest is
  // searched by the name of the verified file, hence the failure with other.exe. When both
  // companions are bad, the manifest's error is the one returned.
  const std::vector<Case> cases = {
      {"upper-case sidecar with a file name", upper + "  zub_cli.exe\n", "", false,
       "  sha256 sidecar: OK\n  native manifest: not found\n"},
      {"sidecar and manifest", digest, manifest_for("zub_cli.exe"), true,
       "  sha256 sidecar: OK\n  native manifest: OK\n"},
      {"empty sidecar", "", "", false, "sha256 sidecar mismatch for '{path}'"},
      {"sidecar is a folder", "/", "", false, "cannot read '{path}.sha256': "},
      {"manifest without keys in the build", digest, manifest_for("zub_cli.exe"), false,
       "native release manifest is present, but release authority pubkeys are not embedded"},
      {"manifest of another file", "-", manifest_for("other.exe"), true,
       "native release artifact verify failed: release manifest missing artifact: zub_cli.exe"},
      {"manifest by another authority", "-", manifest_for("zub_cli.exe", 3), true,
       "native release manifest verify failed: "},
      {"bad sidecar and bad manifest: the manifest speaks", "00", manifest_for("other.exe"), true,
       "native release artifact verify failed: "},
      {"manifest not JSON", "-", "{", true, "cannot parse '{path}.manifest.json': "},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case keeps one case's companions from being found by the next.
    zub::test::TempDir d;
    const std::string path = d.write("zub_cli.exe", bytes).string();
    // A folder of that name exists but cannot be read as a file, which reaches the read error
    // instead of "not found".
    if (c.sidecar == "/") std::filesystem::create_directory(path + ".sha256");
    else if (c.sidecar != "-") d.write("zub_cli.exe.sha256", c.sidecar);
    if (!c.manifest.empty()) d.write("zub_cli.exe.manifest.json", c.manifest);
    std::string expected = c.expected;
    // Only the first {path} is replaced, and 6 is the length of that placeholder. The folder is
    // not known until the case runs.
    if (auto at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, path);
    const std::string got = c.keys ? run(path, false, ed, ml) : run(path);
    // The shape of the expected text picks the comparison: two leading spaces mean the end of a
    // successful report, a trailing ": " means the start of an error, and anything else must match
    // in full.
    if (expected.starts_with("  "))
      EXPECT_TRUE(got.starts_with("ZUB artifact verify: OK\n") && got.ends_with(expected))
          << c.name << ": " << got;
    else if (expected.ends_with(": "))
      EXPECT_TRUE(got.starts_with(expected)) << c.name << ": " << got;
    else
      EXPECT_EQ(got, expected) << c.name;
  }
}

}  // namespace
}  // namespace zub::release
