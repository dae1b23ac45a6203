#pragma once
// A JSON-RPC endpoint on the loopback test server whose answers are set per method, for the
// cases a real node does not produce on demand (a wrong chain id, a missing fee method, a bad
// broadcast reply).

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/http_server.hpp"

namespace zub::evm_wallet::test {

class ScriptedRpc {
 public:
  ScriptedRpc() : server_(zub::test::TestServer::http()) {
    server_->on("POST", "/rpc", [this](const httplib::Request& req, httplib::Response& res) {
      const auto body = nlohmann::json::parse(req.body, nullptr, false);
      const std::string method = body.is_object() ? body.value("method", "") : "";
      std::lock_guard lock(mutex_);
      methods_.push_back(method);
      auto it = replies_.find(method);
      nlohmann::json reply = {{"jsonrpc", "2.0"}, {"id", 1}};
      if (it == replies_.end())
        reply["error"] = {{"code", -32601}, {"message", "method not found"}};
      else
        reply["result"] = it->second;
      res.set_content(reply.dump(), "application/json");
    });
  }
  std::string url() const { return server_->url("/rpc"); }
  void set(const std::string& method, nlohmann::json result) {
    std::lock_guard lock(mutex_);
    replies_[method] = std::move(result);
  }
  void remove(const std::string& method) {
    std::lock_guard lock(mutex_);
    replies_.erase(method);
  }
  std::vector<std::string> methods() const {
    std::lock_guard lock(mutex_);
    return methods_;
  }
  std::vector<zub::test::RecordedRequest> requests() const { return server_->requests(); }

 private:
  std::unique_ptr<zub::test::TestServer> server_;
  mutable std::mutex mutex_;
  std::map<std::string, nlohmann::json> replies_;
  std::vector<std::string> methods_;
};

}  // namespace zub::evm_wallet::test
