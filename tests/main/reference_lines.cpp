/*
 * Loads the command reference as one string and parses it line by line into records; the two steps
 * are separate, so the parser also takes any other text.
 */
#include "reference_lines.hpp"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/text_lines.hpp"

namespace zub::cli::test_reference {

std::vector<RefLine> reference_lines(const std::string& doc) {
  static const std::regex word_re("^[a-z][a-z0-9-]*$");
  static const std::regex option_re("--[a-z0-9][a-z0-9-]*");
  std::vector<RefLine> lines;
  std::istringstream in(doc);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("    zub_cli")) continue;
    RefLine ref;
    const std::size_t hash = line.find("# example: ");
    // The hash index counts from the line's start, so the 4 dropped indent columns come off the
    // length: a hash at 30 gives 26 characters.
    ref.syntax = line.substr(4, hash == std::string::npos ? std::string::npos : hash - 4);
    if (hash != std::string::npos) ref.example = zub::test::shell_words(line.substr(hash + 11));
    const std::vector<std::string> words = zub::test::shell_words(ref.syntax);
    // Stops at the first placeholder or option, so "zub_cli server add <name>" gives server, add.
    for (std::size_t i = 1; i < words.size() && std::regex_match(words[i], word_re); ++i)
      ref.path.push_back(words[i]);
    // Searches the raw text, so bracketed options such as [--json] count too.
    for (std::sregex_iterator it(ref.syntax.begin(), ref.syntax.end(), option_re), end; it != end; ++it)
      ref.options.insert(it->str());
    lines.push_back(std::move(ref));
  }
  return lines;
}

std::string read_reference() {
  std::ifstream in(std::filesystem::path(ZUB_SOURCE_DIR) / "docs" / "commands.md");
  // A file that can't be opened gives an empty string, hence no records.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zub::cli::test_reference
