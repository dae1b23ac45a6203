#pragma once
// Runs one parsed command and turns its failure into its family's report. Returns only on
// success; every failure ends the process (the lock files stay on disk).

#include "main/args/cli_args.hpp"

namespace zub::cli {

void dispatch_command(const CliCommand& command, bool json);

// A later look at the output of the command run (at the run's end): one lost only now fails the
// run as the dispatcher's own check does, naming what the command said stands, if it said so.
void check_command_output(const CliCommand& command, bool json);

// The version road: the release self-check, then "zub_cli {version}".
void run_version();

}  // namespace zub::cli
