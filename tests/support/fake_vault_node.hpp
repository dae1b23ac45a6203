#pragma once
// A ZUB node's vault service on 127.0.0.1, built on TestServer, for the local vault's receipt and
// anchor tests. It holds an Ed25519 and an ML-DSA-65 issuer key (fixed seeds, so every instance
// is the same issuer) and answers the way a node does:
//
//   GET  /health                    200 {"ok":true}
//   POST /api/vault/receipt         countersigns the request's seal members (hybrid by default)
//   GET  /api/vault/anchor/{id}     the anchor it holds for the vault id, or 404
//   POST /api/vault/anchor          VERIFIES the update (both vault signatures over the update's
//                                   text, the algorithm members, previous_epoch equal to the epoch
//                                   it holds and epoch one more) and answers with the new anchor it
//                                   signed; a refused update gets 409 {"ok":false,"error":...}
//
// The signed texts are built here from their documented member order, independently of the
// client. Each endpoint has a fault switch: a status (404, 500), a redirect, ok=false with a
// well-formed record, a record for another vault id / key / header / file hash (re-signed, so
// only the comparison catches it), a broken node signature, a body over 2 MiB, text that is not
// JSON, or a stall.
//
//   zub::test::FakeVaultNode node;
//   ScopedEnv url("ZUB_NODE_URL", node.base_url());
//   node.set_fault(FakeVaultNode::Endpoint::anchor_fetch, FakeVaultNode::Fault::server_error);

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_server.hpp"

namespace zub::test {

class FakeVaultNode {
 public:
  enum class Endpoint { health, receipt, anchor_fetch, anchor_submit };
  enum class Fault {
    none,
    not_found,       // 404
    server_error,    // 503
    redirect,        // 302 to the same path
    refuse,          // 200 with ok=false and a well-formed record
    wrong_vault_id,  // the record names another vault (re-signed)
    wrong_vault_key,
    wrong_header_hash,
    wrong_vault_hash,  // anchors: another file hash (re-signed)
    bad_signature,     // the Ed25519 signature no longer verifies
    oversize,          // a valid record padded past 2 MiB
    not_json,
    stall,  // no answer for stall_time()
  };

  FakeVaultNode();
  ~FakeVaultNode();

  std::string base_url() const { return server_->base_url(); }
  TestServer& server() { return *server_; }

  void set_fault(Endpoint endpoint, Fault fault);
  void set_stall_time(std::chrono::milliseconds stall);
  // Sign receipts and anchors with both keys (default) or with Ed25519 alone.
  void set_hybrid(bool hybrid);
  void set_node_id(std::string node_id);

  std::string issuer_pubkey_b58() const;

  // Puts a signed anchor for a vault in place, as if the node had accepted it earlier.
  nlohmann::json put_anchor(const std::string& vault_id, const std::string& vault_pubkey,
                            const std::string& header_hash, const std::string& vault_sha256,
                            std::uint64_t epoch);
  std::optional<nlohmann::json> anchor(const std::string& vault_id) const;
  // A node-signed anchor record (not stored): for local anchor files and caches in tests.
  nlohmann::json sign_anchor(const std::string& vault_id, const std::string& vault_pubkey,
                             const std::string& header_hash, const std::string& vault_sha256,
                             std::uint64_t epoch) const;

  // Submitted updates: the body, and the refusal reason ("" when accepted).
  struct Submission {
    nlohmann::json body;
    std::string refused;
  };
  std::vector<Submission> submissions() const;
  std::size_t hits(Endpoint endpoint) const;

 private:
  void install();
  Fault fault(Endpoint endpoint) const;
  // Applies a record fault; true when the reply was written (status faults).
  bool answer_fault(Endpoint endpoint, const std::string& path, httplib::Response& res);
  void send_record(Endpoint endpoint, const char* member, nlohmann::json record,
                   httplib::Response& res);
  void sign_receipt(nlohmann::json& receipt) const;
  void sign_anchor_record(nlohmann::json& anchor) const;

  std::unique_ptr<TestServer> server_;
  mutable std::mutex mutex_;
  std::map<Endpoint, Fault> faults_;
  std::map<Endpoint, std::size_t> hits_;
  std::map<std::string, nlohmann::json> anchors_;
  std::vector<Submission> submissions_;
  std::chrono::milliseconds stall_{20000};
  bool hybrid_ = true;
  std::string node_id_ = "node-test-1";
};

}  // namespace zub::test
