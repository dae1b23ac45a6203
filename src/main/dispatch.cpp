#include "main/dispatch.hpp"

#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/prompt.hpp"
#include "json/writer.hpp"
#include "main/errors.hpp"
#include "main/family_handlers.hpp"
#include "main/help.hpp"
#include "main/release_self_check.hpp"
#include "main/shell_hooks.hpp"
#include "release/cli_state.hpp"
#include "secure_fs/what_stands.hpp"
#include "subnet_cli/subnet_command.hpp"
#include "validators/validators.hpp"

namespace zub::cli {

namespace {

// How a family reports a handler's error.
enum class Report {
  none,    // cannot fail
  code,    // fail_with_code with the row's code and exit code
  line,    // "{prefix} {label}: {chain}", text also under --json, no pause
  doctor,  // the doctor failure document under --json, else its line
};

using Handler = Status (*)(const CliCommand& command, bool json);

struct Family {
  CommandWord word;
  bool self_check;
  Handler run;
  Report report;
  std::string_view code_or_prefix;  // the code, or the line prefix
  int exit_code;
  FailureLabel label = FailureLabel::error;
};

Status area_status(const CliCommand& command, bool json) {
  print_area_status(command_word_text(command.word), json);
  return {};
}

// A result through the program's output, whose one check tells a lost result.
void print_result(std::string_view text) { write_stdout(text); }

Status release_handler(const CliCommand& command, bool) {
  return release::release_epoch_reset_command(command.raw(), app::write_question, print_result);
}

Status subnet_handler(const CliCommand& command, bool json) {
  // A created invite is handed out at once, since its loss names the invite kept.
  const subnet_cli::SubnetOutput output{print_result,
                                        [](std::string_view text) -> Status {
                                          write_stdout(text);
                                          return flush_stdout();
                                        }};
  return subnet_cli::subnet_command(command.raw(), json, app::write_question, output);
}

Status validator_join_handler(const CliCommand& command, bool) {
  return validators::validator_join_command(command.raw(), print_result);
}

Status validator_deregister_handler(const CliCommand& command, bool) {
  return validators::validator_deregister_command(command.raw(), print_result);
}

Status validator_slash_handler(const CliCommand& command, bool) {
  return validators::validator_slash_command(command.raw(), print_result);
}

Status validators_handler(const CliCommand& command, bool) {
  return validators::validators_list_command(command.raw(), print_result);
}

Status version_handler(const CliCommand&, bool) {
  run_version();
  return {};
}

// One row per command word.
constexpr Family kFamilies[] = {
    {CommandWord::doctor, false, doctor_command, Report::doctor, "zub_cli doctor", 1},
    {CommandWord::update, true, update_command, Report::line, "zub_cli", 1, FailureLabel::update_error},
    {CommandWord::verify, false, verify_command, Report::code, "VERIFY_ERROR", 1},
    {CommandWord::version, false, version_handler, Report::none, "", 0},  // checks inside
    {CommandWord::profile, false, area_status, Report::none, "", 0},
    {CommandWord::wallet, false, wallet_command, Report::code, "WALLET_COMMAND_ERROR", 2},
    {CommandWord::storage, false, storage_command, Report::code, "STORAGE_ERROR", 1},
    {CommandWord::transfer, false, transfer_command, Report::code, "TRANSFER_ERROR", 1},
    {CommandWord::subnet, false, subnet_handler, Report::code, "SUBNET_ERROR", 1},
    {CommandWord::share, false, share_command, Report::code, "SHARE_ERROR", 1},
    {CommandWord::get, false, get_command, Report::code, "GET_ERROR", 1},
    {CommandWord::server, false, server_command, Report::code, "SERVER_ERROR", 1},
    {CommandWord::node, false, node_command, Report::code, "NODE_ERROR", 1},
    {CommandWord::mining, false, mining_command, Report::code, "MINING_ERROR", 1},
    {CommandWord::miner, false, area_status, Report::none, "", 0},
    {CommandWord::validator, false, area_status, Report::none, "", 0},
    {CommandWord::nft, false, nft_family_command, Report::code, "NFT_ERROR", 1},
    {CommandWord::genesis, false, genesis_command, Report::code, "GENESIS_VERIFY_ERROR", 1},
    {CommandWord::release, false, release_handler, Report::line, "zub_cli release", 1},
    {CommandWord::validator_join, true, validator_join_handler, Report::line,
     "zub_cli validator-join/register", 1},
    {CommandWord::validator_deregister, true, validator_deregister_handler, Report::line,
     "zub_cli validator-deregister", 1},
    {CommandWord::validator_slash, true, validator_slash_handler, Report::line,
     "zub_cli validator-slash", 1},
    {CommandWord::validators, true, validators_handler, Report::line, "zub_cli validators", 1},
    {CommandWord::qip, true, qip_family_command, Report::line, "zub_cli qip", 1},
    {CommandWord::guard, false, guard_command, Report::code, "GUARD_ERROR", 1},
};

void require_release_self_check() {
  if (auto checked = cli_release_self_check(); !checked)
    fail_with_line("zub_cli", FailureLabel::integrity_error, checked.error(), true);
}

[[noreturn]] void report_doctor_failure(const Error& error, bool json) {
  if (!json) fail_with_line("zub_cli doctor", FailureLabel::error, error, false);
  std::string text;
  try {
    nlohmann::json doc = nlohmann::json::object();
    doc["error"] = error.message();
    doc["kind"] = "zub_cli_doctor";
    doc["ok"] = false;
    doc["schema"] = 1;
    text = json::write_generic(doc, json::Style::pretty, json::Escape::terminal);
  } catch (const std::exception&) {
    text = R"({"ok":false,"error":"doctor failed"})";
  }
  write_stderr(text + "\n");
  exit_process(exit_code::kFailure);
}

const Family* family_of(CommandWord word) {
  for (const Family& family : kFamilies)
    if (family.word == word) return &family;
  return nullptr;
}

[[noreturn]] void report_failure(const Family& family, const Error& error, bool json) {
  switch (family.report) {
    case Report::none:
      fail_with_code(json, kOutputErrorCode, error.render(), exit_code::kFailure);
    case Report::code:
      fail_with_code(json, family.code_or_prefix, error.render(), family.exit_code);
    case Report::line:
      fail_with_line(family.code_or_prefix, family.label, error, false);
    case Report::doctor:
      report_doctor_failure(error, json);
  }
  fail_with_code(json, kOutputErrorCode, error.render(), exit_code::kFailure);
}

// A command whose output did not get out has failed, whatever it did. That failure is the same
// for every command (the family's own report would read as the family's refusal, and a script
// would have to learn one form per family), so it is told in one form here. A command that acted
// and said what stands fails as its family does, naming it: the act is not taken back, and the
// user has to learn of it here.
void check_output(const Family* family, bool json) {
  Status out = flush_stdout();
  if (out) return;
  std::optional<std::string> stands = secure_fs::take_what_stands();
  if (!stands || !family || family->report == Report::none)
    fail_with_code(json, kOutputErrorCode, out.error().render(), exit_code::kFailure);
  report_failure(*family, secure_fs::lost_with_what_stands(std::move(out).error(), *stands), json);
}

}  // namespace

void run_version() {
  require_release_self_check();
  write_stdout(fmt::format("zub_cli {}\n", ZUB_CLI_VERSION));
}

void dispatch_command(const CliCommand& command, bool json) {
  for (const Family& family : kFamilies) {
    if (family.word != command.word) continue;
    if (family.self_check) require_release_self_check();
    (void)secure_fs::take_what_stands();
    Status result = family.run(command, json);
    if (!result) report_failure(family, result.error(), json);
    check_output(&family, json);
    return;
  }
}

void check_command_output(const CliCommand& command, bool json) { check_output(family_of(command.word), json); }

}  // namespace zub::cli
