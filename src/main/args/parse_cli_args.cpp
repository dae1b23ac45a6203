/*
 * Parses a command line into CliArgs, or into a CliParseError that holds the text to show.
 * parse_cli_args first runs the line through the grammar; parse_grammar copies the global flags
 * and hands a matched command word to read_command, which builds the typed arguments or passes the
 * raw words on. If the line is refused, the words of the interactive mode are taken out and the
 * rest is parsed a second time. The second result is used when the rest is valid and names no
 * command; otherwise the first refusal stands.
 */
#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "codec/text.hpp"
#include "main/args/cli_args.hpp"
#include "main/args/grammar.hpp"
#include "main/args/guard_reader.hpp"
#include "main/args/match_reader.hpp"

// g++ 12 with the sanitizers reports the variant alternatives built from checked results as
// "may be used uninitialized"; every path that reads them has assigned them first.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace zub::cli {

namespace {

// Ties a command word to its spelling. read_command searches by text and command_word_text by
// word, so both directions use this one table.
struct WordEntry {
  CommandWord word;
  std::string_view text;
};

// The size is written out and has to grow with the list: one row too many does not compile, while
// one too few leaves a row with an empty text.
constexpr std::array<WordEntry, 25> kWords{{
    {CommandWord::doctor, "doctor"},
    {CommandWord::update, "update"},
    {CommandWord::verify, "verify"},
    {CommandWord::version, "version"},
    {CommandWord::profile, "profile"},
    {CommandWord::wallet, "wallet"},
    {CommandWord::storage, "storage"},
    {CommandWord::transfer, "transfer"},
    {CommandWord::subnet, "subnet"},
    {CommandWord::share, "share"},
    {CommandWord::get, "get"},
    {CommandWord::server, "server"},
    {CommandWord::node, "node"},
    {CommandWord::mining, "mining"},
    {CommandWord::miner, "miner"},
    {CommandWord::validator, "validator"},
    {CommandWord::nft, "nft"},
    {CommandWord::genesis, "genesis"},
    {CommandWord::release, "release"},
    {CommandWord::validator_join, "validator-join"},
    {CommandWord::validator_deregister, "validator-deregister"},
    {CommandWord::validator_slash, "validator-slash"},
    {CommandWord::validators, "validators"},
    {CommandWord::qip, "qip"},
    {CommandWord::guard, "guard"},
}};

// `word` is the sub-word already matched under `mining`, and `s` reads the matches of that
// sub-word, not those of `mining`.
Result<mining::MiningAction> read_mining_action(std::string_view word, const MatchReader& s) {
  if (word == "status") return mining::Status{};
  if (word == "start") {
    std::string address = ZUB_TRY(s.text("address"));
    std::optional<std::uint64_t> storage_gb = ZUB_TRY(s.opt_u64("storage_gb"));
    return mining::Start{std::move(address), storage_gb};
  }
  if (word == "token") {
    // Read as a signed number, unlike the TTLs under `guard`, because the mining records hold an
    // int64.
    std::optional<std::int64_t> ttl = ZUB_TRY(s.opt_i64("ttl_secs"));
    return mining::Token{ttl};
  }
  if (word == "cabinet") {
    mining::Cabinet cabinet;
    cabinet.ttl_secs = ZUB_TRY(s.opt_i64("ttl_secs"));
    cabinet.one_time = s.flag("one_time");
    cabinet.host = s.opt_text("host");
    return cabinet;
  }
  if (word == "stop") return mining::Stop{};
  if (word == "rewards") return mining::Rewards{};
  if (word == "setup") return mining::Setup{};
  return MatchReader::unknown_sub(word);
}

// Looks the text up in kWords, then chooses by word how much is read here: nothing, an optional
// `status`, a typed tree, or the raw words left for the family to read itself.
Result<CliCommand> read_command(std::string_view text, const args::Matches& matches) {
  const WordEntry* entry = nullptr;
  for (const WordEntry& candidate : kWords)
    if (candidate.text == text) entry = &candidate;
  // Guards against a grammar word that has no row in kWords.
  if (entry == nullptr) return MatchReader::unknown_sub(text);

  CliCommand command;
  command.word = entry->word;
  MatchReader reader(matches);
  switch (entry->word) {
    case CommandWord::doctor:
    case CommandWord::update:
    case CommandWord::version:
      command.args = std::monostate{};
      break;
    case CommandWord::profile:
    case CommandWord::miner:
    case CommandWord::validator:
      command.args = ZUB_TRY(read_area_args(reader));
      break;
    case CommandWord::mining: {
      MiningArgs mining;
      // A bare `mining` is accepted and leaves the action absent, whereas a bare `guard` is
      // refused below.
      if (auto word = reader.sub_word())
        mining.action = ZUB_TRY(read_mining_action(*word, reader.sub()));
      command.args = std::move(mining);
      break;
    }
    case CommandWord::guard: {
      std::optional<guard::GuardAction> action = ZUB_TRY(read_guard_action(reader));
      // Refused with the words, before the run takes its lock files, as every refused word is.
      if (!action) return fail("a subcommand is required but one was not provided");
      command.args = GuardArgs{std::move(action)};
      break;
    }
    default:
      // Words without a typed reader land here, `wallet` and `subnet` among them. Their handlers
      // get the words through CliCommand::raw(), so a word moved to a typed case above no longer
      // has any raw words to offer.
      command.args = RawArgs{matches.raw};
      break;
  }
  return command;
}

}  // namespace

// The view points at a string literal, so it stays valid for the whole run. A word without a row
// gives an empty text rather than an error.
std::string_view command_word_text(CommandWord word) {
  for (const WordEntry& entry : kWords)
    if (entry.word == word) return entry.text;
  return "";
}

