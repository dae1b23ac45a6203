// `storage`: cloud storage on the local node. The work is done by the cloud storage module; this
// file hands it the console's hidden prompt and prints what it returns.

#include "app/prompt.hpp"
#include "main/errors.hpp"
#include "main/family_handlers.hpp"
#include "storage/cloud/commands.hpp"

namespace zub::cli {

Status storage_command(const CliCommand& command, bool json) {
  const auto prompt = [](std::string_view text) { return app::command_prompt_secret(text); };
  // An upload hands its report out itself: one that does not get out names what the node holds.
  const auto hand_out = [](std::string_view text) -> Status {
    write_stdout(text);
    return flush_stdout();
  };
  const std::string out = ZUB_TRY(storage::storage_command(command.raw(), json, prompt, hand_out));
  write_stdout(out);
  return {};
}

}  // namespace zub::cli
