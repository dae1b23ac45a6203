/*
 * Runs an HTTP server that plays a node issuing signed receipts and anchors for vaults. Each
 * handler counts the hit, lets answer_fault reply in place of the normal answer, and otherwise
 * builds a record that send_record alters for the chosen fault, signs and sends. Submitted anchor
 * updates must pass the signature and epoch checks before they replace the stored anchor. The test
 * and the handlers share the settings, counters, anchors and submissions under mutex_, which is
 * held for short spans and not across calls to methods that lock it themselves.
 */
#include "support/fake_vault_node.hpp"

#include <fmt/format.h>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"

namespace zub::test {

namespace fake_vault_node_detail {

// One byte more than 2 MiB (2 * 1024 * 1024 + 1); send_record pads a shorter body to exactly this
// length.
constexpr std::size_t kOversize = 2097153;

struct IssuerKeys {
  crypto::Ed25519KeyPair ed;
  crypto::MldsaKeyPair ml;
};

const IssuerKeys& issuer_keys() {
  // Fixed seeds give the same issuer keys in every run, and the function-local static builds them
  // once, even if the first calls come from several threads.
  static const IssuerKeys keys{*crypto::ed25519_keypair_from_seed(Bytes(32, 0x4e)),
                               *crypto::mldsa_keypair_from_seed(Bytes(32, 0x4f))};
  return keys;
}

// Gives the form a member takes in signed text: a missing one is empty, a string has no quotes, an
// integer is decimal, and other values are their JSON text, such as "true".
std::string text_of(const nlohmann::json& record, const char* name) {
  auto it = record.find(name);
  if (it == record.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_unsigned() || it->is_number_integer()) return std::to_string(it->get<std::uint64_t>());
  return it->dump();
}

// A missing member still keeps its place: type "t" and epoch 3, joined over type, chain_id and
// epoch, give "t||3".
std::string join_members(const nlohmann::json& record, std::initializer_list<const char*> names) {
  std::string text;
  bool first = true;
  for (const char* name : names) {
    if (!first) text += '|';
    text += text_of(record, name);
    first = false;
  }
  return text;
}

std::string trimmed(std::string s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && blank(s[start])) ++start;
  return s.substr(start);
}

// Changes ASCII letters only, whatever the locale.
std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string update_text(const nlohmann::json& u) {
  // The signer must build this text byte for byte, in this order. Ids, key and hashes are trimmed
  // and the hashes lowered, so a hash sent in capitals gives the same text; an epoch reads the
  // same as a number or as a string.
  return fmt::format("zub_vault_anchor_update_v1|zub-mainnet-1|{}|{}|{}|{}|{}|{}",
                     trimmed(text_of(u, "vault_id")), trimmed(text_of(u, "vault_pubkey")),
                     lowered(trimmed(text_of(u, "header_hash"))),
                     lowered(trimmed(text_of(u, "vault_sha256"))), text_of(u, "epoch"),
                     text_of(u, "previous_epoch"));
}

// The reason the update is refused, or "" when both vault signatures verify.
std::string check_update_signatures(const nlohmann::json& u) {
  const std::string text = update_text(u);
  auto key = codec::base58_decode(text_of(u, "vault_pubkey"), 64);
  auto sig = codec::base58_decode(text_of(u, "vault_signature_b58"), 64);
  // The checks run in order and the first failure names the reason. Sizes are tested here, so the
  // Ed25519 check gets a 32-byte key and a 64-byte signature.
  if (!key || !sig || key->size() != 32 || sig->size() != 64) return "malformed vault signature";
  auto ok = crypto::ed25519_verify(*key, as_bytes(text), *sig);
  // An error from the verifier and a plain mismatch give the same refusal.
  if (!ok || !*ok) return "vault signature does not verify";
  if (text_of(u, "sig_alg_id") != "ed25519+mldsa65" || text_of(u, "sig_alg_version") != "1")
    return "unsupported signature algorithm";
  auto ml_key = codec::hex_decode(text_of(u, "vault_dilithium_pubkey_hex"));
  auto ml_sig = codec::hex_decode(text_of(u, "vault_dilithium_signature_hex"));
  if (!ml_key || !ml_sig) return "malformed ML-DSA signature";
  // Covers the same text as the Ed25519 signature, so one changed field breaks both.
  auto ml_ok = crypto::mldsa_verify(as_bytes(text), *ml_sig, *ml_key);
  if (!ml_ok || !*ml_ok) return "vault ML-DSA signature does not verify";
  return {};
}

void flip_last(std::string& text) {
  if (text.empty()) return;
  char& c = text.back();
  // '2' and '3' are both in the base58 alphabet, so the text stays base58 while its value changes.
  c = c == '2' ? '3' : '2';
}

}  // namespace fake_vault_node_detail

