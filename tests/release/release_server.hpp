#pragma once
// A fake public web API for release tests: HTTPS on 127.0.0.1 with a test certificate, serving
// the update manifest, the release history, and a release artifact with its ".sha256" sidecar and
// its native manifest signed by a fixture release authority. Tests change the members to publish
// what they need (a tampered artifact, a revoked record, a lower epoch) before the client asks.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "release/fixture.hpp"
#include "support/http_server.hpp"

namespace zub::release::fx {

// The single self-update authority of the tests (fixture authority 1).
inline const Authority& update_authority() { return authorities()[0]; }

struct PublishedRecord {
  std::string sha256;
  std::string version;
  std::string status = "latest";
  std::uint64_t epoch = 7;
  std::uint64_t expires_at = 4'000'000'000;
  std::string release_manifest_url;
};

class FakeReleaseServer {
 public:
  FakeReleaseServer() : server_(zub::test::TestServer::https(cert_)) {
    auto serve = [this](std::string (FakeReleaseServer::*member)) {
      return [this, member](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        res.set_content(this->*member, "application/octet-stream");
      };
    };
    server_->on("GET", "/dl/latest/version.json", serve(&FakeReleaseServer::version_json));
    server_->on("GET", "/api/releases/history", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.status = history_status;
      res.set_content(history_json, "application/json");
    });
    // The node's program sits beside the client's on the same server.
    for (const std::string name : {"zub_cli.exe", "zub_blockchain_node"}) {
      server_->on("GET", "/dl/" + name, serve(&FakeReleaseServer::artifact));
      server_->on("GET", "/dl/" + name + ".sha256", serve(&FakeReleaseServer::sidecar));
      server_->on("GET", "/dl/" + name + ".manifest.json", serve(&FakeReleaseServer::native_manifest));
    }
    server_->on("GET", "/health", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.status = health_status;
      res.set_content("{}", "application/json");
    });
  }

  // Publishes `bytes` as release `version` of epoch `epoch`: the update manifest, a sidecar, a
  // native manifest signed by the update authority, and a history with that record plus `also`.
  // `shape` may change what the manifest says before it is signed.
  void publish(const std::string& bytes, const std::string& version, std::uint64_t epoch = 7,
               std::vector<PublishedRecord> also = {},
               const std::function<void(ReleaseManifestV1&)>& shape = {},
               const std::string& name = "zub_cli.exe") {
    const std::string digest = sha256_hex(as_bytes(bytes));
    ReleaseManifestV1 m = unsigned_manifest({artifact_for(name, as_bytes(bytes))}, 1);
    m.version = version;
    if (shape) shape(m);
    m = signed_by(m, {0});
    std::lock_guard lock(mutex_);
    artifact = bytes;
    sidecar = digest + "  " + name + "\n";
    native_manifest = json::write_pretty(m);
    version_json = fmt::format(R"({{"version":"{}","url":"/dl/{}","sha256":"{}"}})", version, name,
                               digest);
    also.insert(also.begin(), PublishedRecord{digest, version, "latest", epoch});
    records = std::move(also);
    history_json = history_text(records);
  }

  static std::string history_text(const std::vector<PublishedRecord>& list) {
    nlohmann::json a = nlohmann::json::array();
    for (const PublishedRecord& r : list)
      a.push_back({{"artifact", "zub_cli.exe"},
                   {"sha256", r.sha256},
                   {"version", r.version},
                   {"status", r.status},
                   {"release_epoch", r.epoch},
                   {"expires_at", r.expires_at},
                   {"release_manifest_url", r.release_manifest_url}});
    return a.dump();
  }
  void set_records(std::vector<PublishedRecord> list) {
    std::lock_guard lock(mutex_);
    records = std::move(list);
    history_json = history_text(records);
  }

  const zub::test::TestCertificate& cert() const { return cert_; }
  zub::test::TestServer& server() { return *server_; }
  std::string base() const { return server_->base_url(); }
  std::size_t downloads() const {
    std::size_t n = 0;
    for (const auto& r : server_->requests()) n += r.path == "/dl/zub_cli.exe";
    return n;
  }

  // What is served (change under lock() when the server may be asked at the same time).
  std::string version_json, history_json, artifact, sidecar, native_manifest;
  std::vector<PublishedRecord> records;
  int health_status = 200;
  int history_status = 200;
  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

 private:
  zub::test::TestCertificate cert_;
  std::unique_ptr<zub::test::TestServer> server_;
  std::mutex mutex_;
};

}  // namespace zub::release::fx
