// `qip`: the dispatcher hands the words after the command word to the QIP module and prints what
// it returns; the release self-check has run before.

#include "app/prompt.hpp"
#include "main/errors.hpp"
#include "main/family_handlers.hpp"
#include "qip/commands.hpp"

namespace zub::cli {

Status qip_family_command(const CliCommand& command, bool json) {
  auto prompt = [](std::string_view text) { return app::command_prompt_secret(text); };
  std::string printed = ZUB_TRY(qip::qip_command(command.raw(), prompt, json));
  write_stdout(printed);
  return {};
}

}  // namespace zub::cli