// Returns a reference, so the empty case needs a static vector that outlives the call. When the
// command does hold raw words, the reference lasts no longer than the command and its current
// args.
const std::vector<std::string>& CliCommand::raw() const {
  static const std::vector<std::string> kNone;
  if (const RawArgs* raw_args = std::get_if<RawArgs>(&args)) return raw_args->args;
  return kNone;
}

// Shared by `profile`, `miner` and `validator` and by three words under `guard`. A bare word gives
// a default AreaArgs, and a word other than `status` is an error.
Result<AreaArgs> read_area_args(const MatchReader& reader) {
  auto word = reader.sub_word();
  if (!word) return AreaArgs{};
  if (*word == "status") return AreaArgs{AreaAction::status};
  return MatchReader::unknown_sub(*word);
}

namespace {

// Runs one full pass over the words. It keeps no state between calls, which lets parse_cli_args
// call it again with a shorter line.
CliParseResult parse_grammar(const std::vector<std::string>& words) {
  args::ParseOutcome outcome = args::parse(cli_grammar(), words);
  if (auto* failure = std::get_if<args::ParseFailure>(&outcome))
    return CliParseError{failure->help_request, std::move(failure->text)};
  auto& ok = std::get<args::ParseOk>(outcome);

  CliArgs result;
  result.json = ok.global_flags.contains("json");
  result.non_interactive = ok.global_flags.contains("non_interactive");
  result.insecure = ok.global_flags.contains("insecure");
  result.version_flag = ok.global_flags.contains("version_flag");
  // A line without a command word is a success: the flags are set and result.command stays empty.
  // The second pass in parse_cli_args relies on this.
  if (ok.root.sub) {
    auto command = read_command(ok.root.sub_name, *ok.root.sub);
    if (!command) {
      // Errors from the readers are rendered through the grammar under the command word. The false
      // marks a refusal and not a request for help, so such a line also goes through the
      // interactive check.
      return CliParseError{false, args::render_error(cli_grammar(), {ok.root.sub_name},
                                                     command.error().render())};
    }
    result.command = std::move(*command);
  }
  return result;
}

constexpr std::string_view kVerifyWord = "--verify";
constexpr std::string_view kSlotWord = "--profile-slot";

}  // namespace

CliParseResult parse_cli_args(const std::vector<std::string>& words,
                              const LinkWordTest& is_link_word) {
  CliParseResult parsed = parse_grammar(words);
  const auto* error = std::get_if<CliParseError>(&parsed);
  // A valid line and a request for help are final. Because of this, a word the grammar accepts as
  // part of a command is not taken for an interactive word.
  if (error == nullptr || error->help_request) return parsed;

  // Only a refused line can hold the interactive mode's words: take them out and read the rest.
  std::vector<std::string> rest;
  std::vector<std::string> own;
  // Splits the line in two while keeping the typed order, and leaves the first word in `rest`
  // whatever it is. For example `zub_cli --profile-slot a --verify` gives rest = [zub_cli] and own
  // = [--profile-slot, a, --verify].
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (i > 0 && word == kVerifyWord) {
      own.push_back(word);
    } else if (i > 0 && word == kSlotWord) {
      own.push_back(word);
      // The word after the slot option is taken as its value whatever it looks like, and the extra
      // increment keeps the loop from sorting it again. If the option ends the line, it is pushed
      // alone and the missing value is reported below.
      if (i + 1 < words.size()) own.push_back(words[++i]);
    } else if (i > 0 && is_link_word && is_link_word(word)) {
      // The test is optional: an empty is_link_word is skipped, since calling an empty function
      // would throw, and link words then stay in `rest`.
      own.push_back(word);
    } else {
      rest.push_back(word);
    }
  }
  // Nothing was taken out, so a second pass would meet the same refusal.
  if (own.empty()) return parsed;
  // Each of these once, as every option is.
  for (std::string_view once : {kVerifyWord, kSlotWord})
    if (std::ranges::count(own, once) > 1)
      return CliParseError{false, args::render_error(cli_grammar(), {},
                                                     fmt::format("the argument '{}' cannot be used "
                                                                 "multiple times",
                                                                 once))};
  CliParseResult without = parse_grammar(rest);
  auto* taken = std::get_if<CliArgs>(&without);
  // If the rest is still refused or names a command, the first error is returned, because it
  // speaks of the line as the user typed it and not of the shortened one.
  if (taken == nullptr || taken->command) return parsed;
  // The slot is known: refused as an option is whose value is missing or empty, not as a word
  // nobody knows.
  if (const auto slot = std::ranges::find(own, kSlotWord); slot != own.end()) {
    // The loop pushed the option and its value side by side, and a repeated option was refused
    // above, so the next element is the value. The option is last in `own` only when it ended the
    // line.
    if (slot + 1 == own.end())
      return CliParseError{false, args::render_error(cli_grammar(), {},
                                                     fmt::format("a value is required for '{} <NAME>' but none "
                                                                 "was supplied",
                                                                 kSlotWord))};
    // Covers an empty value as well as one of blanks; the two differ just in the reason given.
    if (codec::is_blank(*(slot + 1)))
      return CliParseError{false, args::render_error(cli_grammar(), {},
                                                     fmt::format("invalid value {} for '{} <NAME>': {}",
                                                                 codec::quoted(*(slot + 1)), kSlotWord,
                                                                 (slot + 1)->empty()
                                                                     ? "an empty id names nothing"
                                                                     : "an id of blanks only names nothing"))};
  }
  // `taken` points into `without`, so this changes the result that is returned. The words go along
  // in typed order, the slot option still followed by its value.
  taken->interactive_words = std::move(own);
  return without;
}

}  // namespace zub::cli
