#pragma once
// A local guard service on 127.0.0.1 for the guard client's tests, built on TestServer. It serves
// every "/guard/" endpoint the client uses and holds the client to the guard's rules:
//
// - every request but GET /guard/status must carry "Authorization: Bearer {api key}", a
//   timestamp within 300 s of now and a 32-hex-digit nonce it has not seen before (401 otherwise);
// - GET /guard/info hands out a fresh `guard_nonce`; POST /guard/connect and /guard/recover must
//   sign the six-line text over a nonce it handed out (each nonce works once) with an Ed25519 key
//   and an ML-DSA-65 key that both verify, else 403; an accepted one gets a new `session_token`;
// - /guard/session/refresh and /guard/session/close need the current session token (401 else).
//
// Every other endpoint answers {"ok":true,"status":..., "received": body} (values typed into the
// path come back decoded as "id" / "module"). Any endpoint can give a fixed reply instead.
//
//   zub::test::FakeGuard guard("ab..64 hex..");
//   ... ZUB_GUARD_URL=guard.base_url(), guard_api.key holding the key ...
//   EXPECT_EQ(guard.calls().back().path, "/guard/members");

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_server.hpp"

namespace zub::test {

class FakeGuard {
 public:
  struct Call {
    std::string method;
    std::string path;    // decoded
    std::string target;  // as sent
    nlohmann::json body;  // null when there was none or it was not JSON
    std::optional<std::string> authorization, timestamp, nonce, session_token;
    int status = 0;       // what the fake answered
    std::string refusal;  // why it refused, when it did
  };

  explicit FakeGuard(std::string api_key);
  ~FakeGuard();

  std::string base_url() const { return server_->base_url(); }
  TestServer& server() { return *server_; }

  // A fixed reply for METHOD and exact (decoded) path; nullopt restores the behaviour.
  void fix(const std::string& method, const std::string& path, std::optional<int> status,
           std::string body = "");
  // Members added to the replies of /guard/info, /guard/status, /guard/subnet/dashboard.
  void set_info(nlohmann::json members);
  void set_status(nlohmann::json members);
  void set_dashboard(nlohmann::json members);

  std::vector<Call> calls() const;
  std::size_t refresh_count() const;
  // The token issued by the last accepted connect or recover ("" before any).
  std::string current_token() const;
  // The verified Ed25519 key (base58) of the last accepted connect or recover.
  std::string owner() const;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  int route(Call& call, nlohmann::json& reply);
  std::string check_auth(const Call& call);
  std::string verify_signed(const Call& call, bool recover);

  std::unique_ptr<TestServer> server_;
  std::string api_key_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::set<std::string> seen_nonces_;
  std::set<std::string> issued_guard_nonces_;
  std::map<std::pair<std::string, std::string>, std::pair<int, std::string>> fixed_;
  nlohmann::json info_ = nlohmann::json::object();
  nlohmann::json status_ = nlohmann::json::object();
  nlohmann::json dashboard_ = nlohmann::json::object();
  std::string token_;
  std::string owner_;
  std::uint64_t counter_ = 0;
  std::size_t refreshes_ = 0;
};

}  // namespace zub::test
