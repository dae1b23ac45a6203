/*
 * Checks the small JSON file that remembers the highest release epoch seen: where it lies, when a
 * save changes it, what a load makes of odd content, and how the reset command clears it. Each
 * test works in its own sandboxed data folder and sets the wall clock where the stored time
 * matters.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "platform/clock.hpp"
#include "release/cli_state.hpp"
#include "secure_fs/capped_read.hpp"
#include "support/env.hpp"

namespace zub::release {
namespace {

// Any failed read gives "<missing>", so a comparison with expected text fails with a readable
// message.
std::string file_text(const std::filesystem::path& p) {
  auto bytes = secure_fs::read_file_capped(p, 1 << 20);
  return bytes ? std::string(as_text(*bytes)) : std::string("<missing>");
}

class CliStateTest : public ::testing::Test {
 protected:
  zub::test::SandboxDataDir sandbox;
  void write_state(std::string_view text) { sandbox.root().write("data/release/cli_state.json", text); }
  // The clock override is global, so it is removed here even after a failed expectation.
  void TearDown() override { platform::set_wall_clock_for_tests({}); }
};

TEST_F(CliStateTest, PathIsInTheReleaseFolderOfTheDataFolder) {
  EXPECT_EQ(cli_state_path(), sandbox.data_dir() / "release" / "cli_state.json");
}

TEST_F(CliStateTest, TheStoredEpochNeverGoesDown) {
  // Epoch 0 is no higher than the default, so not even a file is created.
  cli_state_save_epoch(0);
  EXPECT_FALSE(std::filesystem::exists(cli_state_path()));

  platform::set_wall_clock_for_tests([] { return platform::WallTime{1000, 0}; });
  cli_state_save_epoch(7);
  EXPECT_EQ(file_text(cli_state_path()), "{\n  \"last_release_epoch\": 7,\n  \"last_checked_at\": 1000\n}");
  const std::string at_seven = file_text(cli_state_path());

  // The clock moves on so that a rewrite would show: saving the equal epoch 7 would otherwise
  // leave the same text, with time 1000, either way.
  platform::set_wall_clock_for_tests([] { return platform::WallTime{2000, 0}; });
  for (std::uint64_t lower : {7u, 3u, 1u}) {
    cli_state_save_epoch(lower);
    EXPECT_EQ(file_text(cli_state_path()), at_seven) << lower;
  }
  EXPECT_EQ(cli_state_load().last_release_epoch, 7u);
  cli_state_save_epoch(8);
  EXPECT_EQ(cli_state_load().last_release_epoch, 8u);
  EXPECT_EQ(cli_state_load().last_checked_at, 2000u);
}

TEST_F(CliStateTest, LoadFallsBackToTheDefault) {
  struct Case {
    std::string text;
    std::uint64_t epoch;
    std::string warning;
  };
  // An array is read by position, epoch first, while the string "5" is not taken as a number. The
  // last text is one byte over 1 MiB and fails as a read, before any parsing.
  const Case cases[] = {
      {"[5, 42]", 5, ""},
      {"{}", 0, ""},
      {R"({"last_checked_at": 3, "last_release_epoch": 9})", 9, ""},
      {R"({"last_release_epoch": "5"})", 0, "zub_cli warning: failed to parse CLI state "},
      {std::string(1024 * 1024 + 1, ' '), 0, "zub_cli warning: failed to read CLI state "},
  };
  for (const Case& c : cases) {
    write_state(c.text);
    ::testing::internal::CaptureStderr();
    const CliState state = cli_state_load();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(state.last_release_epoch, c.epoch) << c.text.substr(0, 40);
    if (c.warning.empty())
      EXPECT_EQ(err, "");
    else
      EXPECT_TRUE(err.starts_with(c.warning)) << err;
  }
  // A broken file is replaced by the next save of any epoch above the default.
  write_state("garbage");
  ::testing::internal::CaptureStderr();
  cli_state_save_epoch(2);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(cli_state_load().last_release_epoch, 2u);
}

TEST_F(CliStateTest, EpochResetNeedsTheExactWord) {
  cli_state_save_epoch(9);
  const std::string stored = file_text(cli_state_path());
  auto run = [](std::vector<std::string> words, std::string input, std::string& out) {
    std::istringstream in(input);
    std::ostringstream os;
    Status s = release_epoch_reset_command(words, in, os);
    out = os.str();
    return s ? std::string("ok") : s.error().render();
  };
  std::string out;
  EXPECT_EQ(run({}, "", out), "ok");
  EXPECT_EQ(out, "usage: zub_cli release epoch-reset\n");
  EXPECT_EQ(run({"status"}, "RESET\n", out), "ok");
  EXPECT_EQ(out, "usage: zub_cli release epoch-reset\n");

  // Wrong case, an extra word, no input and a cut word all cancel. The last answer is refused for
  // its length, since the padded RESET further down is accepted.
  for (const std::string& answer : std::vector<std::string>{
           "reset\n", "RESET now\n", "", "RESE", "RESET" + std::string(5000, ' ') + "\n"}) {
    EXPECT_EQ(run({"epoch-reset"}, answer, out), "epoch reset cancelled") << answer;
    EXPECT_EQ(file_text(cli_state_path()), stored);
  }
  // `out` holds the last cancelled run: the prompt comes before the answer is read, and the
  // refusal is returned, not printed.
  EXPECT_EQ(out, "ZUB CLI release epoch reset\nThis clears local anti-rollback memory only.\n"
                 "Use it only after intentional regenesis or release-root rotation.\n"
                 "Type RESET to continue: ");

  platform::set_wall_clock_for_tests([] { return platform::WallTime{5000, 0}; });
  EXPECT_EQ(run({"epoch-reset", "extra"}, "  RESET \n", out), "ok");
  EXPECT_TRUE(out.ends_with("Epoch memory cleared. Next release check will accept any epoch.\n"));
  // The reset writes its keys in the opposite order to a save, so this exact text differs in
  // layout too; loading goes by name.
  EXPECT_EQ(file_text(cli_state_path()), "{\n  \"last_checked_at\": 5000,\n  \"last_release_epoch\": 0\n}");
  // Epoch 1 is below the 9 stored earlier, so its being kept shows that the floor is really gone.
  cli_state_save_epoch(1);
  EXPECT_EQ(cli_state_load().last_release_epoch, 1u);
}

}  // namespace
}  // namespace zub::release
