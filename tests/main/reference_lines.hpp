#pragma once
// The command lines of docs/commands.md as the tests read them: each "    zub_cli ..." line, the
// command words it begins with, the options it shows and the example after "# example: ".

#include <set>
#include <string>
#include <vector>

namespace zub::cli::test_reference {

struct RefLine {
  std::string syntax;
  std::vector<std::string> path;  // the command words after "zub_cli"
  std::set<std::string> options;  // every --name the line shows
  std::vector<std::string> example;
};

std::vector<RefLine> reference_lines(const std::string& doc);
// docs/commands.md of the source tree.
std::string read_reference();

}  // namespace zub::cli::test_reference
