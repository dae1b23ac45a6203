#pragma once
// What every NFT screen shares: the command runner (a screen never talks to the node itself; it
// builds the words of an `nft` command and runs the command handler with `--api` and its node
// URL, which the handler does not count as a server the user named), the screen title, field lines
// and pause, the prompts, and the small guesses (MIME type from a file name or a typed answer,
// default NFT name).
//
// Prompts return the answer or the console's error unchanged; Esc gives "cancelled", which the
// screens take as the user leaving the action. Invalid answers never end a prompt: it says why in
// red and asks again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace zub::nft_menu {

using NftWords = std::vector<std::string>;

// Runs `nft` with `words`, "--api" and `node_url`, in text mode; its output goes to the console.
Status nft_menu_run_command(NftWords words, std::string_view node_url);

// Clears the screen, then the title and an 84-character rule in grey.
void nft_screen_title(bool english, std::string_view ru, std::string_view en);
// The label and ":" in green filled to 24 characters, a blank, the value.
void nft_print_field(bool english, std::string_view ru, std::string_view en,
                     std::string_view value);
// The grey rule line under a title or above a summary.
void nft_print_rule();
// "Press Enter to continue..." and the wait for Enter or Esc; never fails.
void nft_press_enter(bool english);
// The red "error:", a blank and the error's outermost message.
void nft_print_error(const Error& error);

Result<std::string> nft_prompt_required(std::string_view prompt);
Result<std::string> nft_prompt_optional(std::string_view label);
Result<std::string> nft_prompt_default(std::string_view label, std::string_view default_text);
Result<std::uint64_t> nft_prompt_number(std::string_view label, std::uint64_t default_value);
Result<bool> nft_confirm_prompt(std::string_view question, bool default_yes);
// An existing regular file (links followed); surrounding matching quotes are removed once.
Result<std::string> nft_prompt_file_path(std::string_view prompt);
// Percent 0..10 (a decimal comma allowed) as basis points 0..1000.
Result<std::uint16_t> nft_royalty_prompt(bool english);
// None when ZUB_CONTROL_TOKEN or ZUB_ADMIN_TOKEN holds a token, else the hidden prompt's answer as
// "--control-token" and the token (none for an empty answer). For a node that is not on this
// machine nothing is asked: a notice says the token is withheld and how to name the node.
Result<NftWords> nft_control_token_prompt(bool english, std::string_view node_url);

std::optional<std::string> nft_mime_by_extension(std::string_view path);
std::string nft_mime_normalize(std::string_view answer);
std::string nft_default_name(std::string_view path);

// The answer parsers behind the prompts (none: ask again).
std::optional<std::uint64_t> nft_parse_number(std::string_view text);
std::optional<bool> nft_parse_yes_no(std::string_view text, bool default_yes);
std::optional<std::uint16_t> nft_parse_royalty_percent(std::string_view text);

}  // namespace zub::nft_menu
