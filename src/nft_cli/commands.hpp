#pragma once
// The `nft` command: file, code and ephemeral NFTs against a node's NFT
// endpoints. The interactive NFT screens run the same handler with words they build.

#include <functional>
#include <string_view>

#include "core/error.hpp"
#include "nft_cli/node_access.hpp"

namespace zub::nft_cli {

// Where the command prints: results to `out`, the node's refusal lines to `err`.
struct NftOutput {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
  // The console's window width; 0 on the command line, where the terminal may wrap a row. In
  // the console a list row's texts are cut to the room left in its row.
  std::size_t columns = 0;
  // How the console writes a value of the user's own to copy (a path) whole; none on the command
  // line, where it is written as it is.
  std::function<std::string(std::string_view)> whole;
};

// Largest file `nft mint` reads.
inline constexpr std::uint64_t kNftMintFileLimit = 64ull * 1024 * 1024;

// `words` are the words after `nft`. Prints the help for no words or an unknown first word.
// `source` says who added an `--api` word (the console's own node is not named by the user).
Status nft_command(const Words& words, bool json, const NftOutput& output,
                   ApiSource source = ApiSource::user);

// `nft ephemeral ...`: the words after "ephemeral". Mint and burn carry the control token.
Status nft_ephemeral_command(const Words& words, bool json, const NftOutput& output,
                             ApiSource source = ApiSource::user);
// The node's replies: pretty JSON with `json`, else fixed labelled lines. `burnt` tells whether the
// node took the burn (a 2xx reply that does not say no); any other reply is printed as its error.
void nft_print_ephemeral_mint(bool json, const nlohmann::json& reply, const NftOutput& output);
void nft_print_ephemeral_burn(bool json, const nlohmann::json& reply, std::string_view token_id, bool burnt,
                              const NftOutput& output);

}  // namespace zub::nft_cli