FakeVaultNode::FakeVaultNode() : server_(TestServer::http()) { install(); }
// Its handlers read the members declared after the server: stop it before they go.
FakeVaultNode::~FakeVaultNode() { server_.reset(); }

void FakeVaultNode::set_fault(Endpoint endpoint, Fault fault) {
  std::lock_guard lock(mutex_);
  // One fault per endpoint, which stays in force until another is set; Fault::none ends it.
  faults_[endpoint] = fault;
}
void FakeVaultNode::set_stall_time(std::chrono::milliseconds stall) {
  std::lock_guard lock(mutex_);
  stall_ = stall;
}
void FakeVaultNode::set_hybrid(bool hybrid) {
  std::lock_guard lock(mutex_);
  // Counts for stored anchors too, as send_record signs them anew for each reply.
  hybrid_ = hybrid;
}
void FakeVaultNode::set_node_id(std::string node_id) {
  std::lock_guard lock(mutex_);
  node_id_ = std::move(node_id);
}

std::string FakeVaultNode::issuer_pubkey_b58() const {
  return codec::base58_encode(fake_vault_node_detail::issuer_keys().ed.public_key);
}

FakeVaultNode::Fault FakeVaultNode::fault(Endpoint endpoint) const {
  std::lock_guard lock(mutex_);
  auto it = faults_.find(endpoint);
  return it == faults_.end() ? Fault::none : it->second;
}

std::size_t FakeVaultNode::hits(Endpoint endpoint) const {
  std::lock_guard lock(mutex_);
  auto it = hits_.find(endpoint);
  return it == hits_.end() ? 0 : it->second;
}

std::vector<FakeVaultNode::Submission> FakeVaultNode::submissions() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so later requests do not change what the caller holds.
  return submissions_;
}

std::optional<nlohmann::json> FakeVaultNode::anchor(const std::string& vault_id) const {
  std::lock_guard lock(mutex_);
  auto it = anchors_.find(vault_id);
  if (it == anchors_.end()) return std::nullopt;
  return it->second;
}

void FakeVaultNode::sign_receipt(nlohmann::json& r) const {
  using fake_vault_node_detail::issuer_keys;
  bool hybrid = false;
  {
    // The lock covers just the two shared settings; signing is done without it.
    std::lock_guard lock(mutex_);
    hybrid = hybrid_;
    r["issuer_node_id"] = node_id_;
  }
  // The issuer fields are filled in before the text is joined, because the signature covers them.
  r["issuer_pubkey"] = issuer_pubkey_b58();
  r["issuer_dilithium_pubkey_hex"] = hybrid ? codec::hex_encode(issuer_keys().ml.public_key) : "";
  r["sig_alg_id"] = hybrid ? "ed25519+mldsa65" : "";
  r["sig_alg_version"] = hybrid ? 1 : 0;
  // The plain form leaves out the ML-DSA key and the two sig_alg fields, though the record still
  // carries them as "" and 0. The order of the names is part of the signed format.
  const std::string text =
      hybrid ? fake_vault_node_detail::join_members(
                   r, {"type", "chain_id", "vault_id", "vault_pubkey", "header_hash", "created_at",
                       "issued_at", "issuer_node_id", "issuer_pubkey",
                       "issuer_dilithium_pubkey_hex", "sig_alg_id", "sig_alg_version", "algorithm"})
             : fake_vault_node_detail::join_members(
                   r, {"type", "chain_id", "vault_id", "vault_pubkey", "header_hash", "created_at",
                       "issued_at", "issuer_node_id", "issuer_pubkey", "algorithm"});
  r["signature_b58"] =
      codec::base58_encode(*crypto::ed25519_sign(issuer_keys().ed.secret_key, as_bytes(text)));
  // Signs the same text as the Ed25519 signature; without hybrid mode the member is present but
  // empty.
  r["dilithium_signature_hex"] =
      hybrid ? codec::hex_encode(*crypto::mldsa_sign_checked(
                   as_bytes(text), issuer_keys().ml.secret_key, issuer_keys().ml.public_key))
             : "";
}

