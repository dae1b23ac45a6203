#pragma once
// The command families the dispatcher carries out itself. Each returns nothing or the error
// its family reports; none prints anything before a failure.

#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "main/args/cli_args.hpp"

namespace zub::cli {

// `wallet` alone or `wallet status ...` prints the wallet area status.
Status wallet_command(const CliCommand& command, bool json);

// `share` alone (or help) prints the share usage; its subcommands and `get` run vault shares.
void share_print_usage();
// `storage`: cloud uploads, downloads, list, status and capacity on the local node.
Status storage_command(const CliCommand& command, bool json);
Status share_command(const CliCommand& command, bool json);
Status get_command(const CliCommand& command, bool json);
Status transfer_command(const CliCommand& command, bool json);

Status server_command(const CliCommand& command, bool json);
Status run_server_words(const std::vector<std::string>& words, bool json);

Status node_command(const CliCommand& command, bool json);

// `mining`: status, start, token, cabinet, stop and rewards of the local node's miner.
Status mining_command(const CliCommand& command, bool json);
// The refusal of a `mining` command that opens a menu (the Mining menu, the mining setup) when
// there is no terminal to draw it on; none for the other commands.
std::optional<std::string> mining_menu_without_terminal(const CliCommand& command, bool english);

// `guard`: the guard client's operations; the result as JSON or as the text summary.
Status guard_command(const CliCommand& command, bool json);
// doctor, update, verify and genesis (release_commands.cpp).
Status doctor_command(const CliCommand& command, bool json);
Status update_command(const CliCommand& command, bool json);
Status verify_command(const CliCommand& command, bool json);
Status genesis_command(const CliCommand& command, bool json);
// `nft`: file NFTs against a node's NFT endpoints (nft_cli).
Status nft_family_command(const CliCommand& command, bool json);
// `qip`: sign, verify, publish and find of QIP attestations (under --json, find prints JSON).
Status qip_family_command(const CliCommand& command, bool json);
Status run_node_words(const std::vector<std::string>& words, bool json);

}  // namespace zub::cli
