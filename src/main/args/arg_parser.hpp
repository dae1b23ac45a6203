#pragma once
// A small table-driven command-line parser. A grammar is plain data (CommandSpec trees); the
// engine checks the words against it, fills a tree of matches, and renders help and error texts
// from the same data. What it offers beyond a generic parser, and why we have our own:
//  - switches declared once as "global" are accepted on every level and merged into one set, but
//    written twice on the same level they are an error;
//  - every level has the help switch (-h, --help), and every level with sub-words the `help` word;
//  - a pass-through level takes every word after its first one unparsed ("--" dropped once,
//    short clusters parsed only when every letter is a known switch); a "--help" or "-h" among
//    those words, before any "--", is still the help request of the level;
//  - a "--" ends the options: after it no sub-word is taken (saying so, not "unrecognized"), and
//    where it is handed on to a family as one of a command's words it takes that word's place,
//    so a word after it with no place left is refused like any extra word;
//  - a "--help" or "-h" anywhere before a "--" wins over a usage error: the help of the level the
//    words reached is given instead of the error;
//  - a value joined to a switch (--json=1) is refused, options take "--opt value" or "--opt=value";
//  - an unknown option or sub-word is refused with the known one closest to it, when one is close;
//  - one argument under two names (`same_as`) given under both is refused as given twice;
//  - an argument given without the one it serves (`needs`) is refused: nothing reads it;
//  - an id (`ValueType::id`) empty or made only of blanks is refused: it names nothing; so is a
//    path (`ValueType::path`);
//  - a text or an id that is not UTF-8 is refused naming its option: what a request carries is
//    characters, and a byte no character holds would reach the peer as another text;
//  - a number outside its option's range (`ArgSpec::least`, `ArgSpec::most`, else its type's) is
//    refused in one form: "{value} is out of range ({least}..={most})".

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"

namespace zub::cli::args {

// `path`: a text that names a file or folder, so never empty nor made only of blanks (an empty one
// would name the current folder to some calls and nothing to others; a run of blanks is a name
// no one means). `text` and `id` are UTF-8, as every request that carries them. `id`: a text that names a thing by its id, key or
// hash, so never empty nor made only of blanks either (added to a request's path, an empty one
// asks for another thing: "/nft/" for the NFT ""; no id is a run of blanks), and taken without
// the blanks around it (" n1 " names the node "n1").
enum class ValueType { text, path, id, u64, i64, u32 };
enum class ArgKind { positional, option, flag };

struct ArgSpec {
  std::string id;          // the record member the value lands in
  ArgKind kind = ArgKind::option;
  std::string long_name;   // "--storage-gb" (options and flags)
  char short_name = 0;     // 'V' (flags only)
  std::string value_name;  // "STORAGE_GB"
  ValueType type = ValueType::text;
  bool required = false;
  std::optional<std::string> default_value;  // converted like a typed value
  std::string help;
  bool hidden = false;     // left out of the help listing
  bool global = false;     // a flag accepted on every level below the one declaring it
  // A positional that takes every further positional word, or an option that may be given more
  // than once.
  bool many = false;
  // Not empty: an option that is never taken (a secret does not belong on the command line);
  // giving it is an error with this text. Left out of the help listing.
  std::string refusal;
  // Not empty: the id of an argument of the same level that cannot be given beside this one
  // (a positional that names what an option names another way).
  std::string conflicts_with;
  // Not empty: the id of an argument of the same level without which this one has no use (a
  // relay for a live send, a preview's size for a preview): given alone, it is refused rather
  // than left unread.
  std::string needs;
  // Not empty: the id of an argument of the same level that names the same thing under another
  // name (`--output` beside `--out`, an option beside the word it may stand for): the two are one
  // argument, so giving both is giving it twice, refused as that is.
  std::string same_as;
  // A number's range where its type's is wider (a lifetime of no fewer than 0 seconds, a percent
  // of at most 100): a value outside it is refused as out of range.
  std::optional<std::int64_t> least;
  std::optional<std::uint64_t> most;
};

struct CommandSpec {
  std::string name;
  std::vector<std::string> aliases;  // visible aliases
  std::string about;
  std::vector<ArgSpec> args;
  std::vector<CommandSpec> subcommands;
  // The level hands its further words on in one list. When the level also describes sub-words
  // or arguments, the words are first checked against them like those of any other level (help,
  // unknown words and options refused) and handed on as given, but for the global switches taken
  // out and a joined "--opt=value" split in two. Otherwise they are taken unparsed (value name
  // "ARGS").
  bool pass_through = false;
  bool hidden = false;  // a sub-word left out of the help listing (still accepted)
  // The help lists each command below with its options, as a family's does (pass-through
  // levels always do).
  bool list_synopses = false;
};

// What one level matched. Values are kept as the texts given (already checked against their
// type); defaults are filled in.
struct Matches {
  std::map<std::string, std::string, std::less<>> values;
  std::set<std::string, std::less<>> flags;  // local flags given
  std::vector<std::string> raw;              // pass-through words
  std::string sub_name;                      // canonical name of the matched sub-word
  std::unique_ptr<Matches> sub;

  bool has(std::string_view id) const { return values.contains(id); }
  const std::string* value(std::string_view id) const;
};

struct ParseOk {
  std::set<std::string, std::less<>> global_flags;  // ids of the global flags given anywhere
  Matches root;
};

struct ParseFailure {
  bool help_request = false;  // the text is help, not an error
  std::string text;           // rendered, ends with a newline
};

using ParseOutcome = std::variant<ParseOk, ParseFailure>;

// Parses `words` (the first word is the program name, which names the root in usage lines).
ParseOutcome parse(const CommandSpec& root, const std::vector<std::string>& words);

// The help text of the level reached by `path` (sub-word names from the root).
std::string render_help(const CommandSpec& root, const std::vector<std::string>& path);
// An error text: "error: {message}", the usage line of the level, and a hint.
std::string render_error(const CommandSpec& root, const std::vector<std::string>& path,
                         std::string_view message);

// Typed values as the engine converts them: u64 digits with an optional "+"; i64 with "+" or
// "-"; u32 through i64 and then 0..=4294967295. Empty, other characters and overflow refused.
Result<std::uint64_t> parse_u64(std::string_view text);
Result<std::int64_t> parse_i64(std::string_view text);
Result<std::uint32_t> parse_u32(std::string_view text);

}  // namespace zub::cli::args
