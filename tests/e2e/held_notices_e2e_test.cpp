// What a run has to say on standard error while the console holds the screen (here: records of
// unfinished files it cannot read, found at start-up) is written once the console ended, here by
// an interrupt: the first 64 lines whole, then how many more there were; and an interrupt that
// comes while another thread is adding a line waits for it instead of dropping them all.

#include <sys/stat.h>

#include "e2e/pane.hpp"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// `count` records of unfinished files that can't be read (folders where a file should be), of a
// run that no longer exists.
void unreadable_records(const Pane& pane, int count) {
  ::chmod(pane.data().c_str(), 0700);  // a folder found open would add a notice of its own
  for (int i = 1; i <= count; ++i)
    fs::create_directories(pane.data() / "unfinished" / ("999999999-1-" + std::to_string(i) + ".rec"));
  ::chmod((pane.data() / "unfinished").c_str(), 0700);
}

std::vector<std::string> lines_of_file(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool wait_for_held_file(const fs::path& file) {
  const auto end = std::chrono::steady_clock::now() + kHangLimit;
  while (!fs::exists(file) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  return fs::exists(file);
}

TEST(HeldNoticesE2E, PastTheFirst64TheirCountIsSaid) {
  REQUIRE_TMUX();
  struct Language {
    std::string file;
    std::string screen;
    std::string note;
    std::string left_out;
  };
  const Language languages[] = {
      {"en", "Local profile not found", "zub_cli: cannot read the record ",
       "zub_cli: more notices, not shown: 6"},
      {"ru", "Локальный профиль не найден", "zub_cli: не удаётся прочитать запись ",
       "zub_cli: ещё сообщения, не показаны: 6"},
  };
  for (const Language& language : languages) {
    SCOPED_TRACE(language.file);
    Pane pane;
    std::ofstream(pane.data() / "ui_lang.txt") << language.file;
    unreadable_records(pane, 70);
    const fs::path err = fs::path(pane.temp()) / "err.txt";
    // With --json the release check's warnings are left out: the records' notes are all there is.
    pane.start(ZUB_E2E_CLI, "--json 2>" + shell_quote(err.string()));
    ASSERT_TRUE(pane.wait_for(language.screen)) << pane.screen();
    pane.terminate_program();
    ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
    EXPECT_TRUE(pane.wait_for(pane.exited(130))) << pane.screen();
    const std::vector<std::string> lines = lines_of_file(err);
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    ASSERT_EQ(lines.size(), 65u) << all;
    for (std::size_t i = 0; i < 64; ++i) EXPECT_TRUE(lines[i].starts_with(language.note)) << lines[i];
    EXPECT_EQ(lines[64], language.left_out);
  }
}

// The main thread stands inside the notices' lock, adding the first notice, when the interrupt
// comes, and goes on only once the interrupt found the lock taken: the interrupt waits for it and
// writes the notice.
TEST(HeldNoticesE2E, AnInterruptWaitsForTheNoticeBeingHeldAndWritesIt) {
  REQUIRE_TMUX();
  Pane pane;
  std::ofstream(pane.data() / "ui_lang.txt") << "en";
  unreadable_records(pane, 1);
  const fs::path err = fs::path(pane.temp()) / "err.txt";
  const fs::path ready = fs::path(pane.temp()) / "ready";
  fs::create_directories(ready);
  pane.start(ZUB_CLI_HOLDS, "2>" + shell_quote(err.string()),
             "ZUB_TEST_HOLD=notice-held@1:held-notices-wait ZUB_TEST_HOLD_READY=" +
                 shell_quote(ready.string()) + " ");
  ASSERT_TRUE(wait_for_held_file(ready / "notice-held")) << pane.screen();
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  EXPECT_TRUE(pane.wait_for(pane.exited(130))) << pane.screen();
  const std::vector<std::string> lines = lines_of_file(err);
  ASSERT_EQ(lines.size(), 1u) << pane.screen();
  const fs::path record = pane.data() / "unfinished" / "999999999-1-1.rec";
  EXPECT_TRUE(lines[0].starts_with("zub_cli: cannot read the record " + record.string())) << lines[0];
}

}  // namespace
}  // namespace zub::test
