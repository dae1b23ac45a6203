/*
 * Turns the words of a command line into nested matches by walking a tree of command specs, and
 * renders help and error texts from that same tree. `parse` hands the words to an `Engine`, whose
 * `level` reads one command's words and calls itself for a sub-command. The levels share one word
 * position, one set of global switches and, under some pass-through commands, one list of words to
 * hand on. A value is checked as text and then stored as text; a level's rules between arguments,
 * its defaults and its required arguments come after its words. A help request travels back the
 * same way as an error, as a `ParseFailure`, and the first one ends the parse.
 */
#include "main/args/arg_parser.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "codec/text.hpp"

namespace zub::cli::args {

// Null means the argument was neither given nor filled from a default. The pointer leads into the
// map, so it holds only as long as that entry does.
const std::string* Matches::value(std::string_view id) const {
  auto it = values.find(id);
  return it == values.end() ? nullptr : &it->second;
}

namespace {

// Takes bare digits; the callers strip the sign. The first pass looks at every character before
// any arithmetic, so a word that is both too long and malformed is reported as malformed.
Result<std::uint64_t> parse_digits(std::string_view digits, std::uint64_t max) {
  if (digits.empty()) return fail("cannot parse integer from empty string");
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
  }
  for (char c : digits) {
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because the product could wrap. With max 25 and value 2, digit 5
    // passes (20 / 10 = 2) and digit 6 is refused (19 / 10 = 1). `max - d` cannot wrap as long as
    // max is at least 9, which holds for both callers.
    if (value > (max - d) / 10) return fail("number too large to fit in target type");
    value = value * 10 + d;
  }
  return value;
}

}  // namespace

Result<std::uint64_t> parse_u64(std::string_view text) {
  // One plus sign is dropped. "+" alone then fails as an empty string, and a minus sign stays in
  // place and fails as an invalid digit.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return parse_digits(text, std::numeric_limits<std::uint64_t>::max());
}

Result<std::int64_t> parse_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The magnitude is read unsigned with a limit that depends on the sign, since the negative side
  // reaches one further: "-9223372036854775808" is taken, the same digits without the minus are
  // not.
  auto magnitude = parse_digits(text, negative ? kMax + 1 : kMax);
  if (!magnitude) {
    // Compares the message text, so the wording here and in `parse_digits` must change together.
    if (negative && magnitude.error().message() == "number too large to fit in target type")
      return fail("number too small to fit in target type");
    return std::unexpected(magnitude.error());
  }
  if (!negative) return static_cast<std::int64_t>(*magnitude);
  // The lowest value has no positive counterpart in 64 signed bits, so it is returned directly
  // instead of being negated.
  if (*magnitude == kMax + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(*magnitude);
}

Result<std::uint32_t> parse_u32(std::string_view text) {
  // Read as a signed number first, so "-1" is answered with the allowed range and not with a
  // complaint about the minus sign.
  std::int64_t value = ZUB_TRY(parse_i64(text));
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
    return fail("{} is not in 0..=4294967295", value);
  return static_cast<std::uint32_t>(value);
}

namespace {

// The range a numeric option takes: its own where it has one, else its type's.
std::pair<std::int64_t, std::uint64_t> range_of(const ArgSpec& arg) {
  // The lower bound is signed and the upper one unsigned because no single 64-bit type holds both
  // the lowest i64 and the highest u64.
  std::int64_t least = 0;
  std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  if (arg.type == ValueType::i64) {
    least = std::numeric_limits<std::int64_t>::min();
    most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  } else if (arg.type == ValueType::u32) {
    most = std::numeric_limits<std::uint32_t>::max();
  }
  // An option's own upper bound can only tighten the type's, while its own lower bound replaces
  // the default as it stands.
  return {arg.least.value_or(least), std::min(arg.most.value_or(most), most)};
}

// A whole number written as one (a sign, then digits) outside the option's range, whatever its
// size: the one refusal of every numeric option. A word that is no number passes to the parse.
Status check_range(const ArgSpec& arg, std::string_view text) {
  std::string_view digits = text;
  const bool negative = digits.starts_with('-');
  if (negative || digits.starts_with('+')) digits.remove_prefix(1);
  // An empty word, a lone sign or something like "1h" counts as fine here; the parse that follows
  // in `check_value` refuses it with its own message.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return {};
  const auto [least, most] = range_of(arg);
  // The magnitude, held at one past the largest when longer: beyond every range either way.
  std::uint64_t magnitude = 0;
  bool beyond = false;
  for (char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // The same test before multiplying as in `parse_digits`. Once the loop breaks, the magnitude
    // covers only the leading digits, so `beyond` alone decides.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
      beyond = true;
      break;
    }
    magnitude = magnitude * 10 + d;
  }
  // A minus sign asks for a number below zero, "-0" too: refused where no such number is taken.
  bool inside = !beyond;
  // The lower bound is made positive in two steps because negating the lowest i64 directly would
  // overflow. For least = -5 this gives -(-4) + 1 = 5, so "-5" is inside and "-6" is not. The
  // upper bound needs no test here: it is unsigned, so a negative number is below it.
  if (inside && negative)
    inside = least < 0 && magnitude <= static_cast<std::uint64_t>(-(least + 1)) + 1;
  else if (inside)
    inside = magnitude <= most && (least <= 0 || magnitude >= static_cast<std::uint64_t>(least));
  if (inside) return {};
  // Shows the word as typed, so a number too long for 64 bits can still be quoted in full.
  return fail("{} is out of range ({}..={})", text, least, most);
}

