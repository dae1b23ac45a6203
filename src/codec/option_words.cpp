/*
 * Scans command-line words from left to right, keeping no state between calls. Option lookup
 * combines two private helpers, one for a value in the following word and one for a value joined
 * by "=", as the read mode directs. The password scan lower-cases a copy of each word first,
 * whereas option lookup compares the words unchanged.
 */
#include "codec/option_words.hpp"

#include <array>

#include "codec/text.hpp"

namespace zub::cli {

namespace {

// Entries must be lower case, since they are compared with lower-cased words; the view handed back
// points at these literals and so outlives the words.
constexpr std::array<std::string_view, 5> kPasswordFlags = {
    "--password", "--passphrase", "--wallet-password", "--node-key-password", "--key-password"};

std::optional<std::string> next_word_value(const std::vector<std::string>& words,
                                           std::string_view name) {
  // Adding to i, not subtracting from size(), keeps an empty list from wrapping around.
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == name) return words[i + 1];
  return std::nullopt;
}

std::optional<std::string> joined_value(const std::string& word, std::string_view name) {
  // The size test makes the index valid. For "--target", "--target=" gives an empty value and
  // "--targets=x" none.
  if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=')
    return word.substr(name.size() + 1);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> arg_option_value(const std::vector<std::string>& words,
                                            std::string_view name, OptionRead mode) {
  switch (mode) {
    case OptionRead::next_only:
      return next_word_value(words, name);
    case OptionRead::next_then_joined: {
      if (auto value = next_word_value(words, name)) return value;
      for (const std::string& word : words)
        if (auto value = joined_value(word, name)) return value;
      return std::nullopt;
    }
    case OptionRead::first_of_either:
      // For the words "--a=1", "--a", "2" this gives "1", while next_then_joined gives "2".
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == name && i + 1 < words.size()) return words[i + 1];
        if (auto value = joined_value(words[i], name)) return value;
      }
      return std::nullopt;
  }
  return std::nullopt;
}

bool args_have_json(const std::vector<std::string>& words) {
  for (const std::string& word : words)
    if (word == "--json") return true;
  return false;
}

std::optional<std::string_view> find_password_flag(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    std::string lower = codec::to_ascii_lower(word);
    for (std::string_view name : kPasswordFlags) {
      if (lower == name || (lower.starts_with(name) && lower.size() > name.size() &&
                            lower[name.size()] == '='))
        return name;
    }
  }
  return std::nullopt;
}

}  // namespace zub::cli
