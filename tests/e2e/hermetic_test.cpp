// Nothing of the shell that runs the tests changes what they see: neither the test programs
// themselves (the user's data folder, variables the client reads) nor the programs run in a tmux
// pane.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/pane.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "secure_fs/data_dir.hpp"
#include "support/ports.hpp"
#include "support/process.hpp"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// Variables a developer may well have set, each of which the client would obey.
const char* const kShellOnly[] = {"ZUB_NODE_URL", "ZUB_DATA_DIR", "ZUB_PROFILE_PASSWORD",
                                  "HTTPS_PROXY", "STORAGE_URL"};

bool inside(const fs::path& path, const fs::path& folder) {
  const std::string p = fs::weakly_canonical(path).string();
  const std::string f = fs::weakly_canonical(folder).string();
  return p.starts_with(f + "/");
}

// Run as is, and again below in a child with a poisoned environment.
TEST(HermeticProcess, TestsSeeNoneOfTheShellAndNoRealDataFolder) {
  for (const char* name : kShellOnly) EXPECT_EQ(platform::env_var(name), std::nullopt) << name;
  // A test that makes no sandbox of its own resolves the data folder inside the temp folder.
  EXPECT_TRUE(inside(secure_fs::data_dir(), fs::temp_directory_path())) << secure_fs::data_dir();
}

TEST(HermeticProcess, AShellFullOfSettingsChangesNothing) {
  TempDir junk;
  for (const char* sub : {"home/.local/share/zub", "xdg/zub", "data", "tmp"})
    fs::create_directories(junk / sub);
  std::ofstream(junk / "data" / "ui_lang.txt") << "ru";
  EnvMap env{{"PATH", "/usr/local/bin:/usr/bin:/bin"},
             {"HOME", (junk / "home").string()},
             {"XDG_DATA_HOME", (junk / "xdg").string()},
             {"TMPDIR", (junk / "tmp").string()}};
  for (const char* name : kShellOnly) env[name] = "http://leaked.invalid";
  env["ZUB_DATA_DIR"] = (junk / "data").string();

  auto self = platform::executable_path();
  ASSERT_TRUE(self) << self.error().render();
  auto run = run_process(
      *self, {"--gtest_filter=HermeticProcess.TestsSeeNoneOfTheShellAndNoRealDataFolder"}, env);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out;
}

// `node install` and `node join` write their attestation records before they fetch anything and
// scan the machine's folders for an earlier install: run in a sandbox, both stay inside it, and
// nothing lands in the working folder.
TEST(HermeticProcess, ANodeInstallInASandboxWritesOnlyInsideIt) {
  CliSandbox box;
  // Checked before anything runs: a run without them would write into the machine's own folders.
  for (const char* name : {"ZUB_INSTALL_ATTESTATION_DIR", "ZUB_INSTALL_SCAN_ROOT"}) {
    const auto it = box.env().find(name);
    ASSERT_NE(it, box.env().end()) << name;
    ASSERT_TRUE(inside(it->second, box.root())) << name << "=" << it->second;
  }
  const ClosedPort closed;
  const fs::path work = box.root() / "work";
  fs::create_directories(work);
  for (const char* command : {"install", "join"}) {
    SCOPED_TRACE(command);
    fs::remove_all(box.install_attestation_dir());
    const ProcessResult r = box.run_in(work, zub_cli_binary(), {"node", command, "--source", closed.url()});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("no node release source passed full verification"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(box.install_attestation_dir() / "preinstall_snapshot.json"));
    EXPECT_TRUE(fs::is_empty(work));
  }
}

TEST(HermeticE2E, NothingOfTheTestsEnvironmentReachesThePane) {
  REQUIRE_TMUX();
  ScopedEnv node("ZUB_NODE_URL", "http://leaked.invalid");
  ScopedEnv proxy("HTTPS_PROXY", "http://leaked.invalid");
  Pane pane;
  const fs::path seen = pane.data() / "env.txt";
  pane.start("/usr/bin/env", "> " + shell_quote(seen.string()));
  ASSERT_TRUE(pane.wait_for(pane.exited(0))) << pane.screen();
  std::ifstream in(seen);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find("leaked"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("ZUB_DATA_DIR=" + pane.data().string() + "\n"), std::string::npos)
      << text.str();
}

}  // namespace
}  // namespace zub::test