// Gives a verdict only: the parsed number is dropped and the caller stores the text. For numeric
// types the range check comes first, so an oversized number is answered with the option's range
// and the parse is left to refuse words that are no numbers.
Status check_value(const ArgSpec& arg, std::string_view text) {
  switch (arg.type) {
    case ValueType::text:
      if (!codec::is_valid_utf8(text)) return fail("not UTF-8 text");
      return {};
    case ValueType::path:
      // Unlike text and ids, a path is not held to UTF-8, so a file name with other bytes in it
      // passes.
      if (text.empty()) return fail("an empty path names no file or folder");
      if (codec::is_blank(text)) return fail("a path of blanks only names no file or folder");
      return {};
    case ValueType::id:
      if (text.empty()) return fail("an empty id names nothing");
      if (!codec::is_valid_utf8(text)) return fail("not UTF-8 text");
      if (codec::is_blank(text)) return fail("an id of blanks only names nothing");
      return {};
    case ValueType::u64: {
      ZUB_TRY(check_range(arg, text));
      auto v = parse_u64(text);
      if (!v) return std::unexpected(v.error());
      return {};
    }
    case ValueType::i64: {
      ZUB_TRY(check_range(arg, text));
      auto v = parse_i64(text);
      if (!v) return std::unexpected(v.error());
      return {};
    }
    case ValueType::u32: {
      ZUB_TRY(check_range(arg, text));
      auto v = parse_u32(text);
      if (!v) return std::unexpected(v.error());
      return {};
    }
  }
  return {};
}

// The value as the command reads it: an id without the blanks around it (they are no part of the
// name, and sent as given they ask for another thing: " n1 " is not the node "n1").
std::string as_taken(const ArgSpec& arg, std::string value) {
  // Runs after `check_value`, which has already refused an id made of blanks only.
  if (arg.type == ValueType::id) return std::string(codec::trim(value));
  return value;
}

// The form for usage lines, where brackets tell whether the word may be left out: "<FILE>" is
// required, "[FILE]" optional, "[FILE]..." optional and repeatable.
std::string positional_name(const ArgSpec& arg) {
  std::string name = arg.required ? fmt::format("<{}>", arg.value_name)
                                  : fmt::format("[{}]", arg.value_name);
  return arg.many ? name + "..." : name;
}

// The form for messages that name one argument; a positional gets angle brackets here even when it
// is optional.
std::string display_name(const ArgSpec& arg) {
  switch (arg.kind) {
    case ArgKind::positional:
      return fmt::format("<{}>", arg.value_name);
    case ArgKind::option:
      return fmt::format("{} <{}>", arg.long_name, arg.value_name);
    case ArgKind::flag:
      return arg.long_name;
  }
  return arg.id;
}

// Letters added, removed or changed, with two neighbours swapped counting once ("--lable" is one
// step from "--label"): the slips of typing an option name.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // `d[i][j]` is the number of edits that turn the first i letters of `a` into the first j letters
  // of `b`. Row and column 0 stand for the empty prefix, which costs one edit per letter.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // A swap looks two letters back in both words, hence the bounds above 1. For "lable" and
      // "label", "le" against "el" costs 1 here where two replacements would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The candidate a mistyped word most likely meant: one it begins, or one a few letters away.