// Follows the steps of sign_receipt, but the signed text has vault_sha256, epoch and anchored_at
// where a receipt has created_at and issued_at.
void FakeVaultNode::sign_anchor_record(nlohmann::json& a) const {
  using fake_vault_node_detail::issuer_keys;
  bool hybrid = false;
  {
    std::lock_guard lock(mutex_);
    hybrid = hybrid_;
    a["issuer_node_id"] = node_id_;
  }
  a["issuer_pubkey"] = issuer_pubkey_b58();
  a["issuer_dilithium_pubkey_hex"] = hybrid ? codec::hex_encode(issuer_keys().ml.public_key) : "";
  a["sig_alg_id"] = hybrid ? "ed25519+mldsa65" : "";
  a["sig_alg_version"] = hybrid ? 1 : 0;
  const std::string text =
      hybrid ? fake_vault_node_detail::join_members(
                   a, {"type", "chain_id", "vault_id", "vault_pubkey", "header_hash",
                       "vault_sha256", "epoch", "anchored_at", "issuer_node_id", "issuer_pubkey",
                       "issuer_dilithium_pubkey_hex", "sig_alg_id", "sig_alg_version", "algorithm"})
             : fake_vault_node_detail::join_members(
                   a, {"type", "chain_id", "vault_id", "vault_pubkey", "header_hash",
                       "vault_sha256", "epoch", "anchored_at", "issuer_node_id", "issuer_pubkey",
                       "algorithm"});
  a["signature_b58"] =
      codec::base58_encode(*crypto::ed25519_sign(issuer_keys().ed.secret_key, as_bytes(text)));
  a["dilithium_signature_hex"] =
      hybrid ? codec::hex_encode(*crypto::mldsa_sign_checked(
                   as_bytes(text), issuer_keys().ml.secret_key, issuer_keys().ml.public_key))
             : "";
}

nlohmann::json FakeVaultNode::sign_anchor(const std::string& vault_id,
                                          const std::string& vault_pubkey,
                                          const std::string& header_hash,
                                          const std::string& vault_sha256,
                                          std::uint64_t epoch) const {
  // Builds and signs without storing. The time comes from the epoch, modulo 60 to keep the seconds
  // valid: epoch 61 gives second 01.
  nlohmann::json a = {{"type", "zub_vault_anchor_v1"},
                      {"chain_id", "zub-mainnet-1"},
                      {"vault_id", vault_id},
                      {"vault_pubkey", vault_pubkey},
                      {"header_hash", header_hash},
                      {"vault_sha256", vault_sha256},
                      {"epoch", epoch},
                      {"anchored_at", fmt::format("2026-12-14T00:00:{:02}Z", epoch % 60)},
                      {"algorithm", "zub-node-anchor-v1"}};
  sign_anchor_record(a);
  return a;
}

nlohmann::json FakeVaultNode::put_anchor(const std::string& vault_id,
                                         const std::string& vault_pubkey,
                                         const std::string& header_hash,
                                         const std::string& vault_sha256, std::uint64_t epoch) {
  // Signed before the lock is taken, because sign_anchor_record locks mutex_ itself.
  nlohmann::json a = sign_anchor(vault_id, vault_pubkey, header_hash, vault_sha256, epoch);
  std::lock_guard lock(mutex_);
  // Replaces any earlier anchor with no check of the epoch, so a test can start a vault at
  // whatever epoch it needs.
  anchors_[vault_id] = a;
  return a;
}

