#pragma once
// The zub_cli grammar as data for the argument parser, and the small builders the tables use.
// The naming rule is uniform: an option's long name is its member name with "_" written as "-",
// its value name the member name in upper case.

#include <string>
#include <vector>

#include "main/args/arg_parser.hpp"

namespace zub::cli {

inline constexpr const char* kProgramName = "zub_cli";
inline constexpr const char* kAboutText = "ZUB client CLI";

// The whole grammar. Built once per process on first use and never changed afterwards.
const args::CommandSpec& cli_grammar();
args::CommandSpec build_cli_grammar();
// The `guard` word with its family of sub-words.
args::CommandSpec define_guard_commands();
// The families that read their own words (family_grammar.cpp).
args::CommandSpec define_wallet_family();
args::CommandSpec define_verify_family();
args::CommandSpec define_storage_family();
args::CommandSpec define_transfer_family();
args::CommandSpec define_subnet_family();
args::CommandSpec define_share_family();
args::CommandSpec define_get_family();
args::CommandSpec define_server_family();
args::CommandSpec define_node_family();
args::CommandSpec define_nft_family();
args::CommandSpec define_genesis_family();
args::CommandSpec define_release_family();
args::CommandSpec define_validator_join_family();
args::CommandSpec define_validator_deregister_family();
args::CommandSpec define_validator_slash_family();
args::CommandSpec define_validators_family();
args::CommandSpec define_qip_family();

namespace grammar {

enum class Presence { optional, required };

args::ArgSpec positional(std::string id, args::ValueType type, Presence presence,
                         std::string help = {});
args::ArgSpec option(std::string id, args::ValueType type, Presence presence,
                     std::string help = {});
args::ArgSpec with_default(args::ArgSpec arg, std::string value);
args::ArgSpec flag(std::string id);
args::CommandSpec word(std::string name, std::string about = {},
                       std::vector<args::ArgSpec> arguments = {},
                       std::vector<args::CommandSpec> subs = {});
// A word whose only sub-word is the optional `status`.
args::CommandSpec area_word(std::string name, std::string about = {});

}  // namespace grammar
}  // namespace zub::cli