std::optional<std::string> closest(std::string_view word, const std::vector<std::string>& candidates) {
  // The dashes are left out only for measuring the word's length; the distances below compare the
  // words with their dashes.
  std::string_view bare = word;
  while (bare.starts_with('-')) bare.remove_prefix(1);
  // One slip is allowed per three letters and at least one: "--days" has 4 letters and allows 1, a
  // word of 9 letters allows 3.
  const std::size_t allowed = std::max<std::size_t>(1, bare.size() / 3);
  std::optional<std::string> best;
  // Starts one past the allowance, so a candidate must be within it to be taken. The comparison
  // below is strict, so the earlier of two equally close candidates stays.
  std::size_t best_distance = allowed + 1;
  for (const std::string& candidate : candidates) {
    std::size_t distance = edit_distance(word, candidate);
    // Letter case is not counted as a slip: a word that differs in case only gets distance 0 and
    // beats the rest.
    if (codec::to_ascii_lower(word) == codec::to_ascii_lower(candidate)) distance = 0;
    // A cut-off word counts as one slip however much is left out, so "--lab" finds "--label".
    // Below three letters this does not apply, as too many names would begin that way.
    if (bare.size() >= 3 && candidate.starts_with(word)) distance = std::min<std::size_t>(distance, 1);
    if (distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

std::string with_tip(std::string message, std::string_view kind, const std::optional<std::string>& tip) {
  if (tip) message += fmt::format("\n\n  tip: a similar {} exists: '{}'", kind, *tip);
  return message;
}

// Hidden sub-commands are found too; hiding affects listings and tips only. The specs are tried in
// order, each by name and then by aliases, so an alias of an earlier one wins over the name of a
// later one.
const CommandSpec* find_sub(const CommandSpec& spec, std::string_view word) {
  for (const CommandSpec& sub : spec.subcommands) {
    if (sub.name == word) return &sub;
    if (std::find(sub.aliases.begin(), sub.aliases.end(), word) != sub.aliases.end()) return &sub;
  }
  return nullptr;
}

// Stops at the deepest level it can resolve instead of failing, so help and usage have a level to
// describe whatever the path holds.
const CommandSpec& walk(const CommandSpec& root, const std::vector<std::string>& path) {
  const CommandSpec* spec = &root;
  for (const std::string& name : path) {
    const CommandSpec* sub = find_sub(*spec, name);
    if (sub == nullptr) break;
    spec = sub;
  }
  return *spec;
}

// Only the root is searched, and `level_args` skips global arguments of other levels, so a global
// argument has to be declared on the root to be accepted.
std::vector<const ArgSpec*> globals_of(const CommandSpec& root) {
  std::vector<const ArgSpec*> out;
  for (const ArgSpec& arg : root.args)
    if (arg.global) out.push_back(&arg);
  return out;
}

// The arguments a level accepts: its own, then the global flags of the root.
std::vector<const ArgSpec*> level_args(const CommandSpec& root, const CommandSpec& spec) {
  // The order matters: `Engine::level` takes the first long name that fits, which is how a level's
  // own option wins over a global one of the same name.
  std::vector<const ArgSpec*> out;
  for (const ArgSpec& arg : spec.args)
    if (!arg.global) out.push_back(&arg);
  for (const ArgSpec* arg : globals_of(root)) out.push_back(arg);
  return out;
}

std::string command_line_name(const CommandSpec& root, const std::vector<std::string>& path) {
  std::string name = root.name;
  const CommandSpec* spec = &root;
  for (const std::string& word : path) {
    const CommandSpec* sub = find_sub(*spec, word);
    if (sub == nullptr) break;
    name += ' ';
    name += sub->name;
    spec = sub;
  }
  return name;
}

// A pass-through level that describes nothing: it takes any words at all.
bool takes_any_words(const CommandSpec& spec) {
  return spec.pass_through && spec.subcommands.empty() && spec.args.empty();
}

// Names the required options one by one; the optional ones are covered by "[OPTIONS]".
std::string usage_line(const CommandSpec& root, const std::vector<std::string>& path) {
  const CommandSpec& spec = walk(root, path);
  std::string line = command_line_name(root, path) + " [OPTIONS]";
  for (const ArgSpec& arg : spec.args) {
    if (arg.kind == ArgKind::option && arg.required) line += " " + display_name(arg);
  }
  for (const ArgSpec& arg : spec.args) {
    if (arg.kind != ArgKind::positional) continue;
    line += " " + positional_name(arg);
  }
  if (takes_any_words(spec)) line += " [ARGS]...";
  if (!spec.subcommands.empty()) line += " [COMMAND]";
  return line;
}

void append_rows(std::string& out, const std::vector<std::pair<std::string, std::string>>& rows) {
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  for (const auto& [left, right] : rows) {
    out += "  ";
    out += left;
    if (!right.empty()) {
      // Pads the left column to its widest entry plus two blanks, counted in bytes. With a widest
      // entry of 10, one of 4 gets 8 blanks.
      out.append(width - left.size() + 2, ' ');
      out += right;
    }
    out += '\n';
  }
}

// "zub_cli storage upload [--days <DAYS>] ... [PATHS]...", the words in the order the family
// reads them, one line for every sub-word below
// `spec` that runs a command (a sub-word that only groups others gets no line of its own).
void append_synopses(std::string& out, const std::string& above, const CommandSpec& spec) {
  for (const CommandSpec& sub : spec.subcommands) {
    // Skips the whole branch: the sub-words of a hidden command are not listed either.
    if (sub.hidden) continue;
    const std::string name = above + " " + sub.name;
    // A command with neither arguments nor sub-words still runs something and gets its line; one
    // that has sub-words but no arguments only groups them.
    if (!sub.args.empty() || sub.subcommands.empty()) {
      std::string line = "  " + name;
      for (const ArgSpec& arg : sub.args) {
        if (arg.hidden || !arg.refusal.empty()) continue;
        if (arg.kind == ArgKind::positional) {
          line += " " + positional_name(arg);
          continue;
        }
        const std::string shown = display_name(arg) + (arg.many ? "..." : "");
        line += arg.required ? " " + shown : " [" + shown + "]";
      }
      out += line + "\n";
    }
    append_synopses(out, name, sub);
  }
}

std::string describe(const ArgSpec& arg) {
  std::string text = arg.help;
  if (arg.default_value) {
    if (!text.empty()) text += ' ';
    text += fmt::format("[default: {}]", *arg.default_value);
  }
  return text;
}

}  // namespace

// Renders the deepest level that `path` resolves to. Sections without rows are left out, except
// the options, which always hold the help row.
std::string render_help(const CommandSpec& root, const std::vector<std::string>& path) {
  const CommandSpec& spec = walk(root, path);
  std::string out;
  if (!spec.about.empty()) out += spec.about + "\n\n";
  out += "Usage: " + usage_line(root, path) + "\n";

  if (!spec.subcommands.empty()) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const CommandSpec& sub : spec.subcommands) {
      if (sub.hidden) continue;
      std::string right = sub.about;
      if (!sub.aliases.empty()) {
        std::string list;
        for (const std::string& alias : sub.aliases) list += (list.empty() ? "" : ", ") + alias;
        right += (right.empty() ? "" : " ") + fmt::format("[aliases: {}]", list);
      }
      rows.emplace_back(sub.name, right);
    }
    // Added by hand because "help" is no entry of the spec tree; `Engine::level` recognises the
    // word itself before it looks up sub-commands.
    rows.emplace_back("help", "Print this message or the help of the given subcommand(s)");
    out += "\nCommands:\n";
    append_rows(out, rows);
    if (spec.pass_through || spec.list_synopses) {
      out += "\nEach command with its options:\n";
      append_synopses(out, command_line_name(root, path), spec);
    }
  }

  std::vector<std::pair<std::string, std::string>> positionals;
  for (const ArgSpec& arg : spec.args) {
    if (arg.kind != ArgKind::positional) continue;
    positionals.emplace_back(positional_name(arg), describe(arg));
  }
  if (takes_any_words(spec)) positionals.emplace_back("[ARGS]...", "");
  if (!positionals.empty()) {
    out += "\nArguments:\n";
    append_rows(out, positionals);
  }

  std::vector<std::pair<std::string, std::string>> options;
  for (const ArgSpec* arg : level_args(root, spec)) {
    // An argument with a refusal text exists only so that typing it gets that answer, so the help
    // does not offer it.
    if (arg->kind == ArgKind::positional || arg->hidden || !arg->refusal.empty()) continue;
    // The level's own option of that name is what the word means here (`--version <N>`).
    if (arg->global && std::any_of(spec.args.begin(), spec.args.end(), [&](const ArgSpec& own) {
          return !own.global && own.long_name == arg->long_name;
        }))
      continue;
    // The four blanks are as wide as "-x, ", which keeps the long names in one column.
    std::string left = arg->short_name ? fmt::format("-{}, ", arg->short_name) : "    ";
    left += arg->kind == ArgKind::option ? display_name(*arg) : arg->long_name;
    options.emplace_back(left, describe(*arg));
  }
  options.emplace_back("-h, --help", "Print help");
  out += "\nOptions:\n";
  append_rows(out, options);
  return out;
}

