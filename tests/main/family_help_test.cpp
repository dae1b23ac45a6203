// A family's help, as the real binary prints it, lists every sub-command docs/commands.md gives for
// that family, each on one line with the options the reference shows for it.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "main/args/grammar.hpp"
#include "reference_lines.hpp"
#include "support/process.hpp"

namespace zub::cli {
namespace {

const args::CommandSpec* family_of(const std::string& word) {
  for (const args::CommandSpec& family : cli_grammar().subcommands)
    if (family.name == word ||
        std::find(family.aliases.begin(), family.aliases.end(), word) != family.aliases.end())
      return &family;
  return nullptr;
}

// The line of `help` that begins with "  zub_cli {words}" followed by a space or its end.
std::string help_line(const std::string& help, const std::string& words) {
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);)
    if (line == "  zub_cli " + words || line.starts_with("  zub_cli " + words + " ")) return line;
  return {};
}

// The option stands as a whole word of the line ("--node" is not "--node-api").
bool shows_option(const std::string& line, const std::string& option) {
  for (std::size_t at = line.find(option); at != std::string::npos; at = line.find(option, at + 1)) {
    const std::size_t end = at + option.size();
    if (end == line.size() || line[end] == ' ' || line[end] == ']' || line[end] == '.') return true;
  }
  return false;
}

TEST(FamilyHelp, ListsEachSubCommandWithItsOptionsOnOneLine) {
  test::CliSandbox box;
  std::map<std::string, std::string> helps;  // family name -> its help text
  std::size_t checked = 0;
  for (const auto& line : test_reference::reference_lines(test_reference::read_reference())) {
    if (line.path.size() < 2) continue;
    const args::CommandSpec* family = family_of(line.path.front());
    ASSERT_NE(family, nullptr) << line.syntax;
    if (!family->pass_through && !family->list_synopses) continue;  // the area words
    if (line.path.back() == "help") continue;
    if (!helps.contains(family->name)) {
      const test::ProcessResult run = box.run(test::zub_cli_binary(), {family->name, "--help"});
      ASSERT_EQ(run.exit_code, 0) << run.err;
      helps[family->name] = run.out;
    }
    // The words by their own names (an alias such as "rm" is listed under "remove").
    std::string words = family->name;
    const args::CommandSpec* level = family;
    for (std::size_t i = 1; i < line.path.size(); ++i) {
      const args::CommandSpec* sub = nullptr;
      for (const args::CommandSpec& candidate : level->subcommands)
        if (candidate.name == line.path[i] ||
            std::find(candidate.aliases.begin(), candidate.aliases.end(), line.path[i]) !=
                candidate.aliases.end())
          sub = &candidate;
      ASSERT_NE(sub, nullptr) << line.syntax;
      words += " " + sub->name;
      level = sub;
    }
    const std::string listed = help_line(helps[family->name], words);
    ASSERT_FALSE(listed.empty()) << "zub_cli " << family->name << " --help lacks " << words
                                 << ":\n" << helps[family->name];
    for (const std::string& option : line.options)
      EXPECT_TRUE(shows_option(listed, option)) << listed << "\nlacks " << option;
    ++checked;
  }
  EXPECT_GT(checked, 50u);
}

}  // namespace
}  // namespace zub::cli
