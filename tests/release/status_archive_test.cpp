/*
 * Checks how release status words, version texts and SHA-256 tokens are read, when release
 * metadata is refused, and how the local integrity archive stores what was verified. The text
 * functions are tested alone. The other tests share a fixture that gives each test its own data
 * directory and a wall clock stopped at one second, so expiry limits and timestamps can be
 * compared exactly. Records go in through release_history_record_verified and are read back
 * through the archive loader or the lookup by digest.
 */
#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "release/archive.hpp"
#include "release/cli_state.hpp"
#include "release/history.hpp"
#include "release/status.hpp"
#include "support/env.hpp"

namespace zub::release {
namespace {

// In Unix seconds this is 2027-01-15T08:00:00Z, the text expected in verified_at further down, so
// the two must change together.
constexpr std::int64_t kArchiveNow = 1'800'000'000;

class ReleaseChecksTest : public ::testing::Test {
 protected:
  zub::test::SandboxDataDir sandbox;
  void SetUp() override {
    platform::set_wall_clock_for_tests([] { return platform::WallTime{kArchiveNow, 0}; });
  }
  // The clock override is set through a free function and would outlast the fixture object, so it
  // is cleared after each test.
  void TearDown() override { platform::set_wall_clock_for_tests({}); }
};

// Pads n in lower-case hex to 64 digits, the length of a SHA-256: digest_of(100) is 62 zeros
// followed by "64".
std::string digest_of(int n) {
  std::string d = fmt::format("{:064x}", n);
  return d;
}

TEST(ReleaseStatusTexts, Vocabulary) {
  // Blanks and letter case are ignored, but the whole word must match: "latest!" is not "latest".
  // Unknown words and the empty text count as "active", not as an error.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" LATEST ", "latest"}, {"Latest ", "latest"}, {"revoked", "revoked"}, {"ReVoKeD\t", "revoked"},
      {"", "active"},         {"deprecated", "active"}, {"latest!", "active"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(release_status_normalize(in), out) << in;
  EXPECT_FALSE(release_status_usable(" Revoked"));
  EXPECT_TRUE(release_status_usable(""));

  EXPECT_EQ(version_display_text(" v0.2.0 "), "v0.2.0");
  // Nothing is left once the v's are gone, so the placeholder is shown. "Vv1" below loses only its
  // capital: "v1" remains and gets one v in front.
  EXPECT_EQ(version_display_text("vvVV"), "vunknown");
  EXPECT_EQ(version_display_text("   "), "vunknown");
  EXPECT_EQ(version_display_text("Vv1"), "vv1");
  EXPECT_EQ(version_strip_v("vV1.0"), "1.0");

  const std::string d = std::string(64, 'A');
  EXPECT_EQ(parse_sha256_token("  " + d + "  zub_cli.exe\n"), std::string(64, 'a'));
  // The no-break space is two bytes in UTF-8, so a test for ASCII blanks alone would not end the
  // token here.
  EXPECT_EQ(parse_sha256_token(d + "\u00a0name"), std::string(64, 'a'));
  // With 65 hex digits the token is refused, not cut to its first 64.
  EXPECT_FALSE(parse_sha256_token(d + "0"));
  EXPECT_FALSE(parse_sha256_token(""));
  EXPECT_FALSE(parse_sha256_token(std::string(63, 'a') + "g"));
}

TEST_F(ReleaseChecksTest, HistoryRecordMetadata) {
  CliReleaseHistoryRecord r;
  r.artifact = "  ";
  r.sha256 = digest_of(1);
  // Captures r by reference, so each call judges the record as the lines before it have left it.
  auto message = [&] {
    Status s = release_metadata_check(r);
    return s ? std::string("ok") : s.error().render();
  };
  // Epoch and expiry are both unset here, and the epoch is reported first. The blank artifact is
  // shown under the default name.
  EXPECT_EQ(message(), "SECURITY: release_epoch is missing for zub_cli.exe; refusing release check");
  r.release_epoch = 4;
  r.artifact = " zub_cli ";
  EXPECT_EQ(message(), "SECURITY: expires_at is missing for zub_cli; refusing release check");
  r.expires_at = kArchiveNow;  // the second of expiry is already expired
  EXPECT_EQ(message(), "SECURITY: release metadata expired for zub_cli; refusing stale manifest");
  r.expires_at = kArchiveNow + 1;
  EXPECT_EQ(message(), "ok");

  // A lower epoch than the stored one passes with the notice; the stored epoch stays.
  cli_state_save_epoch(6);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(message(), "ok");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "zub_cli notice: a newer CLI release exists on this machine (epoch 6); you are running "
            "epoch 4 for 'zub_cli'. This version still works \u2014 consider updating.\n");
  EXPECT_EQ(cli_state_load().last_release_epoch, 6u);
  // An equal epoch is not older: 6 against the stored 6 prints nothing.
  r.release_epoch = 6;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(message(), "ok");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ReleaseChecksTest, ArchiveEntryMetadata) {
  CliIntegrityArchiveEntry e;
  e.artifact = "zub_cli.exe";
  auto message = [&] {
    Status s = cached_release_metadata_check(e);
    return s ? std::string("ok") : s.error().render();
  };
  EXPECT_EQ(message(), "SECURITY: cached release metadata is missing expires_at for zub_cli.exe");
  e.expires_at = kArchiveNow - 5;
  EXPECT_EQ(message(), "SECURITY: cached release metadata expired for zub_cli.exe");
  e.expires_at = kArchiveNow + 5;
  EXPECT_EQ(message(), "ok");  // no epoch is no refusal for an archive entry
}

TEST_F(ReleaseChecksTest, RecordingKeepsNewestFirstAndAtMostAHundred) {
  CliReleaseHistoryRecord r;
  r.version = "0.2.0";
  r.status = " Latest ";
  r.release_epoch = 3;
  r.expires_at = kArchiveNow + 100;
  // Records digests 0 to 100, one more than the archive keeps. Each goes to the front, so 100 ends
  // up first and 1 last.
  for (int i = 0; i < 101; ++i) {
    r.sha256 = digest_of(i);
    release_history_record_verified(r);
  }
  CliIntegrityArchive archive = cli_integrity_archive_load();
  ASSERT_EQ(archive.verified_releases.size(), 100u);
  EXPECT_EQ(archive.verified_releases.front().sha256, digest_of(100));
  EXPECT_EQ(archive.verified_releases.back().sha256, digest_of(1));  // 0 dropped
  EXPECT_EQ(archive.verified_releases.front().status, "latest");
  EXPECT_EQ(archive.verified_releases.front().artifact, "zub_cli.exe");
  EXPECT_EQ(archive.verified_releases.front().verified_at, "2027-01-15T08:00:00Z");
  EXPECT_EQ(archive.verified_releases.front().source, release_history_url());

  // An upper-case digest is stored in lower case and replaces the existing entry.
  std::string upper = digest_of(50);
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // The blanks must be trimmed before storing, or the front entry could not equal digest_of(50).
  r.sha256 = " " + upper + " ";
  r.version = "0.2.1";
  release_history_record_verified(r);
  archive = cli_integrity_archive_load();
  EXPECT_EQ(archive.verified_releases.size(), 100u);
  EXPECT_EQ(archive.verified_releases.front().sha256, digest_of(50));
  EXPECT_EQ(archive.verified_releases.front().version, "0.2.1");
  auto found = integrity_archive_lookup(upper);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->version, "0.2.1");

