#pragma once
// The interactive NFT section: the NFT main menu with the File NFT and Code NFT screens, the
// ephemeral NFT screens, the verify menu and My NFT. Every action builds the words of an `nft`
// command and runs them through nft_menu_run_command with the interactive mode's node URL; a mint
// is first prepared here (ids, roots, creator signatures with the profile's keys), summarised,
// and kept as a local draft.

#include <optional>
#include <string_view>

#include "core/error.hpp"

namespace zub::profile {
struct MainProfile;
}

namespace zub::nft_menu {

// Runs until the user leaves ("0" or Esc). Fails only when choosing in this menu fails; errors of
// the screens below are shown here and never returned.
Status nft_my_nft_menu(std::string_view node_url, const profile::MainProfile& profile);

Status file_nft_menu(std::string_view node_url, const profile::MainProfile& profile);
Status code_nft_menu(std::string_view node_url, const profile::MainProfile& profile);
Status ephemeral_nft_menu(std::string_view node_url, const profile::MainProfile& profile);
Status nft_verify_menu(std::string_view node_url);
Status my_nft_screen(std::string_view node_url, const profile::MainProfile& profile);

Status ephemeral_nft_mint_screen(std::string_view node_url, const profile::MainProfile& profile);
Status ephemeral_nft_get_screen(std::string_view node_url);
Status ephemeral_nft_burn_screen(std::string_view node_url);

// The listings (50 latest, optionally one owner's) and the verify flows the menus share.
Status nft_menu_file_list(std::string_view node_url, std::optional<std::string_view> owner);
Status nft_menu_code_list(std::string_view node_url, std::optional<std::string_view> owner);
Status nft_menu_file_verify(std::string_view node_url);
Status nft_menu_code_verify(std::string_view node_url);

}  // namespace zub::nft_menu
