// The command-line parser over arbitrary word lists: words are the input split at NUL bytes.
// Checks: no crash; every failure text ends with a newline; pass-through words are a tail of the
// input, unchanged and in order; the parse is deterministic; the option readers stay in bounds.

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
      const std::vector<std::string>& raw = args.command->raw();
      check(raw.size() < words.size());
      // The pass-through words are the last words of the input, as given.
      for (std::size_t i = 0; i < raw.size(); ++i)
        check(raw[raw.size() - 1 - i] == words[words.size() - 1 - i]);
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
