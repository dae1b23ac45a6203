// `nft`: the NFT command family, printing straight to the process's standard streams.

#include "main/errors.hpp"
#include "main/family_handlers.hpp"
#include "nft_cli/commands.hpp"

namespace zub::cli {

Status nft_family_command(const CliCommand& command, bool json) {
  const nft_cli::NftOutput output{[](std::string_view t) { write_stdout(t); },
                                  [](std::string_view t) { write_stderr(t); }};
  return nft_cli::nft_command(command.raw(), json, output);
}

}  // namespace zub::cli
