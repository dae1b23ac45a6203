#pragma once
// The share commands. Each takes the words after its subcommand word (for `get`: the invite's
// token and every word after `get`), asks for the profile password through `prompt` when it needs
// the profile, and returns what the dispatcher prints: `share create` its text or JSON result,
// the others one JSON value.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "commands/share/state.hpp"
#include "secure_fs/unfinished.hpp"

namespace zub::share {

inline constexpr std::string_view kInvitePrefix = "zub-invite:";

// What `share create` made: the text or JSON result to print, the share's state file, whose
// name is the share's token, and its listing as kept (ShareCreateWork::shown()), to drop once the
// text is out: a kill before that has the next start name the state.
struct ShareCreated {
  std::string text;
  std::filesystem::path state;
  secure_fs::UnfinishedFile kept;
};
Result<ShareCreated> share_create_command(const std::vector<std::string>& words, bool json,
                                          const PasswordPrompt& prompt);
// For a share the service holds whose result the user may not have seen (its output could not be
// written, or the disk did not confirm its state): "the share is made; its token is kept as the
// name of {}" (the state file), in the language chosen, around `cause`.
Error share_token_kept(Error cause, const std::filesystem::path& state);
Result<nlohmann::json> get_invite_command(std::string_view token,
                                          const std::vector<std::string>& words,
                                          const PasswordPrompt& prompt);
Result<nlohmann::json> share_requests_command(const std::vector<std::string>& words);
Result<nlohmann::json> share_grant_command(const std::vector<std::string>& words,
                                           const PasswordPrompt& prompt);
Result<nlohmann::json> share_revoke_command(const std::vector<std::string>& words);

}  // namespace zub::share
