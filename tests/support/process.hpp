#pragma once
// Running the real zub_cli binary (or any program) as a child process in a sandbox: a fresh
// environment, standard input from a text (or nothing), standard output and error captured
// separately, a time limit, and signals for a process left running in the background.
//
//   zub::test::CliSandbox box;                     // HOME, XDG_DATA_HOME, ZUB_DATA_DIR in a temp dir
//   auto r = box.run(zub_cli_binary(), {"--json", "wallet"});
//   EXPECT_EQ(r.exit_code, 0);
//   auto bg = box.start(zub_cli_binary(), {"node", "status"});       // keeps running
//   bg.send_signal(SIGINT);
//   auto done = bg.wait();                         // done.exit_code == 130

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/env.hpp"

namespace zub::test {

struct ProcessResult {
  int exit_code = -1;      // the exit status, or -1 when ended by a signal or the time limit
  int term_signal = 0;     // the signal that ended it, if one did
  bool timed_out = false;  // killed after the time limit
  std::string out;
  std::string err;
};

using EnvMap = std::map<std::string, std::string>;

// Where a child writes its standard output and error: pipes the test reads (captured), or, for a
// reader that has gone, a pipe whose reading end was closed before the child started, so that
// each write into it finds nobody there (standard output alone, or both).
enum class Streams { captured, output_reader_gone, both_readers_gone };

// Another user of this machine for a child to run as (no supplementary groups), for what the
// files a program made let others do. Only a test running as root can start one.
struct RunAs {
  uid_t uid = 0;
  gid_t gid = 0;
};

// How long a child may run before it counts as hung and is killed: long enough that a sanitizer
// build on a loaded machine never reaches it, as a limit meant only to catch a hang must be.
inline constexpr std::chrono::milliseconds kChildHangLimit = std::chrono::seconds(120);

// A running child; its output is collected by a thread of its own.
class RunningProcess {
 public:
  RunningProcess(RunningProcess&&) noexcept;
  RunningProcess& operator=(RunningProcess&&) = delete;
  RunningProcess(const RunningProcess&) = delete;
  ~RunningProcess();  // kills the child if it still runs

  pid_t pid() const { return pid_; }
  void send_signal(int signal_number) const;
  // Waits for the end (killing the child after `limit`) and returns what it printed.
  ProcessResult wait(std::chrono::milliseconds limit = kChildHangLimit);

 private:
  friend RunningProcess start_child(const std::filesystem::path&, const std::vector<std::string>&,
                                    const EnvMap&, const std::string&, const std::filesystem::path&,
                                    const RunAs*, Streams);
  RunningProcess() = default;
  struct Shared;
  pid_t pid_ = -1;
  std::unique_ptr<Shared> shared_;
};

// Starts `program` with `args` (argv[0] is the program path), exactly the environment `env`, and
// `input` written to its standard input (which is then closed), in the working folder `folder`
// (this process's own when empty).
RunningProcess start_process(const std::filesystem::path& program,
                             const std::vector<std::string>& args, const EnvMap& env,
                             const std::string& input = "", const std::filesystem::path& folder = {});
// As start_process, the child running as `user` with nothing on its standard input; a child
// that cannot take the user's ids exits with 126.
RunningProcess start_process_as(const RunAs& user, const std::filesystem::path& program,
                                const std::vector<std::string>& args, const EnvMap& env);
// The one road of both (start_process runs as this process's own user: no RunAs). What a stream
// whose reader is gone would have carried is not there in the result.
RunningProcess start_child(const std::filesystem::path& program,
                           const std::vector<std::string>& args, const EnvMap& env,
                           const std::string& input, const std::filesystem::path& folder,
                           const RunAs* user, Streams streams = Streams::captured);
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const EnvMap& env,
                          const std::string& input = "",
                          std::chrono::milliseconds limit = kChildHangLimit);

// A pid no process has now: a child that has ended and been waited for (for a record that a run
// killed long ago left).
pid_t ended_pid();

#ifdef ZUB_BINARY_DIR
// The zub_cli binary of this build (defined in the test binaries, which know their build folder).
inline std::filesystem::path zub_cli_binary() {
  return std::filesystem::path(ZUB_BINARY_DIR) / "src" / "main" / "zub_cli";
}
#endif

// A temporary folder with its own HOME, XDG_DATA_HOME, data folder and TMPDIR, the folders a node
// install writes its records into and scans for an earlier install, and an environment that names
// them (plus PATH, LANG and ZUB_CLI_NO_ERROR_PAUSE=1). Nothing of the test's own environment leaks
// in, so neither the user's real data folder nor the machine's own folders are touched. (The
// install and data folders of a node install are named by its options; they default to folders
// in the working folder, which run_in() sets.)
class CliSandbox {
 public:
  CliSandbox();
  const std::filesystem::path& root() const { return root_.path(); }
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path xdg_data_home() const { return root() / "xdg"; }
  std::filesystem::path data_dir() const { return root() / "data"; }
  // TMPDIR of the runs: whatever they stage in a temporary folder stays in the sandbox.
  std::filesystem::path temp() const { return root() / "tmp"; }
  // ZUB_INSTALL_ATTESTATION_DIR and ZUB_INSTALL_SCAN_ROOT of the runs (neither made here: a scan
  // root that is not there holds no earlier install).
  std::filesystem::path install_attestation_dir() const { return root() / "install_attestation"; }
  std::filesystem::path install_scan_root() const { return root() / "install_scan"; }

  EnvMap& env() { return env_; }
  // Runs `program` (normally zub_cli_binary()) in the sandbox's environment.
  ProcessResult run(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::string& input = "") const;
  RunningProcess start(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::string& input = "") const;
  // As run(), standard output (and with Streams::both_readers_gone standard error too) going into
  // a pipe whose reader has gone.
  ProcessResult run_readers_gone(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 Streams streams = Streams::output_reader_gone) const;
  // As run() and start(), in the working folder `folder`, for paths given relative to it;
  // start_in with `env` (normally the sandbox's env() with a few additions of the test's).
  ProcessResult run_in(const std::filesystem::path& folder, const std::filesystem::path& program,
                       const std::vector<std::string>& args) const;
  RunningProcess start_in(const std::filesystem::path& folder, const std::filesystem::path& program,
                          const std::vector<std::string>& args, const EnvMap& env) const;

 private:
  TempDir root_;
  EnvMap env_;
};

}  // namespace zub::test