std::string render_error(const CommandSpec& root, const std::vector<std::string>& path,
                         std::string_view message) {
  return fmt::format("error: {}\n\nUsage: {}\n\nFor more information, try '--help'.\n", message,
                     usage_line(root, path));
}

namespace {

// Serves one parse: `run` moves the global switches out, and a failure leaves the shared state as
// it was at that point. The spec tree and the words are held by reference and must outlive the
// object.
class Engine {
 public:
  Engine(const CommandSpec& root, const std::vector<std::string>& words)
      : root_(root), words_(words) {}

  ParseOutcome run() {
    ParseOk ok;
    pos_ = words_.empty() ? 0 : 1;  // the program name
    std::vector<std::string> path;
    // An empty result from `level` means success; a failure from however deep ends the parse, and
    // the matches gathered so far are dropped.
    if (auto failure = level(root_, path, ok.root)) return std::move(*failure);
    ok.global_flags = std::move(global_seen_);
    return ok;
  }

 private:
  // A help request anywhere among the words wins over what the words get wrong: the user asked how
  // the command is used, and the help of the level reached says it.
  std::optional<ParseFailure> error(const std::vector<std::string>& path, std::string message) {
    // An unknown option followed by "--help" therefore prints the help of the level reached and
    // not the error.
    if (help_among_words()) return help(path);
    return ParseFailure{false, render_error(root_, path, message)};
  }
  // "--help" or "-h" as a word of its own before any "--" (after it, words are only values).
  bool help_among_words() const {
    for (std::size_t i = 1; i < words_.size(); ++i) {
      if (words_[i] == "--") return false;
      if (words_[i] == "--help" || words_[i] == "-h") return true;
    }
    return false;
  }
  std::optional<ParseFailure> help(const std::vector<std::string>& path) {
    return ParseFailure{true, render_help(root_, path)};
  }

