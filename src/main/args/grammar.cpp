/*
 * Builds the tree of command words that the argument parser reads: small builders fill in single
 * arguments and words, and build_cli_grammar() joins them with the family tables under one root.
 * Builders take their parts by value and return finished copies, so a caller can still adjust
 * fields before placing the result in a list. cli_grammar() keeps one built tree for everyone who
 * only reads it.
 */
#include "main/args/grammar.hpp"

#include <algorithm>
#include <utility>

#include "codec/text.hpp"

namespace zub::cli {

using args::ArgKind;
using args::ArgSpec;
using args::CommandSpec;
using args::ValueType;

namespace grammar {

namespace {
// Turns `dry_run` into `--dry-run`. The id itself keeps its underscores, and links between
// arguments use the id, not this spelling.
std::string long_name_of(const std::string& id) {
  std::string name = "--" + id;
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}
}  // namespace

ArgSpec positional(std::string id, ValueType type, Presence presence, std::string help) {
  ArgSpec arg;
  arg.kind = ArgKind::positional;
  // Must run before the id is moved away on the next line, or the value name would be taken from a
  // moved-from string.
  arg.value_name = codec::to_ascii_upper(id);
  arg.id = std::move(id);
  arg.type = type;
  arg.required = presence == Presence::required;
  arg.help = std::move(help);
  return arg;
}

ArgSpec option(std::string id, ValueType type, Presence presence, std::string help) {
  // Reuses the positional for id, value name, type and help, then changes the kind. The parameter
  // `id` has been moved from by then, so the long name is derived from arg.id.
  ArgSpec arg = positional(std::move(id), type, presence, std::move(help));
  arg.kind = ArgKind::option;
  arg.long_name = long_name_of(arg.id);
  return arg;
}

ArgSpec with_default(ArgSpec arg, std::string value) {
  arg.default_value = std::move(value);
  return arg;
}

// Sets no type or value name, since a switch is given without a value. The long name is read
// before the id is moved.
ArgSpec flag(std::string id) {
  ArgSpec arg;
  arg.kind = ArgKind::flag;
  arg.long_name = long_name_of(id);
  arg.id = std::move(id);
  return arg;
}

CommandSpec word(std::string name, std::string about, std::vector<ArgSpec> arguments,
                 std::vector<CommandSpec> subs) {
  // Fills four fields only; aliases, pass_through and list_synopses stay at their defaults for the
  // caller to set.
  CommandSpec spec;
  spec.name = std::move(name);
  spec.about = std::move(about);
  spec.args = std::move(arguments);
  spec.subcommands = std::move(subs);
  return spec;
}

CommandSpec area_word(std::string name, std::string about) {
  return word(std::move(name), std::move(about), {},
              {word("status", "Whether the profile and the ZUB Wallet exist")});
}

}  // namespace grammar

namespace {

using namespace grammar;

// A short name of 0 means none, as for `--json`; `--version` passes 'V'.
ArgSpec global_flag(std::string id, std::string help, char short_name = 0, bool hidden = false) {
  ArgSpec arg = flag(std::move(id));
  arg.help = std::move(help);
  arg.global = true;
  arg.short_name = short_name;
  arg.hidden = hidden;
  return arg;
}

CommandSpec mining_word() {
  ArgSpec address = positional("address", ValueType::id, Presence::required);
  // Replaces the derived ADDRESS, so the help hints at the form of the value.
  address.value_name = "zub1...";
  // A lifetime below zero is no lifetime: refused with the words, before anything is read or asked.
  ArgSpec ttl = option("ttl_secs", ValueType::i64, Presence::optional);
  // 0 is accepted and -1 refused. It has to be set before the copies for `token` and `cabinet` are
  // made.
  ttl.least = 0;
  CommandSpec mining = word("mining", "Mining on the node: status, start, stop, rewards, setup", {},
              {
                  word("status", "Show the node's status and, with the control token, the miner's"),
                  word("start", "Enroll as a miner and start mining to a zub1 reward address",
                       {address, option("storage_gb", ValueType::u64, Presence::optional)}),
                  word("token", "Have the node issue a mining token", {ttl}),
                  word("cabinet", "Print a link to the node's mining cabinet",
                       {ttl, flag("one_time"), option("host", ValueType::text, Presence::optional)}),
                  word("stop", "Stop the miner"),
                  word("rewards", "Show the miner's rewards"),
                  word("setup", "Open the mining setup: node and admin URLs, the control token"),
              });
  mining.list_synopses = true;
  return mining;
}

}  // namespace

CommandSpec build_cli_grammar() {
  CommandSpec root = word(kProgramName, kAboutText);
  // `--version` is an ordinary switch here: the parser itself never prints a version.
  root.args = {global_flag("json", "Print the result as JSON"),
               global_flag("non_interactive", "Never wait for a person"),
               global_flag("insecure", {}, 0, true),
               global_flag("version", "Print the version", 'V')};
  // Relies on the version switch being last in the list. Only the id changes, to match
  // CliArgs::version_flag; the option is still typed `--version`.
  root.args.back().id = "version_flag";
  // The order is the one CommandWord follows, so a new word goes into the same place in both.
  root.subcommands = {
      word("doctor", "Check this installation: release keys, updates, seed nodes"),
      word("update", "Update this program to the newest signed release"),
      define_verify_family(),
      word("version", "Print the version"),
      area_word("profile", "The local profile's status"),
      define_wallet_family(),
      define_storage_family(),
      define_transfer_family(),
      define_subnet_family(),
      define_share_family(),
      define_get_family(),
      define_server_family(),
      define_node_family(),
      mining_word(),
      area_word("miner", "The miner's status"),
      area_word("validator", "The validator's status"),
      define_nft_family(),
      define_genesis_family(),
      define_release_family(),
      define_validator_join_family(),
      define_validator_deregister_family(),
      define_validator_slash_family(),
      define_validators_family(),
      define_qip_family(),
      define_guard_commands(),
  };
  return root;
}

const CommandSpec& cli_grammar() {
  // Initialisation of a local static is thread-safe in C++, and the reference stays valid after
  // the call. build_cli_grammar() makes a new tree each time.
  static const CommandSpec grammar = build_cli_grammar();
  return grammar;
}

}  // namespace zub::cli
