// The command-line parser over arbitrary word lists: words are the input split at NUL bytes.
// Checks: no crash; every failure text ends with a newline; the words handed to a family come
// from the input in order, each as given or, for a joined "--option=value", as its two halves
// (global switches among them are taken out); the parse is deterministic; the option readers stay
// in bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/option_words.hpp"
#include "main/args/cli_args.hpp"

namespace {

std::vector<std::string> split_words(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words{"zub_cli"};
  std::string word;
  for (std::size_t i = 0; i < size && words.size() < 64; ++i) {
    if (data[i] == 0) {
      words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

void check(bool ok) {
  if (!ok) std::abort();
}

// True when `handed` can be read off `input` in order, each input word giving itself, its two
// halves at the first "=" (for a word starting "--"), or nothing.
bool handed_from_input(const std::vector<std::string>& handed, const std::vector<std::string>& input) {
  std::size_t j = 0;
  for (std::size_t i = 1; i < input.size() && j < handed.size(); ++i) {
    const std::string& w = input[i];
    if (handed[j] == w) {
      ++j;
      continue;
    }
    const std::size_t eq = w.find('=');
    if (w.starts_with("--") && eq != std::string::npos && j + 1 < handed.size() &&
        handed[j] == w.substr(0, eq) && handed[j + 1] == w.substr(eq + 1))
      j += 2;
  }
  return j == handed.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words = split_words(data, size);
  auto first = zub::cli::parse_cli_args(words);
  auto second = zub::cli::parse_cli_args(words);
  check(first.index() == second.index());

  if (auto* error = std::get_if<zub::cli::CliParseError>(&first)) {
    check(!error->text.empty() && error->text.back() == '\n');
    check(error->text == std::get<zub::cli::CliParseError>(second).text);
  } else {
    const auto& args = std::get<zub::cli::CliArgs>(first);
    if (args.command) {
      check(handed_from_input(args.command->raw(), words));
    }
  }

  std::vector<std::string> rest(words.begin() + 1, words.end());
  for (auto mode : {zub::cli::OptionRead::next_then_joined, zub::cli::OptionRead::next_only,
                    zub::cli::OptionRead::first_of_either}) {
    if (!rest.empty()) (void)zub::cli::arg_option_value(rest, rest.front(), mode);
    (void)zub::cli::arg_option_value(rest, "--out", mode);
  }
  (void)zub::cli::find_password_flag(rest);
  (void)zub::cli::args_have_json(rest);
  return 0;
}
