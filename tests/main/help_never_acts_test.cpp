// `--help` and `-h` after every family and sub-command print usage and do nothing else: the real
// binary runs in a fresh sandbox whose every server is a port that counts connections, with the
// node installer's scan root and attestation folder inside it and answers to every question on
// standard input; after each run not one file of the sandbox changed, no connection was made and
// the run ended with 0.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "main/args/grammar.hpp"
#include "reference_lines.hpp"
#include "support/ports.hpp"
#include "support/process.hpp"

namespace zub::cli {
namespace {

namespace fs = std::filesystem;
using Path = std::vector<std::string>;

// Every command path: the grammar's levels, with aliases, and each line of docs/commands.md.
void grammar_paths(const args::CommandSpec& level, const Path& above, std::set<Path>& out) {
  std::vector<std::string> names = {level.name};
  names.insert(names.end(), level.aliases.begin(), level.aliases.end());
  for (const std::string& name : names) {
    Path here = above;
    here.push_back(name);
    out.insert(here);
    for (const args::CommandSpec& sub : level.subcommands) grammar_paths(sub, here, out);
  }
}

std::set<Path> every_command_path() {
  std::set<Path> paths;
  for (const args::CommandSpec& family : cli_grammar().subcommands) grammar_paths(family, {}, paths);
  for (const auto& line : test_reference::reference_lines(test_reference::read_reference()))
    if (!line.path.empty()) paths.insert(line.path);
  // The ones that once acted on a help request.
  paths.insert({"node", "install"});
  paths.insert({"node", "join"});
  paths.insert({"release", "epoch-reset"});
  paths.insert({"validator-join"});
  return paths;
}

// What each file of the tree is: its size and last change, or a folder.
std::map<fs::path, std::string> tree_state(const fs::path& root) {
  std::map<fs::path, std::string> state;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string what = entry.is_directory() ? "dir" : std::to_string(entry.file_size());
    what += ":" + std::to_string(entry.last_write_time().time_since_epoch().count());
    state[entry.path()] = what;
  }
  return state;
}

std::string family_name(const std::string& word) {
  for (const args::CommandSpec& family : cli_grammar().subcommands)
    if (family.name == word ||
        std::find(family.aliases.begin(), family.aliases.end(), word) != family.aliases.end())
      return family.name;
  return word;
}

std::string joined(const Path& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

TEST(HelpNeverActs, EveryFamilyAndSubCommandOnlyPrintsItsUsage) {
  test::CliSandbox box;
  test::CountingListener server;
  for (const char* name : {"ZUB_NODE_URL", "ZUB_ADMIN_URL", "ZUB_API_BASE", "ZUB_STORAGE_URL",
                           "STORAGE_URL", "ZUB_SECURE_FILES_URL", "ZUB_ETH_RPC_URL",
                           "ZUB_BSC_RPC_URL", "ZUB_CLI_PACKAGE_URL"})
    box.env()[name] = server.url();
  box.env()["ZUB_GUARD_URL"] = server.url();
  box.env()["ZUB_INSTALL_SCAN_ROOT"] = (box.root() / "scan").string();
  box.env()["ZUB_INSTALL_ATTESTATION_DIR"] = (box.root() / "attestation").string();
  fs::create_directories(box.root() / "scan");
  fs::create_directories(box.home());
  fs::create_directories(box.data_dir());
  fs::create_directories(box.temp());
  // A prompt that got this far would be answered yes: acting would then show in the files.
  const std::string answers = "RESET\ny\nyes\nRESET\n";

  const std::set<Path> paths = every_command_path();
  ASSERT_GT(paths.size(), 40u);
  const auto before = tree_state(box.root());
  for (const Path& path : paths) {
    for (const char* help : {"--help", "-h"}) {
      for (bool with_source : {false, true}) {
        Path words = path;
        words.push_back(help);
        // Where a command names its server on the command line, it names the counting port.
        if (with_source) {
          if (path.front() != "node") continue;
          words.insert(words.end(), {"--source", server.url()});
        }
        const test::ProcessResult run = test::run_process(test::zub_cli_binary(), words, box.env(),
                                                          answers, std::chrono::seconds(5));
        std::string fault;
        if (run.exit_code != 0) fault += " exit " + std::to_string(run.exit_code) + ";";
        if (run.out.find("Usage: zub_cli " + family_name(path.front())) == std::string::npos)
          fault += " no usage;";
        if (!run.err.empty()) fault += " stderr: " + run.err.substr(0, 200) + ";";
        if (tree_state(box.root()) != before) fault += " files changed;";
        if (server.connections() != 0) fault += " connected;";
        // One act leaves traces the next runs would be blamed for: the first fault ends the test.
        ASSERT_EQ(fault, "") << joined(words) << "\n" << run.out;
      }
    }
  }
}

}  // namespace
}  // namespace zub::cli
