#pragma once
// A real Ethereum development node (anvil, installed from the npm registry by
// tools/devnode/install.sh) on 127.0.0.1 with an ephemeral port, stopped when the object goes.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zub::evm_wallet::test {

class DevNode {
 public:
  // The node's program, or none when the package is not installed here.
  static std::optional<std::filesystem::path> program();
  // Starts the node with `mnemonic` funding its first account; `extra` are more arguments
  // (e.g. a hardfork). Throws when it does not come up.
  DevNode(const std::string& mnemonic, const std::vector<std::string>& extra);
  ~DevNode();
  DevNode(const DevNode&) = delete;
  DevNode& operator=(const DevNode&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string output_;
  std::string log_path_;
};

}  // namespace zub::evm_wallet::test