  // Not a digest: nothing is recorded.
  r.sha256 = "abc";
  release_history_record_verified(r);
  // Looking at the front is enough, since a newly recorded entry would stand there.
  EXPECT_EQ(cli_integrity_archive_load().verified_releases.front().sha256, digest_of(50));
}

TEST_F(ReleaseChecksTest, BrokenArchiveIsEmptyAndGetsReplaced) {
  sandbox.root().write("data/cli_integrity.json", "{not json");
  EXPECT_FALSE(integrity_archive_lookup(digest_of(1)));
  sandbox.root().write("data/cli_integrity.json", std::string(kArchiveCap + 1, ' '));
  EXPECT_FALSE(integrity_archive_lookup(digest_of(1)));
  // Array form and defaults: schema 1, entry without epoch.
  sandbox.root().write("data/cli_integrity.json",
                       R"([1, [{"sha256":")" + digest_of(1) +
                           R"(","version":"v","created_at":"","status":"active","artifact":"a",)"
                           R"("verified_at":"t","source":"s"}]])");
  auto entry = integrity_archive_lookup(digest_of(1));
  ASSERT_TRUE(entry);
  // An entry that leaves out release_epoch is still read, with 0 in its place.
  EXPECT_EQ(entry->release_epoch, 0u);

  CliReleaseHistoryRecord r;
  r.sha256 = digest_of(2);
  release_history_record_verified(r);
  // The entry read from the array form is kept beside the new one. The new record has neither
  // epoch nor expiry, so recording does not demand them.
  EXPECT_EQ(cli_integrity_archive_load().verified_releases.size(), 2u);
}

}  // namespace
}  // namespace zub::release
