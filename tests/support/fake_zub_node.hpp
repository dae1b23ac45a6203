#pragma once
// A ZUB node on 127.0.0.1 for wallet tests, built on TestServer. It keeps account nonces,
// balances and per-address history, and it VERIFIES every transfer the way a node must: it
// rebuilds the "|"-joined signed text from the request's members, checks that the Ed25519 key in
// base58 and in base64 agree, that the sender address belongs to the two public keys, that the
// chain id, nonce, fee and command id are right, and that both signatures verify (Ed25519 with
// the strict verifier, ML-DSA-65). A refused transfer gets 400 {"ok":false,"error":...}; an
// accepted one 200 {"ok":true,"tx_hash":...}, bumps the sender's nonce and lands in the history
// of both parties.
//
//   zub::test::FakeZubNode node;
//   node.set_account("zub1...", 7);
//   ... wallet_send_zub(node.base_url(), ...) ...
//   EXPECT_TRUE(node.transfers().at(0).accepted);
//
// It also answers the interactive mode's probes: GET /health and GET /node/status.
//
// Every endpoint can instead give a fixed reply (any status and body) to test the client's
// handling of a broken node.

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

class FakeZubNode {
 public:
  struct Transfer {
    nlohmann::json body;  // the request as received (null when it was not JSON)
    bool accepted = false;
    std::string reason;  // why it was refused
  };
  struct FixedReply {
    int status = 200;
    std::string body;
  };

  FakeZubNode();
  ~FakeZubNode();

  std::string base_url() const { return server_->base_url(); }
  TestServer& server() { return *server_; }

  void set_chain_id(std::string chain_id);
  void set_account(const std::string& address, std::uint64_t nonce);
  std::uint64_t account_nonce(const std::string& address) const;
  void set_balance(const std::string& address, std::string balance_text);
  // Appends a history entry (a JSON object as the node returns it) for `address`.
  void add_history(const std::string& address, nlohmann::json tx);
  // The history of every address that has none of its own.
  void set_default_history(std::vector<nlohmann::json> txs);

  // Fixed replies in place of the endpoint's behaviour (nullopt restores it).
  void fix_chain_info(std::optional<FixedReply> reply);
  void fix_account(std::optional<FixedReply> reply);
  void fix_transfer(std::optional<FixedReply> reply);
  void fix_history(std::optional<FixedReply> reply);
  void fix_balance(std::optional<FixedReply> reply);
  // What GET /node/status answers (an object), in place of the chain id, height and a genesis hash.
  void set_status(nlohmann::json status);

  std::vector<Transfer> transfers() const;

  // The reason a transfer body would be refused, or "" when it verifies (no state change).
  std::string verify_transfer(const nlohmann::json& body) const;

 private:
  void install();

  std::unique_ptr<TestServer> server_;
  mutable std::mutex mutex_;
  std::string chain_id_ = "zub-testnet-7";
  std::map<std::string, std::uint64_t> nonces_;
  std::map<std::string, std::string> balances_;
  std::map<std::string, std::vector<nlohmann::json>> history_;
  std::vector<nlohmann::json> default_history_;
  std::vector<Transfer> transfers_;
  std::optional<FixedReply> chain_info_, account_, transfer_, history_reply_, balance_;
  std::optional<nlohmann::json> status_;
};

}  // namespace zub::test
