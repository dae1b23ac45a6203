/*
 * Drives the loop that asks for a key and opens a bundle, and the guarded deletion that follows
 * for one-time bundles. sealed_on_disk writes a bundle and reads it back, ScriptedConsole answers
 * the prompts and records what is printed, and the tests then look at the outcome, the printed
 * lines and which files remain. Wrong keys count towards the limit of a one-time bundle; empty
 * answers and unreadable key files do not. Deletion compares the file with the bundle in memory
 * first and refuses when they differ.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "secure_files/one_time.hpp"
#include "secure_files/post_quantum.hpp"
#include "secure_files/seal.hpp"
#include "platform/files.hpp"
#include "secure_fs/owner_files.hpp"
#include "support/env.hpp"
#include "fixture.hpp"

namespace zub::secure_files {
namespace {

using testing::error_of;

// Answers typed in order; "<esc>" stands for a cancelled prompt.
struct ScriptedConsole {
  std::deque<std::string> answers;
  std::vector<std::string> lines;
  // Counts every prompt, also those answered with a cancel.
  int asked = 0;
  // Both callbacks capture this, so the scripted object must outlive the console it hands out.
  OpenConsole console() {
    return OpenConsole{true,
                       [this](bool) -> Result<std::string> {
                         ++asked;
                         // Running out of answers also cancels, so a loop that asks more often
                         // than scripted ends instead of hanging. The "<esc>" entry is not
                         // removed, so any further prompt is cancelled too.
                         if (answers.empty() || answers.front() == "<esc>") return fail("cancelled");
                         std::string a = answers.front();
                         answers.pop_front();
                         return a;
                       },
                       [this](std::string_view line) { lines.emplace_back(line); }};
  }
};

struct OnDisk {
  zub::test::TempDir dir;
  std::filesystem::path bundle_path;
  SecureFileBundle bundle;
  std::string key;
};

// Returns the bundle as read back from the file, so later comparisons start from what is really on
// disk. The key is copied into a string of its own because the sealed result ends with this
// function.
std::unique_ptr<OnDisk> sealed_on_disk(bool one_time) {
  auto holder = std::make_unique<OnDisk>();
  OnDisk& d = *holder;
  auto s = secure_file_seal_symmetric(as_bytes("payload"), "p.txt", std::nullopt, one_time);
  EXPECT_TRUE(s);
  d.bundle_path = d.dir / "p.zubf";
  EXPECT_TRUE(secure_file_bundle_write(s->bundle, d.bundle_path));
  d.bundle = *secure_file_bundle_read(d.bundle_path);
  d.key = std::string(s->key_text.text());
  return holder;
}

TEST(SecureFileOpenLoop, OneTimeBundleIsDeletedOnTheThirdWrongKey) {
  auto holder = sealed_on_disk(true);
  OnDisk& d = *holder;
  // Four answers but three wrong keys: "AAAA" leaves 2 attempts, the empty one changes nothing,
  // "also-wrong" leaves 1 and "still-wrong" uses up the last.
  ScriptedConsole c{{"AAAA", "", "also-wrong", "still-wrong"}};
  auto r = secure_file_one_time_open(d.bundle_path.string(), d.bundle, nullptr, (d.dir / "out").string(), "", c.console());
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(r->outcome, OpenOutcome::deleted_after_wrong_keys);
  EXPECT_EQ(r->deleted_path, d.bundle_path.string());
  EXPECT_FALSE(std::filesystem::exists(d.bundle_path));
  EXPECT_FALSE(std::filesystem::exists(d.dir / "out"));
  // The empty answer was asked again without counting; the third wrong key prints nothing.
  EXPECT_EQ(c.lines, (std::vector<std::string>{"wrong key. Try again.", "attempts left: 2", "wrong key. Try again.",
                                               "attempts left: 1"}));
}

TEST(SecureFileOpenLoop, OpeningConsumesOnlyOneTimeBundles) {
  for (bool one_time : {false, true}) {
    auto holder = sealed_on_disk(one_time);
    OnDisk& d = *holder;
    // The text up to and including "#" is ignored, so a whole share link can be given where a key
    // is asked for. One wrong answer first shows that a later success still counts.
    ScriptedConsole c{{"wrong", "x#" + d.key}};
    auto r = secure_file_one_time_open(d.bundle_path.string(), d.bundle, nullptr, (d.dir / "out").string(), "", c.console());
    ASSERT_TRUE(r) << error_of(r);
    EXPECT_EQ(testing::read_text(d.dir / "out"), "payload");
    EXPECT_EQ(std::filesystem::exists(d.bundle_path), !one_time);
    EXPECT_EQ(r->outcome, one_time ? OpenOutcome::opened_and_deleted : OpenOutcome::opened);
  }
}

// The limit being there makes a bundle one-time; a limit of 0 could never be honoured, so such a
// bundle is malformed: refused when read and when opened, and its file is left as it is.
TEST(SecureFileOpenLoop, OneTimeLimitOfZeroIsRefusedAndTheFileKept) {
  auto holder = sealed_on_disk(true);
  OnDisk& d = *holder;
  SecureFileBundle zero = d.bundle;
  zero.self_destruct_after_failed_attempts = 0;
  const std::string text = json::write_compact(zero);
  // Makes sure the zero really is in the text; if it were left out when writing, the refusals
  // below would prove nothing.
  ASSERT_NE(text.find("\"self_destruct_after_failed_attempts\":0,"), std::string::npos);
  ASSERT_TRUE(platform::remove_file(d.bundle_path.string()));
  ASSERT_TRUE(secure_fs::write_new_owner_only(d.bundle_path, as_bytes(text)));
  EXPECT_EQ(error_of(secure_file_bundle_read(d.bundle_path)), "one-time limit must be at least 1");

  // The right key is ready, so the refusal cannot be blamed on the key, and the prompt count of 0
  // shows that it comes before any question.
  ScriptedConsole c{{d.key}};
  auto r = secure_file_one_time_open(d.bundle_path.string(), zero, nullptr, (d.dir / "out").string(), "", c.console());
  EXPECT_EQ(error_of(r), "one-time limit must be at least 1");
  EXPECT_EQ(c.asked, 0);
  EXPECT_FALSE(std::filesystem::exists(d.dir / "out"));
  EXPECT_EQ(testing::read_text(d.bundle_path), text);
}

TEST(SecureFileOpenLoop, OrdinaryBundlesHaveNoLimitAndCancelEndsTheLoop) {
  auto holder = sealed_on_disk(false);
  OnDisk& d = *holder;
  // Four wrong keys are one more than a one-time bundle survives.
  ScriptedConsole c{{"w1", "w2", "w3", "w4", "<esc>"}};
  auto r = secure_file_one_time_open(d.bundle_path.string(), d.bundle, nullptr, (d.dir / "out").string(), "", c.console());
  EXPECT_EQ(error_of(r), "cancelled");
  // One line for each wrong key: without a limit there is no "attempts left" line.
  EXPECT_EQ(c.lines.size(), 4u);
  EXPECT_TRUE(std::filesystem::exists(d.bundle_path));

  // An output that cannot be written ends the loop at once: it is not a wrong key.
  const auto taken = d.dir.write("taken", "x");
  ScriptedConsole c2{{d.key}};
  auto r2 = secure_file_one_time_open(d.bundle_path.string(), d.bundle, nullptr, taken.string(), "", c2.console());
  EXPECT_TRUE(error_of(r2).starts_with("failed to write decrypted file: ")) << error_of(r2);
  EXPECT_EQ(c2.asked, 1);
}

TEST(SecureFileOpenLoop, PostQuantumKeyFileErrorsCountOnlyWhenTheKeyIsWrong) {
  zub::test::TempDir dir;
  auto s = secure_file_seal_pq(as_bytes("pq payload"), "q.txt", std::nullopt, true);
  ASSERT_TRUE(s);
  // Same payload and name, but sealed separately, so its key file is readable and still wrong for
  // the first bundle.
  auto other = secure_file_seal_pq(as_bytes("pq payload"), "q.txt", std::nullopt, false);
  ASSERT_TRUE(other);
  ASSERT_TRUE(secure_file_write_pq(*s, dir / "q.zubf", dir / "q.zubpqkey"));
  ASSERT_TRUE(secure_file_write_pq(*other, dir / "o.zubf", dir / "o.zubpqkey"));
  SecureFileBundle b = *secure_file_bundle_read(dir / "q.zubf");

  // A missing key file (given, then typed) is shown and asked again; another bundle's key counts.
  ScriptedConsole c{{(dir / "missing.zubpqkey").string(), (dir / "o.zubpqkey").string(), (dir / "q.zubpqkey").string()}};
  auto r = secure_file_one_time_open((dir / "q.zubf").string(), b, nullptr, (dir / "q.txt").string(),
                                     (dir / "nowhere.zubpqkey").string(), c.console());
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(r->outcome, OpenOutcome::opened_and_deleted);
  EXPECT_EQ(testing::read_text(dir / "q.txt"), "pq payload");
  EXPECT_TRUE(std::filesystem::exists(dir / "q.zubpqkey")) << "the key file is never deleted";
  // Must be fatal, since the lines are indexed next.
  ASSERT_EQ(c.lines.size(), 4u);
  EXPECT_TRUE(c.lines[0].starts_with("failed to read post-quantum key file: ")) << c.lines[0];
  EXPECT_TRUE(c.lines[1].starts_with("failed to read post-quantum key file: ")) << c.lines[1];
  EXPECT_EQ(c.lines[2], "wrong key. Try again.");
  EXPECT_EQ(c.lines[3], "attempts left: 2");
}

TEST(SecureFileSafeDelete, RefusesAChangedOrNonRegularBundle) {
  auto holder = sealed_on_disk(true);
  OnDisk& d = *holder;
  // The file stays as it was and the bundle in memory is altered, which the comparison must notice
  // just the same.
  SecureFileBundle changed = d.bundle;
  changed.encrypted_at += 1;
  // The blanks and quotes around the path are stripped, as the bare path in the message shows.
  auto r = secure_file_safe_delete_bundle(" '" + d.bundle_path.string() + "' ", changed);
  EXPECT_EQ(error_of(r), "bundle changed after decrypt; refusing to delete: " + d.bundle_path.string());
  EXPECT_TRUE(std::filesystem::exists(d.bundle_path));

  const auto link = d.dir / "link.zubf";
  // The link leads to a matching bundle, so the link itself is the reason for the refusal.
  std::filesystem::create_symlink(d.bundle_path, link);
  auto via_link = secure_file_safe_delete_bundle(link.string(), d.bundle);
  EXPECT_TRUE(error_of(via_link).starts_with("failed to re-check bundle before delete: ")) << error_of(via_link);
  EXPECT_TRUE(std::filesystem::exists(d.bundle_path));

  auto ok = secure_file_safe_delete_bundle("\"" + d.bundle_path.string() + "\"", d.bundle);
  ASSERT_TRUE(ok) << error_of(ok);
  EXPECT_FALSE(std::filesystem::exists(d.bundle_path));
}

// The re-check before deleting compares the bundle, not the file's layout: the same bundle saved
// as bare or pretty JSON still counts, while a bundle differing only deep inside its ciphertext,
// or carrying more ciphertext, does not.
TEST(SecureFileSafeDelete, ComparesTheBundleWhateverTheFileLayout) {
  auto holder = sealed_on_disk(true);
  OnDisk& d = *holder;
  // Puts new content at the bundle path. The removal does not fail when the file is already gone,
  // which is the case after each successful delete below.
  const auto rewrite = [&](ByteView content) {
    std::filesystem::remove(d.bundle_path);
    ASSERT_TRUE(secure_fs::write_new_owner_only(d.bundle_path, content));
  };
  const std::string refused = "bundle changed after decrypt; refusing to delete: " + d.bundle_path.string();

  SecureFileBundle other = d.bundle;
  // Changes one character in the middle and keeps the length, so comparing sizes or just the
  // beginning would miss it.
  other.ciphertext_b64[other.ciphertext_b64.size() / 2] ^= 1;
  rewrite(*secure_file_bundle_encode(other));
  EXPECT_EQ(error_of(secure_file_safe_delete_bundle(d.bundle_path.string(), d.bundle)), refused);

  other = d.bundle;
  // Here the old ciphertext is an intact prefix of the new one, so a comparison that stopped at
  // the shorter length would miss the addition.
  other.ciphertext_b64 += "AAAA";
  rewrite(as_bytes(json::write_compact(other)));
  EXPECT_EQ(error_of(secure_file_safe_delete_bundle(d.bundle_path.string(), d.bundle)), refused);

  // From here on the layouts differ but the bundle is the same: compact JSON with a newline,
  // pretty JSON, then the encoded form. Each must be accepted and deleted.
  rewrite(as_bytes(json::write_compact(d.bundle) + "\n"));
  EXPECT_TRUE(secure_file_safe_delete_bundle(d.bundle_path.string(), d.bundle));
  EXPECT_FALSE(std::filesystem::exists(d.bundle_path));

  rewrite(as_bytes(json::write_pretty(d.bundle)));
  EXPECT_TRUE(secure_file_safe_delete_bundle(d.bundle_path.string(), d.bundle));
  EXPECT_FALSE(std::filesystem::exists(d.bundle_path));

  rewrite(*secure_file_bundle_encode(d.bundle));
  EXPECT_TRUE(secure_file_safe_delete_bundle(d.bundle_path.string(), d.bundle));
  EXPECT_FALSE(std::filesystem::exists(d.bundle_path));
}

}  // namespace
}  // namespace zub::secure_files
