#pragma once
// The `nft` command: file NFTs (mint, list, show, verify, transfer) against a node's NFT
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
};

// Largest file `nft mint` reads.
inline constexpr std::uint64_t kNftMintFileLimit = 64ull * 1024 * 1024;

// `words` are the words after `nft`. Prints the help for no words or an unknown first word.
Status nft_command(const Words& words, bool json, const NftOutput& output);

}  // namespace zub::nft_cli
