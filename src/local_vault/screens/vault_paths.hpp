#pragma once
// The small input routines every vault screen shares: cleaning a typed path, the path and name
// prompts, the .bin check of a vault file and the file selector (number, name or digest prefix).

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "local_vault/records.hpp"

namespace zub::local_vault {

// Quotes, brackets and blanks at the ends removed; a path with a ".." step gives "".
std::string input_path_unquote(std::string_view text);
// The same cleaning, but a path with a ".." step is refused instead of emptied, so that a typed
// path is never quietly replaced by another: "a path with \"..\" is not accepted: {}" (Russian
// beside it), with the path as typed.
Result<std::string> input_path_strict(std::string_view text);

// The echoing line prompt of the vault screens: the text as typed; Esc is "cancelled".
Result<std::string> vault_prompt_line(std::string_view prompt);
// Asks until a non-empty cleaned path is given.
Result<std::string> vault_prompt_path(std::string_view prompt);
// "{label} [{default}]: "; an empty or refused answer is the default.
Result<std::string> vault_prompt_output_path(std::string_view label,
                                             const std::filesystem::path& fallback);
// An existing regular file whose extension is "bin" (any case).
Status vault_require_bin_path(const std::filesystem::path& path);
// A vault name, asked until one is given; "/random" makes one up.
Result<std::string> vault_prompt_name();
// The name "/random" gives for the two random bytes b0 and b1.
std::string vault_random_name(unsigned char b0, unsigned char b1);
// The position in `files` of the live entry the selector names.
Result<std::size_t> vault_select_file(std::span<const VaultFileEntry> files,
                                      std::string_view selector);

}  // namespace zub::local_vault
