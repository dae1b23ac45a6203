/*
 * Prints the wallet area's status for no words or a leading `status`; any other first word is
 * refused.
 */
#include "main/family_handlers.hpp"
#include "main/help.hpp"

namespace zub::cli {

Status wallet_command(const CliCommand& command, bool json) {
  const std::vector<std::string>& words = command.raw();
  if (!words.empty() && words.front() != "status")
    return fail("unknown wallet command: {}", words.front());
  print_area_status("wallet", json);
  return {};
}

}  // namespace zub::cli
