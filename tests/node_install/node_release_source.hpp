#pragma once
// A fake release source for node installs (plain HTTP on 127.0.0.1, which the source rule allows
// for loopback): the latest-release records of the node program and of the CLI kit, the node
// release manifest, the node "binary", the genesis files and the bootstrap list with its manifest,
// everything signed by the fixture release authorities that zub_cli_testnet pins. Tests change
// the published texts to make one piece fail.
//
// The node "binary" is a shell script: started with "--config {path}", it records its arguments
// and environment beside itself, puts the control token into the data folder of the configuration
// and touches a marker; it also prints a line on each output stream, which must reach no console.
// The node API of the test (a second server) reports the launch preflight only once that marker
// exists, so the preflight passes only after a real start.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "release/fixture.hpp"
#include "support/files.hpp"
#include "support/http_server.hpp"

namespace zub::node_install::testing {

namespace fx = release::fx;

inline std::string fake_node_script() {
  return R"sh(#!/bin/sh
here="$(cd "$(dirname "$0")" && pwd)"
env > "$here/started_env"
printf '%s\n' "$@" > "$here/started_args"
data_dir=$(sed -n 's/^data_dir = "\(.*\)"$/\1/p' "$2" | head -n 1)
mkdir -p "$data_dir"
umask 077
printf '%s' "$ZUB_TEST_NODE_TOKEN" > "$data_dir/cli_auth.key"
touch "$ZUB_TEST_NODE_MARKER"
echo "node output"
echo "node error output" >&2
)sh";
}

inline std::string vector_text(const char* name) {
  return test::read_file(std::string(ZUB_TEST_VECTORS_DIR) + "/genesis/" + name);
}

class NodeReleaseSource {
 public:
  NodeReleaseSource() : server_(test::TestServer::http()) {
    binary = fake_node_script();
    genesis = vector_text("genesis.json");
    genesis_signatures = vector_text("genesis_signatures.json");
    bootstrap_list = R"({"peers":["/ip4/10.0.0.1/tcp/9090"]})";
    sign_all();
    server_->on("GET", "/api/releases/latest", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const std::string artifact = req.get_param_value("artifact");
      const std::string& body = artifact == "zub_cli_kit_v0.2.0.zip" ? kit_record : node_record;
      if (body.empty()) {
        res.status = 404;
        return;
      }
      res.set_content(body, "application/json");
    });
    server_->on("GET", "/downloads/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const std::map<std::string, const std::string*> files = {
          {"zub_blockchain_node", &binary},
          {"zub_blockchain_node.manifest.json", &node_manifest},
          {"genesis.json", &genesis},
          {"genesis_signatures.json", &genesis_signatures},
          {"bootstrap_nodes.json", &bootstrap_list},
          {"bootstrap_nodes.json.manifest.json", &bootstrap_manifest},
          {"zub_cli_kit_v0.2.0.zip.manifest.json", &kit_manifest}};
      auto it = files.find(req.matches[1]);
      if (it == files.end()) {
        res.status = 404;
        return;
      }
      res.set_content(*it->second, "application/octet-stream");
    });
  }

  // Manifests and records for the current texts (signers: node 1+2, bootstrap 2+3, kit 1+3).
  void sign_all() {
    release::ReleaseArtifact bin = fx::artifact_for("zub_blockchain_node", as_bytes(binary));
    bin.role = "node_binary";
    release::ReleaseManifestV1 node = fx::unsigned_manifest({bin});
    node.artifact_group = "node-binary";
    node.version = "1.4.0";
    node_manifest = json::write_pretty(fx::signed_by(node, {0, 1}));

    release::ReleaseManifestV1 boot =
        fx::unsigned_manifest({fx::artifact_for("bootstrap_nodes.json", as_bytes(bootstrap_list))});
    boot.artifact_group = "bootstrap";
    bootstrap_manifest = json::write_pretty(fx::signed_by(boot, {1, 2}));

    kit_sha256 = std::string(64, 'c');
    release::ReleaseArtifact kit{"cli_kit", "zub_cli_kit_v0.2.0.zip", kit_sha256, 1234, false, false};
    release::ReleaseManifestV1 kit_m = fx::unsigned_manifest({kit});
    kit_m.artifact_group = "cli-kit";
    // The first signature is by an authority this build does not pin: it counts for nothing.
    kit_manifest = json::write_pretty(fx::signed_by(kit_m, {3, 0, 2}));

    node_record = nlohmann::json{{"release",
                                  {{"release_id", node.release_id},
                                   {"version", "1.4.0"},
                                   {"platform", "linux-x86_64"},
                                   {"sha256", release::sha256_hex(as_bytes(binary))},
                                   {"manifest_url", "/downloads/zub_blockchain_node.manifest.json"},
                                   {"artifact_path", "zub_blockchain_node"},
                                   {"genesis_url", "/downloads/genesis.json"},
                                   {"genesis_signatures_url", "/downloads/genesis_signatures.json"},
                                   {"bootstrap_url", "/downloads/bootstrap_nodes.json"},
                                   {"bootstrap_manifest_url",
                                    "/downloads/bootstrap_nodes.json.manifest.json"}}}}
                      .dump();
    kit_record = nlohmann::json{{"manifest_url", "/downloads/zub_cli_kit_v0.2.0.zip.manifest.json"},
                                {"artifact_url", "/downloads/zub_cli_kit_v0.2.0.zip"},
                                {"sha256", kit_sha256}}
                     .dump();
  }

  std::string base() const { return server_->base_url(); }
  test::TestServer& server() { return *server_; }
  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

  // What is served (change under lock() while a client may ask).
  std::string binary, node_manifest, genesis, genesis_signatures, bootstrap_list,
      bootstrap_manifest, kit_manifest, node_record, kit_record, kit_sha256;

 private:
  std::unique_ptr<test::TestServer> server_;
  std::mutex mutex_;
};

}  // namespace zub::node_install::testing
