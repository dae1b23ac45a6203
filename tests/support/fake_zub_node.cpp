/*
 * Answers a wallet client's HTTP requests from in-memory maps, changed both by the setters a test
 * calls and by transfers that pass the checks. One mutex guards that state, because handlers and
 * test code may run on different threads. A submitted transfer is parsed, checked without touching
 * any state, then applied to the nonce and history maps, which the account and history routes read
 * back on later requests. Balances stay apart from this path: a transfer moves no amount between
 * them.
 */
#include "support/fake_zub_node.hpp"

#include <array>

#include <fmt/format.h>

#include "codec/base58.hpp"
#include "codec/base64.hpp"
#include "codec/hex.hpp"
#include "codec/percent.hpp"
#include "crypto/blake3.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"

namespace zub::test {
namespace {

void json_reply(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// Returns true once the reply is written, so a handler can stop there; false leaves the response
// untouched for normal handling. Callers hold the mutex, since the reference points at a member
// that a setter may replace.
bool fixed(const std::optional<FakeZubNode::FixedReply>& reply, httplib::Response& res) {
  if (!reply) return false;
  res.status = reply->status;
  res.set_content(reply->body, "application/json");
  return true;
}

// Hashes a fixed tag, then the Ed25519 key, then the ML-DSA key, and keeps the first 20 of the 32
// digest bytes: 40 hex digits, so 44 characters with the prefix. Changing the order or the tag
// gives every key pair another address.
std::string address_of(const Bytes& ed_public, const Bytes& mldsa_public) {
  crypto::Blake3 h = crypto::Blake3::hasher();
  h.update(as_bytes("zub-pq-addr-v2"));
  h.update(ed_public);
  h.update(mldsa_public);
  std::array<std::uint8_t, 32> digest{};
  h.finalize(digest);
  return "zub1" + codec::hex_encode(ByteView(digest.data(), 20));
}

// Gives null for an absent name, and also when the value is not an object, so a lookup never
// throws or inserts. The pointer refers into the given JSON and lasts only as long as that value
// stays unchanged.
const nlohmann::json* member(const nlohmann::json& o, const char* name) {
  auto it = o.find(name);
  return it == o.end() ? nullptr : &*it;
}

}  // namespace

// Routes are installed in the body, after every member is constructed, because the handlers
// capture this object.
FakeZubNode::FakeZubNode() : server_(TestServer::http()) { install(); }
// Its handlers read the members declared after the server: stop it before they go.
FakeZubNode::~FakeZubNode() { server_.reset(); }

void FakeZubNode::set_chain_id(std::string chain_id) {
  std::lock_guard lock(mutex_);
  chain_id_ = std::move(chain_id);
}
// The value is the last nonce used, not the next one: after setting 7, only a transfer with nonce
// 8 is accepted.
void FakeZubNode::set_account(const std::string& address, std::uint64_t nonce) {
  std::lock_guard lock(mutex_);
  nonces_[address] = nonce;
}
std::uint64_t FakeZubNode::account_nonce(const std::string& address) const {
  std::lock_guard lock(mutex_);
  auto it = nonces_.find(address);
  return it == nonces_.end() ? 0 : it->second;
}
// Kept as text and returned verbatim as a JSON string, so a test can supply an amount that is not
// a number.
void FakeZubNode::set_balance(const std::string& address, std::string balance_text) {
  std::lock_guard lock(mutex_);
  balances_[address] = std::move(balance_text);
}
void FakeZubNode::add_history(const std::string& address, nlohmann::json tx) {
  std::lock_guard lock(mutex_);
  history_[address].push_back(std::move(tx));
}
void FakeZubNode::fix_chain_info(std::optional<FixedReply> reply) {
  std::lock_guard lock(mutex_);
  chain_info_ = std::move(reply);
}
void FakeZubNode::fix_account(std::optional<FixedReply> reply) {
  std::lock_guard lock(mutex_);
  account_ = std::move(reply);
}
void FakeZubNode::fix_transfer(std::optional<FixedReply> reply) {
  std::lock_guard lock(mutex_);
  transfer_ = std::move(reply);
}
void FakeZubNode::fix_history(std::optional<FixedReply> reply) {
  std::lock_guard lock(mutex_);
  history_reply_ = std::move(reply);
}
void FakeZubNode::fix_balance(std::optional<FixedReply> reply) {
  std::lock_guard lock(mutex_);
  balance_ = std::move(reply);
}
void FakeZubNode::set_default_history(std::vector<nlohmann::json> txs) {
  std::lock_guard lock(mutex_);
  default_history_ = std::move(txs);
}
void FakeZubNode::set_status(nlohmann::json status) {
  std::lock_guard lock(mutex_);
  status_ = std::move(status);
}
// Returns a copy made under the lock, so a test can walk it while further requests are being
// recorded.
std::vector<FakeZubNode::Transfer> FakeZubNode::transfers() const {
  std::lock_guard lock(mutex_);
  return transfers_;
}

// Checks run from shape to state to cryptography, and the first failure decides the reason. It
// takes the mutex itself, so a caller must not already hold it.
std::string FakeZubNode::verify_transfer(const nlohmann::json& body) const {
  if (!body.is_object()) return "body is not a JSON object";
  const char* texts[] = {"chain_id", "command_id", "from", "to", "public_key_b58", "signature_b58"};
  for (const char* name : texts) {
    const nlohmann::json* v = member(body, name);
    if (!v || !v->is_string()) return fmt::format("{} must be a string", name);
  }
  const char* numbers[] = {"amount_micro", "expiry_height", "fee", "nonce"};
  for (const char* name : numbers) {
    const nlohmann::json* v = member(body, name);
    // Parsed JSON text such as 5000 counts as unsigned, while -1 and 5000.0 do not. A body built
    // in C++ from a plain int is stored as signed and is refused here, so tests calling this
    // directly need unsigned values.
    if (!v || !v->is_number_unsigned()) return fmt::format("{} must be an unsigned integer", name);
  }
  const nlohmann::json* use_pq = member(body, "use_pq");
  if (!use_pq || *use_pq != true) return "use_pq must be true";
  const nlohmann::json* pk = member(body, "pk_pq");
  const nlohmann::json* sig = member(body, "sig_pq");
  if (!pk || !sig || !pk->is_object() || !sig->is_object()) return "pk_pq and sig_pq must be objects";
  for (auto [o, name] : {std::pair{pk, "dilithium_pk_b64"}, std::pair{pk, "ed25519_pk_b64"},
                         std::pair{sig, "dilithium_sig_b64"}, std::pair{sig, "ed25519_sig_b64"}}) {
    const nlohmann::json* v = member(*o, name);
    if (!v || !v->is_string()) return fmt::format("{} must be a string", name);
  }

  // The type checks above guarantee that these conversions do not throw.
  const std::string chain_id = body["chain_id"].get<std::string>();
  const std::string from = body["from"].get<std::string>();
  const std::string to = body["to"].get<std::string>();
  const std::uint64_t amount = body["amount_micro"].get<std::uint64_t>();
  const std::uint64_t fee = body["fee"].get<std::uint64_t>();
  const std::uint64_t nonce = body["nonce"].get<std::uint64_t>();
  const std::uint64_t expiry = body["expiry_height"].get<std::uint64_t>();
  {
    // The lock covers only the comparison with shared state and is released before the slower
    // signature work.
    std::lock_guard lock(mutex_);
    if (chain_id != chain_id_) return "wrong chain id";
    auto it = nonces_.find(from);
    // An address never seen counts as nonce 0, so its first transfer must carry 1.
    const std::uint64_t current = it == nonces_.end() ? 0 : it->second;
    if (nonce != current + 1) return fmt::format("bad nonce: expected {}", current + 1);
  }
  if (fee != 5000) return "fee must be 5000";
  if (expiry != 0) return "expiry_height must be 0";
  // For sender zub1ab and nonce 8 the id must be exactly wallet_transfer_zub1ab_8.
  if (body["command_id"] != fmt::format("wallet_transfer_{}_{}", from, nonce)) return "bad command_id";
  if (to.empty()) return "empty recipient";

  auto ed_pub = codec::base64_decode(body["pk_pq"]["ed25519_pk_b64"].get<std::string>());
  auto ed_pub58 = codec::base58_decode(body["public_key_b58"].get<std::string>(), 64);
  auto ed_sig = codec::base64_decode(body["sig_pq"]["ed25519_sig_b64"].get<std::string>());
  auto ed_sig58 = codec::base58_decode(body["signature_b58"].get<std::string>(), 64);
  auto ml_pub = codec::base64_decode(body["pk_pq"]["dilithium_pk_b64"].get<std::string>());
  auto ml_sig = codec::base64_decode(body["sig_pq"]["dilithium_sig_b64"].get<std::string>());
  // All six decodes are tested together before any is dereferenced below.
  if (!ed_pub || !ed_pub58 || !ed_sig || !ed_sig58 || !ml_pub || !ml_sig) return "bad key or signature encoding";
  if (*ed_pub != *ed_pub58) return "public_key_b58 and ed25519_pk_b64 differ";
  if (*ed_sig != *ed_sig58) return "signature_b58 and ed25519_sig_b64 differ";
  // Ties the sender to the supplied keys; without it, anyone could sign with their own pair and
  // name another account.
  if (address_of(*ed_pub, *ml_pub) != from) return "from is not the address of the public keys";

  // Field order and separators must match the signer's byte for byte, for example
  // zub-testnet-7|A|B|1000|5000|8|0 for amount 1000, fee 5000, nonce 8 and expiry 0.
  const std::string text =
      fmt::format("{}|{}|{}|{}|{}|{}|{}", chain_id, from, to, amount, fee, nonce, expiry);
  auto ed_ok = crypto::ed25519_verify(*ed_pub, as_bytes(text), *ed_sig);
  // The outer result tells whether verification ran and the inner one its verdict; a failure of
  // either refuses the transfer.
  if (!ed_ok || !*ed_ok) return "ed25519 signature does not verify";
  auto ml_ok = crypto::mldsa_verify(as_bytes(text), *ml_sig, *ml_pub);
  if (!ml_ok || !*ml_ok) return "ML-DSA-65 signature does not verify";
  return "";
}

void FakeZubNode::install() {
  // What the interactive mode asks on every pass of its main menu.
  server_->on("GET", "/health", [](const httplib::Request&, httplib::Response& res) {
    json_reply(res, 200, {{"ok", true}});
  });
  server_->on("GET", "/node/status", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    if (status_) return json_reply(res, 200, *status_);
    json_reply(res, 200, {{"chain_id", chain_id_}, {"height", 1234}, {"genesis_hash", std::string(64, '0')}});
  });
  server_->on("GET", "/chain/info", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    if (fixed(chain_info_, res)) return;
    json_reply(res, 200, {{"chain_id", chain_id_}, {"height", 1234}});
  });
  server_->on("GET", R"(/account/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    if (fixed(account_, res)) return;
    const std::string address = req.matches[1];
    auto it = nonces_.find(address);
    json_reply(res, 200, {{"address", address}, {"nonce", it == nonces_.end() ? 0 : it->second}});
  });
  server_->on("GET", "/wallet/balance", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    if (fixed(balance_, res)) return;
    const std::string address = req.get_param_value("addr");
    auto it = balances_.find(address);
    json_reply(res, 200, {{"address", address}, {"balance", it == balances_.end() ? "0" : it->second}});
  });
  server_->on("GET", R"(/wallet/history/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    if (fixed(history_reply_, res)) return;
    const std::string address = codec::percent_decode(std::string(req.matches[1]));
    const std::uint64_t limit = std::stoull(req.has_param("limit") ? req.get_param_value("limit") : "20");
    const std::uint64_t offset = std::stoull(req.has_param("offset") ? req.get_param_value("offset") : "0");
    const auto own = history_.find(address);
    // The default list serves only addresses without an entry of their own. Once a transfer or an
    // added item gives an address its own list, the defaults no longer show for it.
    const std::vector<nlohmann::json>& all = own != history_.end() ? own->second : default_history_;
    nlohmann::json txs = nlohmann::json::array();
    // With 25 entries, offset 20 and limit 10 yield indexes 20 to 24; an offset past the end
    // yields an empty array. The count in the reply stays 25, the full total rather than the page
    // size.
    for (std::uint64_t i = offset; i < all.size() && i < offset + limit; ++i) txs.push_back(all[i]);
    json_reply(res, 200, {{"ok", true}, {"address", address}, {"txs", txs}, {"limit", limit},
                          {"offset", offset}, {"count", all.size()}});
  });
  server_->on("POST", "/wallet/transfer", [this](const httplib::Request& req, httplib::Response& res) {
    Transfer t;
    // Parsing with exceptions off marks bad text as discarded; it is turned into null so the check
    // refuses it as a non-object.
    t.body = nlohmann::json::parse(req.body, nullptr, false);
    if (t.body.is_discarded()) t.body = nullptr;
    {
      std::lock_guard lock(mutex_);
      // With a fixed reply the body is recorded unchecked: accepted stays false, the reason stays
      // empty, and neither nonce nor history changes.
      if (transfer_) {
        transfers_.push_back(t);
        fixed(transfer_, res);
        return;
      }
    }
    // Called after the scope above has released the mutex, which is not recursive; holding it here
    // would deadlock.
    t.reason = verify_transfer(t.body);
    t.accepted = t.reason.empty();
    std::lock_guard lock(mutex_);
    if (!t.accepted) {
      transfers_.push_back(t);
      json_reply(res, 400, {{"ok", false}, {"error", t.reason}});
      return;
    }
    const std::string from = t.body["from"].get<std::string>();
    const std::string to = t.body["to"].get<std::string>();
    const std::uint64_t nonce = t.body["nonce"].get<std::uint64_t>();
    // Storing the accepted nonce makes a repeat of the same body fail: after 8, only 9 passes.
    nonces_[from] = nonce;
    // The hash covers the raw request bytes, so the same members with different spacing get a
    // different transaction hash.
    std::array<std::uint8_t, 32> h = crypto::blake3_hash(as_bytes(req.body));
    const std::string tx_hash = codec::hex_encode(h);
    nlohmann::json tx = {{"tx_hash", tx_hash},        {"status", "pending"},
                         {"tx_type", "transfer"},     {"sender", from},
                         {"to", to},                  {"amount_micro", t.body["amount_micro"]},
                         {"timestamp", 1767225600}};
    history_[from].push_back(tx);
    // A transfer to oneself is listed once, not twice.
    if (to != from) history_[to].push_back(tx);
    // Recorded before the handler returns, so a test that has received the reply already finds the
    // transfer in the list.
    transfers_.push_back(t);
    json_reply(res, 200, {{"ok", true}, {"tx_hash", tx_hash}});
  });
}

}  // namespace zub::test