  // The `help` word: the words after it name a deeper level whose help is wanted.
  std::optional<ParseFailure> help_word(const CommandSpec& spec, std::vector<std::string> path) {
    // `path` is a copy here, so the levels named after "help" are added without touching the
    // caller's path.
    const CommandSpec* at = &spec;
    for (++pos_; pos_ < words_.size(); ++pos_) {
      const std::string& word = words_[pos_];
      // Switches among the words are passed over, so "help storage --x upload" still shows the
      // help of "storage upload".
      if (word.size() > 1 && word.front() == '-') continue;
      const CommandSpec* sub = find_sub(*at, word);
      if (sub == nullptr)
        return error(path, fmt::format("unrecognized subcommand {}", codec::quoted(word)));
      path.push_back(sub->name);
      at = sub;
    }
    return help(path);
  }

  // A level's own argument is recorded by this very check, but a global one is only looked up:
  // `set_flag` records it, so that call has to follow.
  std::optional<ParseFailure> mark_seen(const ArgSpec& arg, const std::vector<std::string>& path,
                                        std::set<std::string, std::less<>>& seen_here) {
    // A global switch is one switch wherever it stands, before the command or among its words.
    const bool again = arg.global ? global_seen_.contains(arg.id) : !seen_here.insert(arg.id).second;
    if (again)
      return error(path, fmt::format("the argument '{}' cannot be used multiple times",
                                     display_name(arg)));
    return std::nullopt;
  }

  // A word handed on to the family that reads its own words (when one is being read).
  void keep(const std::string& word) {
    if (kept_ != nullptr) kept_->push_back(word);
  }

  // A global switch goes to the shared set, not to the level's matches, and reaches the caller
  // through `global_flags` whichever level it was typed on.
  void set_flag(const ArgSpec& arg, Matches& out) {
    if (arg.global)
      global_seen_.insert(arg.id);
    else
      out.flags.insert(arg.id);
  }

