/*
 * Answers guard API requests locally and keeps a record of them for tests to inspect. A request
 * enters through handle, which turns it into a Call and then uses the fixed reply set for its
 * method and decoded path, or else lets route decide. route runs check_auth for everything but the
 * status endpoint, verify_signed for connect and recover, and falls back on the table of plain
 * endpoints. handle holds the mutex across all of these, so the helpers must read members
 * directly: the public accessors would lock it a second time and deadlock.
 */
#include "support/fake_guard.hpp"

#include <chrono>
#include <random>

#include <fmt/format.h>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "codec/percent.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"

namespace zub::test {
namespace {

// What a plain endpoint answers in `status`, by method and path with "{}" for a typed value.
const std::map<std::pair<std::string, std::string>, std::string>& plain_routes() {
  // A key has to match the shape that route builds, in which one typed segment is written as {}. A
  // path with two typed values would find no entry.
  static const std::map<std::pair<std::string, std::string>, std::string> routes = {
      {{"POST", "/guard/verify-usb"}, "usb_verified"},
      {{"POST", "/guard/activate"}, "activated"},
      {{"POST", "/guard/vps/install-token"}, "install_token_issued"},
      {{"POST", "/guard/wallet/bind"}, "wallet_bound"},
      {{"POST", "/guard/subnet/create"}, "subnet_created"},
      {{"GET", "/guard/subnet/status"}, "subnet_status"},
      {{"GET", "/guard/subnet/info"}, "subnet_info"},
      {{"GET", "/guard/subnet/members"}, "subnet_members"},
      {{"GET", "/guard/subnet/rewards"}, "subnet_rewards"},
      {{"POST", "/guard/subnet/invite/create"}, "invite_created"},
      {{"POST", "/guard/subnet/invite/revoke"}, "invite_revoked"},
      {{"GET", "/guard/profile"}, "profile"},
      {{"PUT", "/guard/profile"}, "profile_updated"},
      {{"GET", "/guard/members"}, "members"},
      {{"POST", "/guard/members"}, "member_added"},
      {{"DELETE", "/guard/members/{}"}, "member_removed"},
      {{"POST", "/guard/members/role"}, "member_role_set"},
      {{"GET", "/guard/modules"}, "modules"},
      {{"POST", "/guard/modules/{}/enable"}, "module_enabled"},
      {{"POST", "/guard/modules/{}/disable"}, "module_disabled"},
      {{"GET", "/guard/peers"}, "peers"},
      {{"POST", "/guard/peers"}, "peer_added"},
      {{"DELETE", "/guard/peers/{}"}, "peer_removed"},
      {{"GET", "/guard/miner/status"}, "miner_status"},
      {{"POST", "/guard/miner/threads"}, "miner_threads_set"},
      {{"POST", "/guard/miner/start"}, "miner_started"},
      {{"POST", "/guard/miner/stop"}, "miner_stopped"},
      {{"GET", "/guard/mining/status"}, "mining_status"},
      {{"GET", "/guard/mining/rewards"}, "mining_rewards"},
      {{"GET", "/guard/storage/status"}, "storage_status"},
      {{"GET", "/guard/witness/status"}, "witness_status"},
  };
  return routes;
}

// Splits before decoding, so an encoded slash stays inside its segment: "/guard/peers/a%2Fb?x=1"
// gives "guard", "peers" and "a/b".
std::vector<std::string> decoded_segments(const std::string& target) {
  std::string path = target.substr(0, target.find('?'));
  std::vector<std::string> segments;
  std::size_t start = 1;
  for (;;) {
    std::size_t end = path.find('/', start);
    // For the last segment end is npos, and substr cuts the oversized count at the end of the
    // path.
    segments.push_back(codec::percent_decode(path.substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return segments;
}

std::optional<std::string> header_of(const httplib::Request& req, const char* name) {
  if (!req.has_header(name)) return std::nullopt;
  return req.get_header_value(name);
}

// Writes two digits per byte, so 16 bytes give 32 digits. The engine is seeded once and later
// calls continue its sequence.
std::string random_hex(std::size_t bytes) {
  static std::mt19937_64 rng(std::random_device{}());
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) out += fmt::format("{:02x}", rng() & 0xff);
  return out;
}

std::int64_t now_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A body that is not an object, a missing member and a member of another type all give "", so
// callers need one test. contains must come first, because operator[] on a const object requires
// the key to exist.
std::string text_member(const nlohmann::json& body, const char* name) {
  if (!body.is_object() || !body.contains(name) || !body[name].is_string()) return {};
  return body[name].get<std::string>();
}

}  // namespace

FakeGuard::FakeGuard(std::string api_key) : server_(TestServer::http()), api_key_(std::move(api_key)) {
  for (const char* method : {"GET", "POST", "PUT", "DELETE"})
    server_->on(method, "/guard/.*",
                [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
}

// Its handlers read the members declared after the server: stop it before they go.
FakeGuard::~FakeGuard() { server_.reset(); }

// The reply applies before route is consulted, so a fixed endpoint checks no credentials, uses up
// no nonce and leaves the session as it was.
void FakeGuard::fix(const std::string& method, const std::string& path, std::optional<int> status,
                    std::string body) {
  std::lock_guard lock(mutex_);
  if (status)
    fixed_[{method, path}] = {*status, std::move(body)};
  else
    fixed_.erase({method, path});
}

// Replaces the earlier object instead of merging into it. route writes guard_nonce afterwards, so
// a member of that name is overwritten.
void FakeGuard::set_info(nlohmann::json members) {
  std::lock_guard lock(mutex_);
  info_ = std::move(members);
}
void FakeGuard::set_status(nlohmann::json members) {
  std::lock_guard lock(mutex_);
  status_ = std::move(members);
}
void FakeGuard::set_dashboard(nlohmann::json members) {
  std::lock_guard lock(mutex_);
  dashboard_ = std::move(members);
}

std::vector<FakeGuard::Call> FakeGuard::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}
std::size_t FakeGuard::refresh_count() const {
  std::lock_guard lock(mutex_);
  return refreshes_;
}
std::string FakeGuard::current_token() const {
  std::lock_guard lock(mutex_);
  return token_;
}
std::string FakeGuard::owner() const {
  std::lock_guard lock(mutex_);
  return owner_;
}

void FakeGuard::handle(const httplib::Request& req, httplib::Response& res) {
  Call call;
  call.method = req.method;
  call.target = req.target;
  call.path = "";
  for (const std::string& segment : decoded_segments(req.target)) call.path += "/" + segment;
  if (!req.body.empty()) call.body = nlohmann::json::parse(req.body, nullptr, false);
  // The non-throwing parse marks bad JSON as discarded; null is stored instead so that the body
  // can still be dumped and compared.
  if (call.body.is_discarded()) call.body = nullptr;
  call.authorization = header_of(req, "Authorization");
  call.timestamp = header_of(req, "x-zub-guard-timestamp");
  call.nonce = header_of(req, "x-zub-guard-nonce");
  call.session_token = header_of(req, "x-zub-guard-token");

  // Held until the call is recorded, so that checking and using up a nonce or token is one step
  // and calls_ keeps the order in which requests were decided.
  std::lock_guard lock(mutex_);
  nlohmann::json reply = nlohmann::json::object();
  std::string text;
  if (auto fixed = fixed_.find({call.method, call.path}); fixed != fixed_.end()) {
    call.status = fixed->second.first;
    text = fixed->second.second;
  } else {
    call.status = route(call, reply);
    if (call.status != 200) reply = {{"error", call.refusal}};
    text = reply.dump();
  }
  res.status = call.status;
  res.set_content(text, "application/json");
  calls_.push_back(std::move(call));
}

// Returns the reason for refusal, or "" when the request passes. The nonce is recorded last, so a
// request refused for its key or timestamp does not use it up. A missing Authorization header
// compares unequal to any string and is refused too.
std::string FakeGuard::check_auth(const Call& call) {
  if (call.authorization != "Bearer " + api_key_) return "bad or missing api key";
  if (!call.timestamp) return "missing timestamp";
  try {
    std::size_t used = 0;
    long long stamp = std::stoll(*call.timestamp, &used);
    // stoll stops at the first non-digit, so "1700000000x" parses with used 10 against size 11 and
    // is refused. A difference of exactly 300 s still passes.
    if (used != call.timestamp->size() || std::llabs(stamp - now_secs()) > 300)
      return "stale timestamp";
  } catch (const std::exception&) {
    return "bad timestamp";
  }
  if (!call.nonce || call.nonce->size() != 32 ||
      call.nonce->find_first_not_of("0123456789abcdef") != std::string::npos)
    return "bad nonce";
  if (!seen_nonces_.insert(*call.nonce).second) return "replayed nonce";
  return {};
}

// Returns "" on success, otherwise the reason. The body does not say which nonce it signed, so the
// text is rebuilt for each outstanding one until the Ed25519 signature fits.
std::string FakeGuard::verify_signed(const Call& call, bool recover) {
  const nlohmann::json& b = call.body;
  if (!b.is_object()) return "body is not an object";
  const std::string owner = text_member(b, "owner_qip");
  if (owner.empty() || owner != text_member(b, "cli_pubkey_b58")) return "owner mismatch";
  // The parser stores non-negative integers as unsigned, so -1, 1.5 and "60" are all refused here.
  if (!b.contains("requested_ttl_secs") || !b["requested_ttl_secs"].is_number_unsigned())
    return "bad requested_ttl_secs";
  const char* fifth_name = recover ? "old_guard_subnet_id" : "device_hash";
  if (!b.contains(fifth_name) || !b[fifth_name].is_string()) return std::string("missing ") + fifth_name;
  auto public_key = codec::base58_decode(owner, 64);
  auto signature = codec::base58_decode(text_member(b, "signature_b58"), 64);
  if (!public_key || !signature) return "bad base58";
  // The signature must be over one of the nonces handed out, and each works once.
  for (const std::string& nonce : issued_guard_nonces_) {
    // Signer and verifier must agree on these six lines byte for byte, with no newline at the end.
    // The key stands twice because owner_qip and cli_pubkey_b58 were found equal above.
    const std::string text =
        fmt::format("{}\n{}\n{}\n{}\n{}\n{}", recover ? "zub-guard-recover-v1" : "zub-guard-connect-v1",
                    nonce, owner, owner, b[fifth_name].get<std::string>(),
                    b["requested_ttl_secs"].get<std::uint64_t>());
    auto ed_ok = crypto::ed25519_verify(*public_key, as_bytes(text), *signature);
    if (!ed_ok || !*ed_ok) continue;
    auto pq_ok = crypto::mldsa_verify_hex(as_bytes(text), text_member(b, "dilithium_signature_hex"),
                                          text_member(b, "dilithium_pubkey_hex"));
    // The nonce stays issued on this path, so it can be signed again.
    if (!pq_ok || !*pq_ok) return "ML-DSA-65 signature does not verify";
    // Erasing ends the life of the element that nonce refers to and of the loop's iterator, so the
    // function must return at once.
    issued_guard_nonces_.erase(nonce);
    return {};
  }
  return "Ed25519 signature does not verify over an issued nonce";
}

// Fills reply and returns the status. For anything but 200 it sets call.refusal, which handle
// sends in place of reply.
int FakeGuard::route(Call& call, nlohmann::json& reply) {
  const std::string& m = call.method;
  const std::string& p = call.path;
  if (m == "GET" && p == "/guard/status") {
    reply = status_;
    if (!reply.contains("status")) reply["status"] = "running";
    return 200;
  }
  // Runs ahead of the endpoint lookup, so even a request that ends in 404 uses up its nonce.
  if (std::string why = check_auth(call); !why.empty()) {
    call.refusal = why;
    return 401;
  }
  if (m == "GET" && p == "/guard/info") {
    reply = info_;
    std::string nonce = random_hex(16);
    issued_guard_nonces_.insert(nonce);
    reply["guard_nonce"] = nonce;
    return 200;
  }
  if (m == "GET" && p == "/guard/subnet/dashboard") {
    reply = dashboard_;
    if (!reply.contains("status")) reply["status"] = "dashboard";
    return 200;
  }
  if (m == "POST" && (p == "/guard/connect" || p == "/guard/recover")) {
    const bool recover = p == "/guard/recover";
    if (std::string why = verify_signed(call, recover); !why.empty()) {
      call.refusal = why;
      return 403;
    }
    // A new token replaces the previous one, so a single session is valid at a time. The counter
    // keeps tokens distinct whatever the random part is.
    token_ = fmt::format("gst-{}-{}", ++counter_, random_hex(16));
    owner_ = text_member(call.body, "owner_qip");
    // Caps the lifetime: a request for 86400 s is given 28800, while 600 stays 600.
    const std::uint64_t ttl = std::min<std::uint64_t>(call.body["requested_ttl_secs"].get<std::uint64_t>(), 28800);
    reply = {{"ok", true},
             {"status", recover ? "recovered" : "connected"},
             {"session_token", token_},
             {"expires_at", static_cast<std::uint64_t>(now_secs()) + ttl},
             {"subnet_id", "subnet-7"}};
    return 200;
  }
  if (m == "POST" && (p == "/guard/session/refresh" || p == "/guard/session/close")) {
    // The test for an empty token matters after a close: without it an empty session header would
    // equal the cleared token.
    if (token_.empty() || call.session_token != token_) {
      call.refusal = "invalid session";
      return 401;
    }
    if (p == "/guard/session/refresh") {
      ++refreshes_;
      reply = {{"ok", true}, {"status", "refreshed"}};
    } else {
      token_.clear();
      reply = {{"ok", true}, {"status", "closed"}};
    }
    return 200;
  }

  // The plain endpoints; a typed value stands in the path as one segment.
  std::vector<std::string> segments = decoded_segments(call.target);
  std::optional<std::string> value;
  std::string shape = p;
  auto known = plain_routes().find({m, shape});
  if (known == plain_routes().end() && segments.size() >= 3) {
    // Picks the segment that holds the typed value: index 2 in "/guard/modules/x/enable",
    // otherwise the last, as in "/guard/peers/x". The exact path was tried first, so POST
    // "/guard/members/role" is not read as a member called "role".
    const std::size_t at = segments.size() >= 4 && segments[1] == "modules" ? 2 : segments.size() - 1;
    value = segments[at];
    shape.clear();
    for (std::size_t i = 0; i < segments.size(); ++i) shape += "/" + (i == at ? std::string("{}") : segments[i]);
    known = plain_routes().find({m, shape});
  }
  if (known == plain_routes().end()) {
    call.refusal = "no such guard endpoint";
    return 404;
  }
  reply = {{"ok", true}, {"status", known->second}, {"received", call.body}};
  if (value) reply[segments[1] == "modules" ? "module" : "id"] = *value;
  return 200;
}

}  // namespace zub::test
