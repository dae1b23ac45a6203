// `storage`: cloud storage on the local node. The work is done by the cloud storage module; this
// file hands it the console's hidden prompt and prints what it returns.

#include "app/prompt.hpp"
#include "main/errors.hpp"
#include "main/family_handlers.hpp"
#include "storage/cloud/commands.hpp"

namespace zub::cli {

Status storage_command(const CliCommand& command, bool json) {
  const auto prompt = [](std::string_view text) { return app::command_prompt_secret(text); };
  const std::string out = ZUB_TRY(storage::storage_command(command.raw(), json, prompt));
  write_stdout(out);
  return {};
}

}  // namespace zub::cli