  // Reads from the shared position to the end of the words, directly or through the level of a
  // sub-command, then applies the rules between arguments. `path` names the levels entered so far
  // and is what errors and help are rendered for.
  std::optional<ParseFailure> level(const CommandSpec& spec, std::vector<std::string>& path,
                                    Matches& out) {
    const std::vector<const ArgSpec*> accepted = level_args(root_, spec);
    std::vector<const ArgSpec*> positionals;
    for (const ArgSpec* arg : accepted)
      if (arg->kind == ArgKind::positional) positionals.push_back(arg);

    // A pass-through level that describes its words has them parsed and checked here and also
    // collected for handing on; one that describes nothing takes them unparsed.
    const bool described =
        spec.pass_through && (!spec.subcommands.empty() || !spec.args.empty());
    const bool raw_level = spec.pass_through && !described;
    // The outermost such level owns the list. Deeper levels add to it, so it also holds the
    // sub-words and their arguments in the order they were typed.
    const bool owns_kept = described && kept_ == nullptr;
    if (owns_kept) kept_ = &out.raw;

    std::set<std::string, std::less<>> seen_here;
    std::size_t next_positional = 0;
    bool raw_started = false;      // pass-through: every further word is taken unparsed
    bool raw_after_dashes = false;  // pass-through: a "--" came among those words
    bool only_positional = false;  // after "--" on a level without a pass-through list

    // The order of the branches is the grammar: words already handed on raw, then "--", long
    // options, short clusters, sub-commands, the start of raw words, positionals, and last the
    // refusals.
    while (pos_ < words_.size()) {
      const std::string& word = words_[pos_];
      if (raw_started) {
        // A help request among the words handed on is still one: the family never sees it.
        if (!raw_after_dashes && (word == "--help" || word == "-h")) return help(path);
        if (word == "--") raw_after_dashes = true;
        out.raw.push_back(word);
        ++pos_;
        continue;
      }
      // Only the first "--" ends the options. A second one falls through to the branches for plain
      // words and can fill a positional.
      if (!only_positional && word == "--") {
        ++pos_;
        if (raw_level) {
          // This "--" itself is not handed on, and a "--help" after it is passed along as an
          // ordinary word.
          raw_started = raw_after_dashes = true;
        } else {
          only_positional = true;
          // Among a command's words the "--" is handed on as one of them, and the command reads
          // it where the next word of its own would stand: it takes that place here too.
          if (kept_ != nullptr && !kept_->empty()) {
            keep(word);
            if (next_positional < positionals.size()) {
              const ArgSpec& arg = *positionals[next_positional];
              if (!arg.many) ++next_positional;
              out.values[arg.id] = word;
            }
          }
        }
        continue;
      }
      if (!only_positional && word.size() > 2 && word.starts_with("--")) {
        // Splits at the first "=", so "--name=a=b" gives the value "a=b". "--name=" gives an empty
        // value, which a text option takes and a path option refuses.
        std::size_t eq = word.find('=');
        std::string name = word.substr(0, eq);
        std::optional<std::string> joined;
        if (eq != std::string::npos) joined = word.substr(eq + 1);
        if (name == "--help") {
          if (joined)
            return error(path, fmt::format("unexpected value {} for '--help' found; no more "
                                           "were expected",
                                           codec::quoted(*joined)));
          return help(path);
        }
        // The level's own arguments come first: they win over a global switch of that name.
        const ArgSpec* arg = nullptr;
        for (const ArgSpec* candidate : accepted)
          if (candidate->kind != ArgKind::positional && candidate->long_name == name) {
            arg = candidate;
            break;
          }
        if (arg == nullptr) {
          if (raw_level) {
            raw_started = true;
            continue;  // taken as the first pass-through word on the next turn
          }
          // The tip is looked up by the name without its "=value", since the value would count as
          // extra letters in the distance.
          return error(path, with_tip(fmt::format("unexpected argument {} found", codec::quoted(word)),
                                      "argument", closest(name, option_names(accepted))));
        }
        if (!arg->refusal.empty()) return error(path, arg->refusal);
        // A repeatable option skips the duplicate check. The matches keep its last value only; the
        // list handed on, where there is one, keeps each pair.
        if (!arg->many)
          if (auto failure = mark_seen(*arg, path, seen_here)) return failure;
        if (arg->kind == ArgKind::flag) {
          if (joined)
            return error(path, fmt::format("unexpected value {} for '{}' found; no more were "
                                           "expected",
                                           codec::quoted(*joined), name));
          set_flag(*arg, out);
          if (!arg->global) keep(name);
          ++pos_;
          continue;
        }
        std::string value;
        // A joined value may begin with a minus sign, as in "--name=-x". As a separate word the
        // same text would be read as a switch, and the option would be reported as lacking its
        // value.
        if (joined) {
          value = *joined;
          ++pos_;
        } else if (pos_ + 1 < words_.size() && !looks_like_switch(words_[pos_ + 1])) {
          value = words_[pos_ + 1];
          pos_ += 2;
        } else {
          return error(path, fmt::format("a value is required for '{}' but none was supplied",
                                         display_name(*arg)));
        }
        if (auto checked = check_value(*arg, value); !checked)
          return error(path, fmt::format("invalid value {} for '{}': {}", codec::quoted(value),
                                         display_name(*arg), checked.error().message()));
        value = as_taken(*arg, std::move(value));
        // Name and value are handed on as two words even when typed as one: "--days=3" becomes
        // "--days" and "3". The value is copied here before it is moved into the matches.
        keep(name);
        keep(value);
        out.values[arg->id] = std::move(value);
        continue;
      }
      // A lone "-" does not come here and is treated as a plain word. "-5" does, so a negative
      // number meant as a positional has to stand after "--".
      if (!only_positional && word.size() > 1 && word.front() == '-' && word[1] != '-') {
        std::vector<const ArgSpec*> cluster;
        bool help_asked = false;
        bool all_known = true;
        for (char letter : std::string_view(word).substr(1)) {
          if (letter == 'h') {
            help_asked = true;
            continue;
          }
          const ArgSpec* found = nullptr;
          for (const ArgSpec* candidate : accepted)
            if (candidate->kind == ArgKind::flag && candidate->short_name == letter)
              found = candidate;
          if (found == nullptr) {
            all_known = false;
            break;
          }
          cluster.push_back(found);
        }
        // All letters are looked up before a flag is set, so a raw level can hand on a cluster
        // with an unknown letter whole, with none of its flags taken here.
        if (!all_known) {
          if (raw_level) {
            raw_started = true;
            continue;
          }
          return error(path, fmt::format("unexpected argument {} found", codec::quoted(word)));
        }
        for (const ArgSpec* arg : cluster) {
          // Checking and setting take turns, so a letter repeated inside one cluster is caught as
          // well.
          if (auto failure = mark_seen(*arg, path, seen_here)) return failure;
          set_flag(*arg, out);
        }
        if (help_asked) return help(path);
        ++pos_;
        continue;
      }
      // Sub-commands are tried before positionals, so a value spelled like a sub-command has to
      // stand after "--".
      if (!only_positional && !spec.subcommands.empty()) {
        if (word == "help") return help_word(spec, path);
        if (const CommandSpec* sub = find_sub(spec, word)) {
          // Hands on the word as typed, which may be an alias, while the matches and the path
          // record the command's real name.
          keep(word);
          ++pos_;
          out.sub_name = sub->name;
          out.sub = std::make_unique<Matches>();
          path.push_back(sub->name);
          if (auto failure = level(*sub, path, *out.sub)) return failure;
          // Restored so that the checks below report their errors against this level and not the
          // sub-command's.
          path.pop_back();
          break;  // the sub-word's level took every remaining word
        }
      }
      if (raw_level) {
        raw_started = true;
        continue;
      }
      if (next_positional < positionals.size()) {
        const ArgSpec& arg = *positionals[next_positional];
        // A repeatable positional never gives up its place, so it has to be the last one. Each
        // further word replaces its entry in the matches; only the list handed on keeps them all.
        if (!arg.many) ++next_positional;
        if (auto checked = check_value(arg, word); !checked)
          return error(path, fmt::format("invalid value {} for '{}': {}", codec::quoted(word),
                                         display_name(arg), checked.error().message()));
        std::string value = as_taken(arg, word);
        keep(value);
        out.values[arg.id] = std::move(value);
        ++pos_;
        continue;
      }
      if (!spec.subcommands.empty()) {
        // A "--help" that comes here stands after "--", where `error` does not count it as a
        // request for help, so the message says where to write it instead.
        if (only_positional && word.size() > 1 && word.front() == '-')
          return error(path, fmt::format("{} follows '--', which ends the options, so no option "
                                         "can follow it{}",
                                         codec::quoted(word),
                                         word == "--help" || word == "-h"
                                             ? fmt::format("; write '{}' before the '--'", word)
                                             : std::string()));
        if (only_positional)
          return error(path, fmt::format("{} follows '--', which ends the options, so no command "
                                         "can follow it{}",
                                         codec::quoted(word),
                                         find_sub(spec, word) != nullptr
                                             ? fmt::format("; write '{}' before the '--'", word)
                                             : std::string()));
        std::vector<std::string> names;
        for (const CommandSpec& sub : spec.subcommands)
          if (!sub.hidden) names.push_back(sub.name);
        return error(path, with_tip(fmt::format("unrecognized subcommand {}", codec::quoted(word)),
                                    "subcommand", closest(word, names)));
      }
      return error(path, fmt::format("unexpected argument {} found", codec::quoted(word)));
    }

    // This check and the two after it run before defaults are filled in; otherwise a default would
    // count as something the user typed and could raise a conflict. This one looks at values only,
    // so flags take no part in it.
    for (const ArgSpec* arg : accepted) {
      if (arg->conflicts_with.empty() || !out.values.contains(arg->id) ||
          !out.values.contains(arg->conflicts_with))
        continue;
      for (const ArgSpec* other : accepted)
        if (other->id == arg->conflicts_with)
          return error(path, fmt::format("the argument '{}' cannot be used with '{}'",
                                         display_name(*arg), display_name(*other)));
    }

    const auto given = [&](const ArgSpec& arg) {
      return arg.kind == ArgKind::flag ? out.flags.contains(arg.id) : out.values.contains(arg.id);
    };
    for (const ArgSpec* arg : accepted) {
      if (arg->same_as.empty() || !given(*arg)) continue;
      for (const ArgSpec* other : accepted)
        if (other->id == arg->same_as && given(*other))
          return error(path, fmt::format("the argument '{}' cannot be used multiple times: '{}' "
                                         "gives it too",
                                         display_name(*arg), display_name(*other)));
    }

    for (const ArgSpec* arg : accepted) {
      if (arg->needs.empty() || !given(*arg)) continue;
      for (const ArgSpec* other : accepted)
        if (other->id == arg->needs && !given(*other))
          return error(path, fmt::format("the argument '{}' has no use without '{}'",
                                         display_name(*arg), display_name(*other)));
    }

    // Missing arguments are gathered first so that one message names them all. A default satisfies
    // a required argument; it is stored without `check_value` and is not added to the words handed
    // on.
    std::vector<std::string> missing;
    for (const ArgSpec* arg : accepted) {
      if (arg->kind == ArgKind::flag || out.values.contains(arg->id)) continue;
      if (arg->default_value)
        out.values[arg->id] = *arg->default_value;
      else if (arg->required)
        missing.push_back(display_name(*arg));
    }
    if (!missing.empty()) {
      std::string message = "the following required arguments were not provided:";
      for (const std::string& name : missing) message += "\n  " + name;
      return error(path, message);
    }
    // Cleared by the level that set it, because the list lives in that level's matches and must
    // not be added to once the level is done.
    if (owns_kept) kept_ = nullptr;
    return std::nullopt;
  }

