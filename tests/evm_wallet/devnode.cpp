/*
 * Runs an Ethereum development node as a child process for the lifetime of one object. The
 * constructor forks, sends the child's output to a temporary log and polls that log until the
 * listening line reveals the port. If startup fails it cleans up and throws; otherwise the
 * destructor stops the child and deletes the log.
 */
#include "evm_wallet/devnode.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <thread>

namespace zub::evm_wallet::test {

namespace fs = std::filesystem;

std::optional<fs::path> DevNode::program() {
  const fs::path packages =
      fs::path(ZUB_SOURCE_DIR) / "tools" / "devnode" / "node_modules" / "@foundry-rs";
  for (const char* platform : {"anvil-linux-amd64", "anvil-linux-arm64"}) {
    const fs::path p = packages / platform / "bin" / "anvil";
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return std::nullopt;
}

DevNode::DevNode(const std::string& mnemonic, const std::vector<std::string>& extra) {
  const auto exe = program();
  if (!exe) throw std::runtime_error("dev node not installed");
  // Port 0 lets the system pick a free port, so the real number is known only from the log.
  std::vector<std::string> args = {exe->string(), "--host", "127.0.0.1",  "--port", "0",
                                   "--accounts",  "1",      "--mnemonic", mnemonic};
  args.insert(args.end(), extra.begin(), extra.end());
  // The node's output goes to a file: it writes a line per request for as long as it runs.
  std::string log_template = (fs::temp_directory_path() / "zub-devnode-XXXXXX").string();
  // mkstemp writes the chosen name over the X characters, so the string then holds the real path.
  const int log_fd = mkstemp(log_template.data());
  if (log_fd < 0) throw std::runtime_error("log file");
  log_path_ = log_template;
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(log_fd, STDOUT_FILENO);
    dup2(log_fd, STDERR_FILENO);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffers copied from the
    // parent.
    _exit(127);
  }
  close(log_fd);
  const std::regex listening(R"(Listening on 127\.0\.0\.1:(\d+))");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::smatch m;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(log_path_);
    output_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (std::regex_search(output_, m, listening)) {
      // The match holds iterators into output_, so the port must be read before that string
      // changes.
      port_ = std::stoi(m[1]);
      break;
    }
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A throwing constructor never runs the destructor, so the child and the log are cleaned up
  // here.
  if (port_ == 0) {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    std::remove(log_path_.c_str());
    throw std::runtime_error("dev node did not start: " + output_);
  }
}

DevNode::~DevNode() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (!log_path_.empty()) std::remove(log_path_.c_str());
}

}  // namespace zub::evm_wallet::test
