// The release families: doctor, update, verify and genesis. Each prints its report only when it
// succeeded; the dispatcher reports a failure.

#include <optional>

#include "main/errors.hpp"
#include "main/family_handlers.hpp"
#include "release/artifact_verify.hpp"
#include "release/doctor.hpp"
#include "release/genesis.hpp"
#include "release/update.hpp"

namespace zub::cli {

Status doctor_command(const CliCommand&, bool json) {
  const std::string text = ZUB_TRY(release::doctor_command(release::doctor_settings_builtin(), json));
  write_stdout(text);
  return {};
}

// The release check of the running executable has passed before this runs. --json changes
// nothing: the results are always plain text.
Status update_command(const CliCommand&, bool) {
  const std::string text = ZUB_TRY(release::update_run(release::update_settings_builtin()));
  write_stdout(text);
  return {};
}

Status verify_command(const CliCommand& command, bool json) {
  const auto& words = command.raw();
  const std::optional<std::string> path =
      words.empty() ? std::nullopt : std::optional<std::string>(words.front());
  const std::string text = ZUB_TRY(release::verify_artifact_command(path, json));
  write_stdout(text);
  return {};
}

Status genesis_command(const CliCommand& command, bool json) {
  const std::string text = ZUB_TRY(release::genesis_verify_command(command.raw(), json));
  write_stdout(text);
  return {};
}

}  // namespace zub::cli
