#pragma once
// Local drafts of mints started from the NFT screens: before the mint command runs, what the mint
// carries (ids, hashes, roots, creator keys and signatures), the source file's path and size, the
// node URL and the time of saving go to nft/drafts/{nft_id}.json in the data folder (owner-only,
// replaced whole). A draft is written, never read back; a retry needs the source file again.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "nft_menu/mint_prep.hpp"

namespace zub::nft_menu {

// "nft/drafts" in the data folder, judged by the folder rule before a mint screen asks anything.
std::filesystem::path nft_drafts_folder();

// Error: "write NFT draft {path}" (the path quoted) around the writer's error. `source_file_size`
// is null when the source cannot be looked at any more; that is no error.
Result<std::filesystem::path> code_nft_draft_write(std::string_view node_url,
                                                   const std::filesystem::path& source_path,
                                                   std::string_view name,
                                                   std::string_view description,
                                                   std::string_view generation_seed,
                                                   std::uint16_t royalty_bps,
                                                   const PreparedNftMint& mint);
Result<std::filesystem::path> file_nft_draft_write(std::string_view node_url,
                                                   const std::filesystem::path& source_path,
                                                   std::string_view name,
                                                   std::string_view description,
                                                   std::string_view mime, std::uint16_t royalty_bps,
                                                   const PreparedNftMint& mint);

}  // namespace zub::nft_menu