  // Supplies the names for the tip, without hidden or refused options, so a typing slip does not
  // reveal or recommend one of those.
  static std::vector<std::string> option_names(const std::vector<const ArgSpec*>& accepted) {
    std::vector<std::string> names;
    for (const ArgSpec* arg : accepted)
      if (arg->kind != ArgKind::positional && !arg->hidden && arg->refusal.empty())
        names.push_back(arg->long_name);
    return names;
  }

  // A word that the option-value rule does not take as a value: it would be read as a switch.
  // A word of a minus and a digit ("-5", "-1h") names no switch: it is a value, which the option's
  // type or its command then judges, saying why it is refused.
  static bool looks_like_switch(const std::string& word) {
    // A lone "-" passes as a value.
    if (word.size() < 2 || word.front() != '-') return false;
    return !(word[1] >= '0' && word[1] <= '9');
  }

  const CommandSpec& root_;
  const std::vector<std::string>& words_;
  // The next unread word. All levels advance the same position, which is how a sub-command goes on
  // where its parent stopped.
  std::size_t pos_ = 0;
  // Kept across levels, so a global switch given before the command and again after it counts as a
  // repeat.
  std::set<std::string, std::less<>> global_seen_;
  // The list of the outermost described pass-through level, null while none is being read. It
  // points into that level's matches and owns nothing.
  std::vector<std::string>* kept_ = nullptr;
};

}  // namespace

// `words` begins with the program name, which is skipped; an empty list is read as a command line
// without arguments.
ParseOutcome parse(const CommandSpec& root, const std::vector<std::string>& words) {
  return Engine(root, words).run();
}

}  // namespace zub::cli::args
