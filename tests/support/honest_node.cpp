/*
 * Answers the routes of a node with canned JSON from one local server. The constructor creates the
 * storage server and then calls install(), which sets the fake node's state, registers fixed
 * replies and a small JSON-RPC switch, and passes relay, public storage and NFT requests on to two
 * other local servers. cpp-httplib runs the first registered pattern that matches, so the order
 * inside install() matters and the catch-all has to come last. That catch-all notes unknown routes
 * in unanswered_, which the server's threads and the test share under mutex_.
 */
#include "support/honest_node.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace zub::test {
namespace {

using nlohmann::json;
using namespace honest;

void answer(httplib::Response& res, const json& body) { res.set_content(body.dump(), "application/json"); }

// A fixed honest reply for METHOD and a path pattern.
void fixed(TestServer& server, std::string_view method, const std::string& pattern, json body) {
  // The handler owns its copy of `body`, so the reply outlives the caller's json and is the same
  // for each request, whatever its query or body.
  server.on(method, pattern, [body = std::move(body)](const httplib::Request&, httplib::Response& res) {
    answer(res, body);
  });
}

json history_entry(int n, const std::string& type, const std::string& status) {
  const std::string digits = kTxHash.substr(2);
  // Rotates the 64 digits left by 7 * n places, so the entries get different hashes of full length
  // from one constant. For n = 1 the first seven digits, 9c4f2e7, move to the end and the hash
  // starts with 0xa1b3d5f6.
  std::string hash = "0x" + digits.substr(static_cast<std::size_t>(n) * 7 % 64) + digits.substr(0, static_cast<std::size_t>(n) * 7 % 64);
  return {{"tx_hash", hash},
          {"status", status},
          {"tx_type", type},
          {"sender", kMiningAddress},
          {"to", kPartnerAddress},
          {"amount_micro", 12500000 + n * 1000},
          {"timestamp", 1767225600 + n * 3600}};
}

int port_of(const std::string& base) { return std::stoi(base.substr(base.rfind(':') + 1)); }

// Requests to `patterns` passed on to the server at `base` and its replies passed back.
void forward(TestServer& server, std::initializer_list<const char*> patterns, const std::string& base) {
  // The port is read once, at registration, so the server at `base` must already be bound and must
  // keep its port.
  const int port = port_of(base);
  for (const char* method : {"GET", "POST"}) {
    for (const char* pattern : patterns) {
      // `method` is captured as a pointer, which stays valid because it points to a string
      // literal.
      server.on(method, pattern, [port, method](const httplib::Request& req, httplib::Response& res) {
        // Each request gets its own client, so handlers running at the same time share no
        // connection.
        httplib::Client peer("127.0.0.1", port);
        httplib::Headers headers;
        // Host and Content-Length describe the incoming connection and body, and the client sets
        // its own for the peer. The REMOTE_ and LOCAL_ entries are added by cpp-httplib on the
        // server side and were never sent by the caller.
        for (const auto& [name, value] : req.headers)
          if (name != "Host" && name != "Content-Length" && !name.starts_with("REMOTE_") && !name.starts_with("LOCAL_"))
            headers.emplace(name, value);
        const std::string type = req.get_header_value("Content-Type");
        // `target` still carries the query string, which `path` would lose.
        auto reply = std::string(method) == "GET" ? peer.Get(req.target, headers)
                                                  : peer.Post(req.target, headers, req.body, type);
        // No reply at all, such as a refused connection, becomes an empty 502. An error status
        // from the peer is a reply and is passed back unchanged below.
        if (!reply) {
          res.status = 502;
          return;
        }
        res.status = reply->status;
        // Only the status, the body and the Content-Type go back; the peer's other headers are
        // dropped.
        res.set_content(reply->body, reply->get_header_value("Content-Type"));
      });
    }
  }
}

}  // namespace

HonestNode::HonestNode() : storage_(std::make_unique<FakeStorageServer>(kStorageToken, kStoragePath)) {
  // node_, relay_ and nft_ are already constructed here, since members are built before the
  // constructor body, so install() can ask them for their addresses.
  install();
}
HonestNode::~HonestNode() = default;

std::string HonestNode::storage_url() const { return storage_->base_url(); }

