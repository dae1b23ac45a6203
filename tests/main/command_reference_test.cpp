// The command reference (docs/commands.md) against the program: every sub-command and option the
// grammar takes is listed there, every example it gives is accepted by the real parser, and every
// sub-command it lists for a family that reads its own words is one that family knows (the
// binary answers it otherwise than a word it does not know).

#include <gtest/gtest.h>

#include <set>

#include "main/args/grammar.hpp"
#include "reference_lines.hpp"
#include "support/ports.hpp"
#include "support/process.hpp"

namespace zub::cli {
namespace {

using test_reference::read_reference;
using test_reference::reference_lines;
using test_reference::RefLine;

bool starts_with_path(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Walks the grammar: each level's path must begin some reference line, and each of its options
// must stand on a line of that level (or below it).
void expect_listed(const args::CommandSpec& level, const std::vector<std::string>& path,
                   const std::vector<RefLine>& lines, std::string& missing) {
  std::vector<std::string> names = {level.name};
  names.insert(names.end(), level.aliases.begin(), level.aliases.end());
  for (const std::string& name : names) {
    std::vector<std::string> here = path;
    here.push_back(name);
    std::set<std::string> shown;
    bool found = false;
    for (const RefLine& line : lines) {
      if (!starts_with_path(line.path, here)) continue;
      found = true;
      shown.insert(line.options.begin(), line.options.end());
    }
    std::string where;
    for (const auto& w : here) where += w + " ";
    if (!found) missing += "command: " + where + "\n";
    for (const args::ArgSpec& arg : level.args)
      if (arg.kind != args::ArgKind::positional && !arg.hidden && arg.refusal.empty() &&
          !shown.count(arg.long_name))
        missing += "option: " + where + arg.long_name + "\n";
    if (name == level.name)
      for (const args::CommandSpec& sub : level.subcommands)
        if (!sub.hidden) expect_listed(sub, here, lines, missing);
  }
}

TEST(CommandReference, ListsEveryCommandAndOptionOfTheGrammar) {
  const std::vector<RefLine> lines = reference_lines(read_reference());
  ASSERT_FALSE(lines.empty());
  std::string missing;
  std::set<std::string> all_options;
  for (const RefLine& line : lines) all_options.insert(line.options.begin(), line.options.end());
  const args::CommandSpec& root = cli_grammar();
  for (const args::ArgSpec& global : root.args)
    if (!global.hidden && !all_options.count(global.long_name)) missing += "global: " + global.long_name + "\n";
  for (const args::CommandSpec& family : root.subcommands) expect_listed(family, {}, lines, missing);
  EXPECT_TRUE(missing.empty()) << "not in docs/commands.md:\n" << missing;
}

TEST(CommandReference, EveryExampleIsAcceptedByTheParserAndTheBinary) {
  test::CliSandbox box;
  for (const RefLine& line : reference_lines(read_reference())) {
    if (line.path.empty()) continue;  // the interactive mode's own words
    ASSERT_FALSE(line.example.empty()) << "no example: " << line.syntax;
    std::vector<std::string> words = line.example;
    ASSERT_EQ(words.front(), "zub_cli") << line.syntax;
    const args::ParseOutcome outcome = args::parse(cli_grammar(), words);
    const auto* ok = std::get_if<args::ParseOk>(&outcome);
    std::vector<std::string> matched;
    if (ok == nullptr) {
      // Only the `help` word may stop the parse: it asks for the help of its family.
      const auto& failure = std::get<args::ParseFailure>(outcome);
      ASSERT_TRUE(failure.help_request && line.path.back() == "help")
          << line.syntax << "\n" << failure.text;
      matched = {line.path.front()};
    } else {
      for (const args::Matches* m = &ok->root; m->sub; m = m->sub.get())
        matched.push_back(m->sub_name);
    }
    ASSERT_FALSE(matched.empty()) << line.syntax;
    std::vector<std::string> canonical = line.path;
    canonical.resize(std::min(canonical.size(), matched.size()));
    const args::CommandSpec* level = &cli_grammar();
    for (std::size_t i = 0; i < canonical.size(); ++i)
      for (const args::CommandSpec& sub : level->subcommands)
        if (sub.name == canonical[i] ||
            std::find(sub.aliases.begin(), sub.aliases.end(), canonical[i]) != sub.aliases.end()) {
          canonical[i] = sub.name;
          level = &sub;
          break;
        }
    // The example runs the command the line documents (the alias line's example goes deeper).
    ASSERT_GE(matched.size(), canonical.size()) << line.syntax;
    EXPECT_EQ(std::vector<std::string>(matched.begin(), matched.begin() + canonical.size()),
              canonical)
        << line.syntax;

    // The real binary takes the same words: with a help request after them it reads them all
    // (an unknown word or option would stop it first) and then prints the documented command's
    // usage, doing nothing else.
    std::vector<std::string> asked(words.begin() + 1, words.end());
    asked.push_back("--help");
    const test::ProcessResult run = box.run(test::zub_cli_binary(), asked);
    EXPECT_EQ(run.exit_code, 0) << line.syntax << "\n" << run.err;
    std::string usage = "Usage: zub_cli";
    for (const std::string& word : matched) usage += " " + word;
    const bool json = std::find(words.begin(), words.end(), "--json") != words.end();
    if (!json) {
      EXPECT_NE(run.out.find(usage), std::string::npos) << line.syntax << "\n" << run.out;
    }
  }
}

// The families that read their own words: a listed sub-command must not be answered like a word
// the family does not know.
TEST(CommandReference, EveryListedSubCommandIsKnownToItsFamily) {
  test::CliSandbox box;
  const test::ClosedPort closed;
  box.env()["ZUB_NODE_URL"] = closed.url();
  box.env()["ZUB_ADMIN_URL"] = closed.url();
  box.env()["ZUB_INSTALL_ATTESTATION_DIR"] = (box.root() / "attestation").string();
  std::set<std::vector<std::string>> seen;
  for (const RefLine& line : reference_lines(read_reference())) {
    if (line.path.size() < 2) continue;
    const args::CommandSpec* family = nullptr;
    for (const args::CommandSpec& sub : cli_grammar().subcommands)
      if (sub.name == line.path[0] ||
          std::find(sub.aliases.begin(), sub.aliases.end(), line.path[0]) != sub.aliases.end())
        family = &sub;
    ASSERT_NE(family, nullptr) << line.syntax;
    if (!family->pass_through || !seen.insert(line.path).second) continue;
    // Installing a node is not a thing to try here; its words are checked by the parser above.
    if (line.path[0] == "node" && (line.path[1] == "install" || line.path[1] == "join")) continue;
    std::vector<std::string> unknown(line.path.begin(), line.path.end() - 1);
    unknown.push_back("zz-no-such-word");
    const test::ProcessResult refused = box.run(test::zub_cli_binary(), unknown);
    const test::ProcessResult listed = box.run(test::zub_cli_binary(), line.path);
    std::string expected_refusal = refused.err;
    for (std::size_t at; (at = expected_refusal.find("zz-no-such-word")) != std::string::npos;)
      expected_refusal.replace(at, 15, line.path.back());
    EXPECT_NE(listed.err, expected_refusal) << line.syntax << "\nanswered as unknown:\n" << listed.err;
  }
}

}  // namespace
}  // namespace zub::cli
