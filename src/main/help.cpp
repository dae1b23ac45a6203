/*
 * Builds and prints two small documents: the command list as JSON, and the status of one area as
 * JSON or as text lines. For each, one function makes the text from constants and its arguments,
 * and another sends that text to standard output. Only the status printer asks about the machine:
 * it has the folders judged first, then looks for the profile and the wallet, and passes both
 * answers to the text builder. A JSON document that cannot be built is replaced by a short
 * literal, so callers of the builders get text rather than an error code.
 */
#include "main/help.hpp"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/writer.hpp"
#include "main/errors.hpp"
#include "main/local_state.hpp"

namespace zub::cli {

namespace {

// A fixed list, not derived from the grammar: scripts read it as it stands.
constexpr std::array<std::string_view, 97> kHelpCommands = {
    "doctor",
    "update",
    "verify <path>",
    "version",
    "profile status",
    "wallet status",
    "wallet sbt list",
    "wallet sbt import --file <path>",
    "wallet sbt verify <sbt_id>",
    "wallet sbt burn <sbt_id>",
    "storage status",
    "transfer status",
    "transfer send <file>",
    "transfer send-container <file>",
    "transfer receive <temp_key>",
    "chat send <file>",
    "chat receive <temp_key>",
    "subnet status",
    "subnet capacity --nodes <n> --miners <n> --storage-gb <n>",
    "subnet create --id <id>",
    "subnet invite create --subnet <id>",
    "subnet invite list",
    "subnet invite revoke <invite_id>",
    "subnet rules diff --subnet <id>",
    "subnet rules accept --subnet <id> --version <n>",
    "subnet rules reject --subnet <id> --version <n> --reason <text>",
    "share create --vault <path>",
    "share requests <token>",
    "share grant <token> --to <zub> --receiver-pub <b58>",
    "share revoke <token>",
    "get zub-invite:<token>",
    "server add <alias> <url>",
    "server list",
    "server use <alias>",
    "server ping [alias]",
    "node status",
    "node peers",
    "node mining status",
    "mining status",
    "mining start <zub1...>",
    "mining stop",
    "mining rewards",
    "mining setup",
    "miner status",
    "mining cabinet --ttl-secs <n> [--one-time] [--host <domain>]",
    "validator status",
    "genesis verify --genesis <path> --signatures <path>",
    "ai status",
    "ai config",
    "ai tree --root <path>",
    "ai start --job-manifest <file> --allowed-root <path>",
    "ai register-job --job-manifest <file>",
    "ai chat --message <text>",
    "agent status",
    "agent init",
    "agent prompt",
    "agent revoke",
    "release epoch-reset",
    "validator-join",
    "validator-deregister",
    "validator-slash",
    "validators",
    "qip",
    "poai",
    "flash",
    "guard status",
    "guard connect [guard-url]",
    "guard recover [guard-url]",
    "guard disconnect",
    "guard verify",
    "guard profile show",
    "guard profile set-name <name>",
    "guard profile set-avatar <avatar-ref>",
    "guard reward-wallet --address <zub1...>",
    "guard vps-setup --node-url <url> --reward-address <zub1...> --storage-gb <n>",
    "guard subnet status",
    "guard subnet rewards",
    "guard subnet members",
    "guard subnet invite revoke --invite-id <id>",
    "guard members add <qip> --role member",
    "guard members remove <qip>",
    "guard members set-role <qip> <role>",
    "guard modules list",
    "guard modules enable miner",
    "guard modules disable relay",
    "guard peers add <guard_subnet_id>",
    "guard peers remove <guard_subnet_id>",
    "guard miner status",
    "guard miner set-threads <n>",
    "guard miner start --miner-dir <dir> --node-url <url> --reward-qip <qip> --threads <n>",
    "guard miner stop",
    "guard mining status",
    "guard storage status",
    "guard witness status",
    "guard backup export --out subnet_backup.json",
    "guard open",
    "guard close",
};

}  // namespace

std::string help_document_text() {
  try {
    nlohmann::json doc = nlohmann::json::object();
    nlohmann::json commands = nlohmann::json::array();
    for (std::string_view command : kHelpCommands) commands.push_back(std::string(command));
    doc["commands"] = std::move(commands);
    // The flat brace list becomes a JSON array: nlohmann makes an object only when every element
    // is itself a two-item array that starts with a string.
    doc["flags"] = {"--json", "--non-interactive", "--help", "--version"};
    doc["kind"] = "zub_cli_help";
    doc["ok"] = true;
    doc["schema"] = 1;
    return json::write_generic(doc, json::Style::pretty) + "\n";
  } catch (const std::exception&) {
    // This fallback is still one valid JSON line, but it has no commands, flags, kind or schema,
    // so a reader cannot count on those keys whenever ok is true.
    return "{\"ok\":true}\n";
  }
}

void print_help() { write_stdout(help_document_text()); }

// Takes the two answers as arguments and looks at no file itself, so the same arguments give the
// same text.
std::string area_status_text(std::string_view area, bool json, bool profile_exists,
                             bool wallet_exists) {
  if (json) {
    try {
      nlohmann::json doc = nlohmann::json::object();
      doc["area"] = std::string(area);
      doc["interactive_menu_available"] = true;
      doc["kind"] = "zub_cli_area_status";
      doc["machine_cli"] = std::string(kMachineCliName);
      doc["ok"] = true;
      doc["profile_exists"] = profile_exists;
      doc["schema"] = 1;
      doc["wallet_exists"] = wallet_exists;
      return json::write_generic(doc, json::Style::pretty) + "\n";
    } catch (const std::exception&) {
      // As in the help, the fallback keeps only ok: the area and both exists fields are lost.
      return "{\"ok\":true}\n";
    }
  }
  auto state = [](bool exists) { return exists ? "exists" : "missing"; };
  // For the area "wallet" with a profile and no wallet, the lines after the heading say "profile:
  // exists", "wallet : missing" and "mode   : zub-args machine command".
  return fmt::format("zub_cli {}: status\n  profile: {}\n  wallet : {}\n  mode   : {} machine command\n",
                     area, state(profile_exists), state(wallet_exists), kMachineCliName);
}

void print_area_status(std::string_view area, bool json) {
  // A refused folder ends the command here, before either file is looked for. Without this step a
  // refusal could be shown as "missing".
  if (Status refused = area_folders_refused(); !refused)
    fail_with_code(json, kAreaStatusErrorCode, refused.error().render(), exit_code::kFailure);
  // Both files are asked about whatever the area is; the area only labels the output.
  bool profile = profile_exists();
  bool wallet = zub_wallet_exists();
  write_stdout(area_status_text(area, json, profile, wallet));
}

}  // namespace zub::cli
