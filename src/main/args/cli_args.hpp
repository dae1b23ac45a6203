#pragma once
// The parse result of the zub_cli command line: four switches merged from every level, and the
// optional command with its argument set.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "main/args/area_args.hpp"
#include "main/args/guard_args.hpp"

namespace zub::cli {

// The 25 command words, in the order of the grammar (and of the help listing).
enum class CommandWord {
  doctor,
  update,
  verify,
  version,
  profile,
  wallet,
  storage,
  transfer,  // alias "chat"
  subnet,
  share,
  get,
  server,
  node,
  mining,
  miner,
  validator,
  nft,
  genesis,
  release,
  validator_join,  // alias "validator-register"
  validator_deregister,
  validator_slash,
  validators,
  qip,
  guard,
};

// The word as written on the command line (its canonical form, never an alias).
std::string_view command_word_text(CommandWord word);

// The words after a pass-through command, unchanged and in order.
struct RawArgs {
  std::vector<std::string> args;
};

namespace mining {
struct Status {};
struct Start {
  std::string address;
  std::optional<std::uint64_t> storage_gb;
};
struct Token {
  std::optional<std::int64_t> ttl_secs;
};
struct Cabinet {
  std::optional<std::int64_t> ttl_secs;
  bool one_time = false;
  std::optional<std::string> host;
};
struct Stop {};
struct Rewards {};
struct Setup {};
using MiningAction = std::variant<Status, Start, Token, Cabinet, Stop, Rewards, Setup>;
}  // namespace mining

struct MiningArgs {
  std::optional<mining::MiningAction> action;
};

// "none" argument sets (doctor, update, version) hold std::monostate.
using CommandArgs = std::variant<std::monostate, RawArgs, AreaArgs, MiningArgs, GuardArgs>;

struct CliCommand {
  CommandWord word = CommandWord::doctor;
  CommandArgs args;

  // The pass-through words (empty for other argument sets).
  const std::vector<std::string>& raw() const;
};

struct CliArgs {
  bool json = false;
  bool non_interactive = false;
  bool insecure = false;
  bool version_flag = false;
  std::optional<CliCommand> command;
  // Without a command word: the interactive mode's own words, in the order given ("--verify",
  // "--profile-slot" with its value, link words). Empty with a command word.
  std::vector<std::string> interactive_words;
};

// A failed parse: a help request or an error, with the rendered text (ending in a newline).
struct CliParseError {
  bool help_request = false;
  std::string text;
};

using CliParseResult = std::variant<CliArgs, CliParseError>;

// Whether a word is a link for the interactive mode (an absolute http or https URL). The grammar
// itself knows no URLs; the dispatcher passes its URL parser in.
using LinkWordTest = std::function<bool(std::string_view word)>;

// `words` is "zub_cli" followed by the words left after the start-up removals. When they hold no
// command word, the interactive mode's own words are accepted too: "--verify", "--profile-slot"
// followed by its value, and every word `is_link_word` accepts. With a command word those stay
// errors, and so does every other word: the error text is then the one the grammar alone gives.
CliParseResult parse_cli_args(const std::vector<std::string>& words,
                              const LinkWordTest& is_link_word = {});

}  // namespace zub::cli