std::string HonestNode::console_env() const {
  const std::string base = base_url();
  // The text ends in a space so that a command can be appended directly. Both RPC variables name
  // the same /rpc route, so the two chains give identical answers.
  return "ZUB_NODE_URL='" + base + "' ZUB_ADMIN_URL='" + base + "' ZUB_CLI_AUTH_KEY=" + std::string(64, 'd') +
         " ZUB_CONTROL_TOKEN=node-control-token" +
         " ZUB_ETH_RPC_URL='" + rpc_url() + "' ZUB_BSC_RPC_URL='" + rpc_url() + "' ";
}

std::vector<std::string> HonestNode::unanswered() const {
  // Handler threads append to the list while a test may be reading it, so the copy is taken under
  // the lock.
  std::lock_guard lock(mutex_);
  return unanswered_;
}

void HonestNode::install() {
  TestServer& s = node_.server();
  node_.set_chain_id("zub-mainnet-1");
  node_.set_status({{"node_id", kNodeId},
                    {"role", "miner"},
                    {"chain_id", "zub-mainnet-1"},
                    {"height", 1284733},
                    {"peer_count", 17},
                    {"uptime_secs", 1209631},
                    {"synced", true},
                    {"sync_status", "synced"},
                    {"mining_address", kMiningAddress},
                    {"genesis_hash", kGenesisHash}});
  node_.fix_balance(FakeZubNode::FixedReply{200, json{{"ok", true}, {"balance", kBalance}}.dump()});
  std::vector<json> txs;
  // Entries 0 and 3 are mining rewards, the others transfers; only entry 0 is pending. This gives
  // a history screen both types and both statuses.
  for (int n = 0; n < 6; ++n) txs.push_back(history_entry(n, n % 3 == 0 ? "mining_reward" : "transfer", n == 0 ? "pending" : "confirmed"));
  node_.set_default_history(std::move(txs));

  fixed(s, "GET", "/node/identity", {{"node_id", kNodeId}, {"role", "miner"}, {"device_id", "dev-4f2a9c7e1b3d5f60"}, {"owner", kMiningAddress}});
  fixed(s, "POST", "/node/enroll", {{"ok", true}, {"node_id", kNodeId}, {"role", "miner"}, {"chain_id", "zub-mainnet-1"}});
  // Only the reply says that the node stops: this handler changes nothing and the server goes on
  // answering.
  fixed(s, "POST", "/node/kill_switch", {{"ok", true}, {"message", "command accepted; the node stops within one block"}});

  // Mining.
  const json stats = {{"status", "active"},        {"hashrate_hs", 1532.7},       {"node_kind", "full"},
                      {"blocks_found", 12},        {"pow_backend", "randomx"},    {"randomx_active", true},
                      {"difficulty", 48213377},    {"network_hashrate_hs", 9.4e6}, {"total_earned", "3125.500000"},
                      {"reward_address", kMiningAddress}};
  fixed(s, "GET", "/miner/status", {{"miner", {{"running", true}, {"registered", true}, {"stats", stats}}}});
  fixed(s, "POST", "/miner/enroll", {{"ok", true}, {"status", "enrolled"}});
  fixed(s, "POST", "/miner/start", {{"ok", true}, {"status", "started"}});
  fixed(s, "POST", "/miner/stop", {{"ok", true}, {"status", "stopped"}});
  // Four rewards at heights 1284600, 1284637, 1284674 and 1284711, all below the height in the
  // status. Their sum, 4 * 781250000 = 3125000000, is the total sent below and must change with
  // them; it does not fit a 32-bit int, hence the LL.
  json rewards = json::array();
  for (int n = 0; n < 4; ++n)
    rewards.push_back({{"height", 1284600 + n * 37}, {"reward_micro", 781250000}, {"block_hash", kBlockHash}});
  fixed(s, "GET", "/miner/rewards", {{"ok", true}, {"total_reward_micro", 3125000000LL}, {"rewards", rewards}});
  fixed(s, "GET", "/miner/subnet/status",
        {{"status", "active"}, {"subnet_id", "subnet-eu-central-7f3c9a0b"}, {"members", json::array({kNodeId})}});
  fixed(s, "GET", "/miner/activity",
        {{"ok", true}, {"status", "active"}, {"amv_score", 87}, {"amv_eligible", true}, {"consecutive_bad_epochs", 0}, {"epochs_recorded", 412}});
  fixed(s, "GET", "/mining/stats/peers", {{"ok", true}, {"miners_total", 1873}, {"registered_miners_total", 1640}});
  fixed(s, "POST", "/admin/token/mint", {{"ok", true}, {"token", "zub-node-7f3c9a0b21d4e5f6a7b8c9d0e1f2a3b4"}});
  fixed(s, "POST", "/admin/mining/cabinet/issue",
        {{"route_id", "route-5e1f0a7c9b3d42e8"}, {"mining_token", "mtk_3b9d1f0a2c4e6b8d0f1a3c5e7b9d2f4a"}, {"nonce", "n-7c9e2b4d6f81"}, {"ttl_secs", 3600}});

  // QIP, secure file bundles.
  fixed(s, "POST", "/qip/records",
        {{"ok", true}, {"record", {{"record_id", "qiprec-5e1f0a7c9b3d42e8a6c1f07d"}, {"height", 1284734}}}, {"qip_root", kGenesisHash}});
  // The record id and height repeat those of the POST /qip/records reply, so a lookup after a
  // registration finds the same record, whatever hash is asked for.
  fixed(s, "GET", "/qip/by-hash/.*",
        {{"records", json::array({{{"record_id", "qiprec-5e1f0a7c9b3d42e8a6c1f07d"}, {"status", "verified"}, {"height", 1284734},
                                   {"artifact_name", "contract-draft-final-v3.pdf"}, {"author", kMiningAddress}}})}});
  fixed(s, "POST", "/r/create", {{"ok", true}, {"id", "b7f3c2a9e41d4f6c8a2b5d0e9c1f7a36"}});

  // The node's storage.
  fixed(s, "GET", "/storage/capacity",
        {{"ok", true}, {"capacity", {{"total_bytes", 2199023255552LL}, {"used_bytes", 418161803264LL}, {"free_bytes", 1780861452288LL}}}});
  fixed(s, "GET", "/storage/uploads", {{"ok", true}, {"uploads", json::array()}});

  // The Multi Wallet's JSON-RPC.
  s.on("POST", "/rpc", [](const httplib::Request& req, httplib::Response& res) {
    // With exceptions off, a malformed body parses to a discarded value instead of throwing. It is
    // not an object, so it gets an empty method, id 1 and the "method not found" error; a batch
    // array ends the same way.
    const json body = json::parse(req.body, nullptr, false);
    const std::string method = body.is_object() ? body.value("method", "") : "";
    json reply = {{"jsonrpc", "2.0"}, {"id", body.is_object() && body.contains("id") ? body["id"] : json(1)}};
    // Quantities are hex strings, as Ethereum's JSON-RPC sends them: "0x5208" is 21000 and
    // "0x3b9aca00" is 1000000000. The reply to eth_sendRawTransaction is a constant and does not
    // depend on the transaction sent. An unknown method is answered here, so it does not show up
    // in unanswered().
    if (method == "eth_chainId") reply["result"] = "0x1";
    else if (method == "eth_getBalance") reply["result"] = kEthBalanceWei;
    else if (method == "eth_getTransactionCount") reply["result"] = "0x7";
    else if (method == "eth_getBlockByNumber") reply["result"] = {{"number", "0x13a5c2f"}, {"baseFeePerGas", "0x3b9aca00"}};
    else if (method == "eth_maxPriorityFeePerGas" || method == "eth_gasPrice") reply["result"] = "0x3b9aca00";
    else if (method == "eth_estimateGas") reply["result"] = "0x5208";
    else if (method == "eth_sendRawTransaction") reply["result"] = kTxHash;
    else reply["error"] = {{"code", -32601}, {"message", "method not found"}};
    answer(res, reply);
  });

  // The chat relay, the public file store and the NFTs, as the node serves them.
  forward(s, {"/relay/.*", "/public-storage/.*"}, relay_.site_base());
  forward(s, {"/nft/.*"}, nft_.base_url());

  // Last: whatever no route above took.
  for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
    s.on(method, ".*", [this, method](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        // The key uses the path without its query, so /a?x=1 and /a?x=2 count as one missing
        // route.
        const std::string route = std::string(method) + " " + req.path;
        if (std::find(unanswered_.begin(), unanswered_.end(), route) == unanswered_.end()) unanswered_.push_back(route);
      }
      res.status = 404;
      answer(res, {{"ok", false}, {"error", "not found"}});
    });
  }
}

}  // namespace zub::test
