// `transfer` and its alias `chat`: secure transfer bundles, the local bridge and live peer-to-peer
// transfers. Progress lines are written as they happen.

#include "main/errors.hpp"
#include "main/family_handlers.hpp"
#include "p2p_transfer/transfer_command.hpp"

namespace zub::cli {

Status transfer_command(const CliCommand& command, bool json) {
  return p2p::transfer_command(command.raw(), json, [](std::string_view text) { write_stdout(text); },
                               flush_stdout);
}

}  // namespace zub::cli
