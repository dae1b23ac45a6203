// `share` and `get`: the command layer of vault shares. `share` picks its subcommand by the first
// word and prints the family's usage; `get` checks the invite prefix. The work itself is done by
// the sharing module; this file prints its results and asks for the profile password.

#include <nlohmann/json.hpp>

#include "app/prompt.hpp"
#include "main/errors.hpp"
#include "main/family_handlers.hpp"
#include "main/node_requests.hpp"
#include "platform/checkpoints.hpp"
#include "commands/share/commands.hpp"

namespace zub::cli {

namespace {

Result<SecretBytes> hidden_prompt(std::string_view prompt) { return app::command_prompt_secret(prompt); }

Status print_result(Result<nlohmann::json> result) {
  if (!result) return std::unexpected(std::move(result).error());
  return print_json_value(*result);
}

}  // namespace

void share_print_usage() {
  write_stdout(
      "zub_cli share create --vault <path> [--ttl 24h] [--preview public_names] [--node URL]\n"
      "zub_cli share requests <token> [--node URL]\n"
      "zub_cli share grant <token> --to <zub> --receiver-pub <b58> [--node URL]\n"
      "zub_cli share revoke <token> [--node URL]\n"
      "zub_cli get zub-invite:<token> [--out <dir>] [--node URL]\n");
}

Status share_command(const CliCommand& command, bool json) {
  const std::vector<std::string>& words = command.raw();
  if (words.empty() || words[0] == "help" || words[0] == "-h" || words[0] == "--help") {
    share_print_usage();
    return {};
  }
  const std::string& sub = words[0];
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (sub == "create") {
    share::ShareCreated created = ZUB_TRY(share::share_create_command(rest, json, hidden_prompt));
    write_stdout(created.text);
    // The token is shown once: when it cannot be, the user learns where it is kept.
    if (Status out = flush_stdout(); !out)
      return std::unexpected(share::share_token_kept(std::move(out).error(), created.state));
    platform::checkpoint("share-token-shown");
    // Shown: no later start need name the state.
    created.kept.forget();
    return {};
  }
  if (sub == "requests") return print_result(share::share_requests_command(rest));
  if (sub == "grant") return print_result(share::share_grant_command(rest, hidden_prompt));
  if (sub == "revoke") return print_result(share::share_revoke_command(rest));
  if (sub == "agent-review" || sub == "review-result")
    return fail("agent review CLI is reserved; proof-only grants are in protocol state");
  return fail("unknown share command: {}", sub);
}

Status get_command(const CliCommand& command, bool) {
  const std::vector<std::string>& words = command.raw();
  if (words.empty() || !words[0].starts_with(share::kInvitePrefix))
    return fail("usage: zub_cli get zub-invite:<token> [--out <dir>]");
  const std::string token = words[0].substr(share::kInvitePrefix.size());
  return print_result(share::get_invite_command(token, words, hidden_prompt));
}

}  // namespace zub::cli