// True means the response is complete and the handler must return at once. Faults that change a
// record give false and are left to send_record.
bool FakeVaultNode::answer_fault(Endpoint endpoint, const std::string& path,
                                 httplib::Response& res) {
  switch (fault(endpoint)) {
    case Fault::not_found:
      res.status = 404;
      res.set_content(R"({"ok":false,"error":"not found"})", "application/json");
      return true;
    case Fault::server_error:
      res.status = 503;
      res.set_content(R"({"ok":false,"error":"unavailable"})", "application/json");
      return true;
    case Fault::redirect:
      res.status = 302;
      // Points back at the same path, so on a GET endpoint a client that follows it shows up as
      // another hit.
      res.set_header("Location", server_->url(path));
      return true;
    case Fault::not_json:
      // The status stays 200, so the client can tell the fault only from the content.
      res.status = 200;
      res.set_content("<html>node</html>", "text/html");
      return true;
    case Fault::stall: {
      std::chrono::milliseconds stall{};
      {
        // Copied out so that the wait runs without the lock; holding it would block the test's own
        // calls and the other handlers for the whole stall.
        std::lock_guard lock(mutex_);
        stall = stall_;
      }
      server_->wait_or_stop(stall);
      res.status = 503;
      return true;
    }
    default:
      return false;
  }
}

void FakeVaultNode::send_record(Endpoint endpoint, const char* member, nlohmann::json record,
                                httplib::Response& res) {
  const bool is_receipt = std::string_view(member) == "receipt";
  bool ok = true;
  // These changes come before signing, so the altered record carries signatures that match it and
  // the client has to notice the wrong field itself. The record is a copy, so the stored anchor is
  // untouched.
  switch (fault(endpoint)) {
    case Fault::refuse:
      // The record is still signed and sent with status 200; only the ok flag says no.
      ok = false;
      break;
    case Fault::wrong_vault_id:
      record["vault_id"] = record["vault_id"].get<std::string>() + "-other";
      break;
    case Fault::wrong_vault_key:
      record["vault_pubkey"] = codec::base58_encode(Bytes(32, 0x33));
      break;
    case Fault::wrong_header_hash:
      record["header_hash"] = std::string(64, 'e');
      break;
    case Fault::wrong_vault_hash:
      // A receipt has no vault_sha256, so this fault leaves it as it is.
      if (!is_receipt) record["vault_sha256"] = std::string(64, 'f');
      break;
    default:
      break;
  }
  if (is_receipt)
    sign_receipt(record);
  else
    sign_anchor_record(record);
  // Comes after signing, or the change would be overwritten, and touches the Ed25519 signature
  // only. The fault is looked up anew here, so change it between requests and not during one.
  if (fault(endpoint) == Fault::bad_signature) {
    std::string sig = record["signature_b58"].get<std::string>();
    fake_vault_node_detail::flip_last(sig);
    record["signature_b58"] = sig;
  }
  nlohmann::json reply = {{"ok", ok}, {member, record}};
  std::string body = reply.dump();
  // Trailing spaces are valid JSON whitespace, so the body still parses and only its size is
  // wrong. The size test also keeps the subtraction from wrapping.
  if (fault(endpoint) == Fault::oversize && body.size() < fake_vault_node_detail::kOversize)
    body.append(fake_vault_node_detail::kOversize - body.size(), ' ');
  res.status = 200;
  res.set_content(body, "application/json");
}

