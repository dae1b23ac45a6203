// `share`: alone it prints the usage of the share family (the same in text and JSON mode). The
// share subcommands belong to the sharing module, which this build does not have yet.

#include "main/errors.hpp"
#include "main/family_handlers.hpp"

namespace zub::cli {

void share_print_usage() {
  write_stdout(
      "zub share create --vault <path> [--ttl 24h] [--preview public_names]\n"
      "zub share requests <token>\n"
      "zub share grant <token> --to <zub> --receiver-pub <b58>\n"
      "zub share revoke <token>\n"
      "zub get zub-invite:<token>\n");
}

Status share_command(const CliCommand& command, bool) {
  if (command.raw().empty()) {
    share_print_usage();
    return {};
  }
  return fail("share is not available in this build");
}

}  // namespace zub::cli
