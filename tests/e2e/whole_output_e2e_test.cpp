// A command's output is the command's, whole: in a narrow window of a real terminal (tmux), what a
// command writes into a file or a pipe, and what it prints on the terminal itself, is never cut to
// the window's width. Only the full-screen console fits its rows to the window.

#include <fstream>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "e2e/pane.hpp"
#include "support/http_server.hpp"

namespace zub::test {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `args` in the pane and waits for its end.
void run_in_pane(const Pane& pane, const std::string& args) {
  pane.start(ZUB_E2E_CLI, args);
  ASSERT_TRUE(pane.wait_for(pane.exited(0))) << args << "\n" << pane.screen();
}

const std::regex kDigestLine("zub_cli SHA256: [0-9a-f]{64}\n");

TEST(WholeOutputE2E, ACommandsOutputIsNeverCutToTheWindow) {
  REQUIRE_TMUX();
  const std::string key(200, 'a');
  auto node = TestServer::http();
  const nlohmann::json reply = {
      {"subnets", {{{"id", "alpha-subnet-with-a-long-name"}, {"admin_pubkey", key}}}}};
  node->reply("GET", "/subnet/list", 200, reply.dump());
  Pane pane;
  pane.tmux("resize-window -t e2e -x 30 -y 30");
  const std::filesystem::path out = pane.temp();
  ASSERT_NO_FATAL_FAILURE(run_in_pane(pane, "server add local " + shell_quote(node->base_url())));

  // Into files.
  ASSERT_NO_FATAL_FAILURE(run_in_pane(pane, "--verify > " + shell_quote((out / "v.txt").string())));
  ASSERT_NO_FATAL_FAILURE(run_in_pane(pane, "subnet list > " + shell_quote((out / "list.json").string())));
  ASSERT_NO_FATAL_FAILURE(
      run_in_pane(pane, "--json subnet list > " + shell_quote((out / "list2.json").string())));
  ASSERT_NO_FATAL_FAILURE(
      run_in_pane(pane, "--verify | cat > " + shell_quote((out / "v2.txt").string())));

  for (const char* name : {"v.txt", "v2.txt"}) {
    const std::string verify = read_file(out / name);
    EXPECT_TRUE(std::regex_search(verify, kDigestLine)) << name << ":\n" << verify;
    EXPECT_EQ(verify.find("\xE2\x80\xA6"), std::string::npos) << name << ":\n" << verify;
  }
  for (const char* name : {"list.json", "list2.json"}) {
    const std::string text = read_file(out / name);
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << name << " is no JSON:\n" << text;
    EXPECT_EQ(doc["subnets"][0]["admin_pubkey"], key) << text;
    EXPECT_EQ(text.find("\x1b"), std::string::npos) << text;
  }

  // On the terminal: the digest "for a manual comparison" reads whole once the terminal's own
  // wrapping is joined.
  ASSERT_NO_FATAL_FAILURE(run_in_pane(pane, "--verify"));
  const std::string joined = pane.tmux("capture-pane -p -J -t e2e");
  EXPECT_TRUE(std::regex_search(joined, std::regex("zub_cli SHA256: [0-9a-f]{64}")))
      << pane.screen();
  EXPECT_EQ(joined.find("\xE2\x80\xA6"), std::string::npos) << pane.screen();
  pane.expect_sane_terminal();
}

// What a run says on standard error while the console holds the screen (here: the data folder was
// open to other users and is now owner-only) is written once the console has left its screen, in
// the shell's own rows, never before it where the screen would cover it.
TEST(WholeOutputE2E, ANoticeOfTheConsolesRunComesAfterItsScreen) {
  REQUIRE_TMUX();
  Pane pane;
  pane.tmux("resize-window -t e2e -x 48 -y 24");
  std::filesystem::permissions(pane.data(), std::filesystem::perms(0755));
  const std::filesystem::path log = std::filesystem::path(pane.temp()) / "pane.log";
  pane.tmux("pipe-pane -o -t e2e " + shell_quote("cat >> " + shell_quote(log.string())));
  pane.start(ZUB_E2E_CLI);
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "1 · EN      2 · RU", ""));
  ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Local profile not found", "0"));
  ASSERT_TRUE(pane.wait_for(pane.exited(0))) << pane.screen();
  pane.tmux("pipe-pane -t e2e");
  const std::string written = read_file(log);
  const std::size_t screen_left = written.rfind("\x1b[?1049l");
  const std::size_t notice = written.find("was open to other users; it is now owner-only");
  ASSERT_NE(screen_left, std::string::npos) << written.size();
  ASSERT_NE(notice, std::string::npos) << "the notice was never written";
  EXPECT_GT(notice, screen_left) << "the notice came before the console's screen";
  pane.expect_sane_terminal();
}

}  // namespace
}  // namespace zub::test
