#pragma once
// Reading options out of hand-parsed command-line words (used by the dispatcher and by the
// command families that read their own words), the raw `--json` test, and the refusal of passwords
// written on the command line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zub::cli {

enum class OptionRead {
  // The word after the first pair whose first word is the name; only when there is none, the
  // rest of the first word that begins with "{name}=" (the shared reader of most commands).
  next_then_joined,
  // Only the two-word form (the validator and subnet words).
  next_only,
  // Both forms, whichever comes first among the words (the qip subcommands).
  first_of_either,
};

// The option's value (a new text) or none. `name` carries its dashes ("--target"); comparisons
// are byte for byte. A name standing as the last word has no value.
std::optional<std::string> arg_option_value(const std::vector<std::string>& words,
                                            std::string_view name,
                                            OptionRead mode = OptionRead::next_then_joined);

// True when one word is exactly "--json".
bool args_have_json(const std::vector<std::string>& words);

// The canonical name of the first refused password switch among the words (any letter case,
// alone or followed by "="), or none.
std::optional<std::string_view> find_password_flag(const std::vector<std::string>& words);

}  // namespace zub::cli