void FakeVaultNode::install() {
  // Handlers hold this by copy, since the local is gone by the time they run after install
  // returns.
  const auto count = [this](Endpoint e) {
    std::lock_guard lock(mutex_);
    ++hits_[e];
  };
  server_->on("GET", "/health", [this, count](const httplib::Request&, httplib::Response& res) {
    // Counted before the fault is applied, so hits includes requests answered with an error.
    count(Endpoint::health);
    if (answer_fault(Endpoint::health, "/health", res)) return;
    res.set_content(R"({"ok":true})", "application/json");
  });
  server_->on("POST", "/api/vault/receipt",
              [this, count](const httplib::Request& req, httplib::Response& res) {
                count(Endpoint::receipt);
                if (answer_fault(Endpoint::receipt, req.path, res)) return;
                // With exceptions turned off a bad body gives a discarded value, which is not an
                // object and so ends in the 400 below.
                auto body = nlohmann::json::parse(req.body, nullptr, false);
                if (!body.is_object() || !body.contains("vault_id")) {
                  res.status = 400;
                  return;
                }
                // Fields are echoed from the request, with an empty string for one left out; only
                // vault_id is required.
                nlohmann::json r = {{"type", "zub_vault_node_receipt_v1"},
                                    {"chain_id", "zub-mainnet-1"},
                                    {"vault_id", body.value("vault_id", "")},
                                    {"vault_pubkey", body.value("vault_pubkey", "")},
                                    {"header_hash", body.value("header_hash", "")},
                                    {"created_at", body.value("created_at", "")},
                                    {"issued_at", "2026-12-14T00:00:00Z"},
                                    {"algorithm", "zub-node-receipt-v1"}};
                send_record(Endpoint::receipt, "receipt", std::move(r), res);
              });
  server_->on("GET", R"(/api/vault/anchor/(.+))",
              [this, count](const httplib::Request& req, httplib::Response& res) {
                count(Endpoint::anchor_fetch);
                if (answer_fault(Endpoint::anchor_fetch, req.path, res)) return;
                // The vault id is the rest of the path after the last fixed slash, as captured by
                // the pattern.
                auto held = anchor(req.matches[1]);
                if (!held) {
                  res.status = 404;
                  res.set_content(R"({"ok":false,"error":"vault anchor not found"})",
                                  "application/json");
                  return;
                }
                // The stored anchor is signed again here, so it shows the node id and hybrid
                // setting of now, not those at the time it was stored.
                send_record(Endpoint::anchor_fetch, "anchor", std::move(*held), res);
              });
  server_->on("POST", "/api/vault/anchor",
              [this, count](const httplib::Request& req, httplib::Response& res) {
                count(Endpoint::anchor_submit);
                if (answer_fault(Endpoint::anchor_submit, req.path, res)) return;
                auto u = nlohmann::json::parse(req.body, nullptr, false);
                // Stays empty as long as the update is acceptable; the first reason found is kept,
                // and later checks are skipped.
                std::string refused;
                if (!u.is_object()) {
                  refused = "body is not a JSON object";
                } else {
                  refused = fake_vault_node_detail::check_update_signatures(u);
                }
                if (refused.empty()) {
                  const std::string id = u.value("vault_id", "");
                  const auto held = anchor(id);
                  // A vault without an anchor counts as epoch 0, so its first update must carry
                  // previous_epoch 0 and epoch 1; after epoch 4 the only valid pair is 4 and 5.
                  const std::uint64_t current = held ? held->value("epoch", std::uint64_t{0}) : 0;
                  if (u.value("previous_epoch", std::uint64_t{0}) != current ||
                      u.value("epoch", std::uint64_t{0}) != current + 1)
                    refused = fmt::format("epoch does not follow {}", current);
                  else if (held && held->value("vault_pubkey", "") != u.value("vault_pubkey", ""))
                    refused = "vault key differs from the anchored one";
                }
                {
                  std::lock_guard lock(mutex_);
                  // Refused updates are kept too, with their reason, and before the reply goes
                  // out, so a test that has its answer finds the entry.
                  submissions_.push_back({u, refused});
                }
                if (!refused.empty()) {
                  res.status = 409;
                  res.set_content(nlohmann::json{{"ok", false}, {"error", refused}}.dump(),
                                  "application/json");
                  return;
                }
                // Stored before send_record applies a fault, so a wrong or refused reply still
                // leaves the true anchor in place and the next update must follow the new epoch.
                const nlohmann::json a = put_anchor(
                    u.value("vault_id", ""), u.value("vault_pubkey", ""),
                    u.value("header_hash", ""), u.value("vault_sha256", ""),
                    u.value("epoch", std::uint64_t{0}));
                send_record(Endpoint::anchor_submit, "anchor", a, res);
              });
}

}  // namespace zub::test
