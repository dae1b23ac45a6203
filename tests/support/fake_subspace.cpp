/*
 * Acts out the node side of vault sharing in memory. The constructor installs the routes; a
 * handler first asks intercept() whether a forced reply applies, then locks mutex_ and works on
 * chunks_ and shares_. Fault switches bend the answers and leave the stored data as it was sent,
 * so a test can compare the two. Manifest and key-package requests find their share through
 * answering(), which can put another share in its place.
 */
#include "support/fake_subspace.hpp"

#include <openssl/evp.h>

namespace zub::test {

namespace fake_subspace_detail {

// EVP_DecodeBlock counts padding as decoded zero bytes, so each = at the end takes one off: TQ==
// gives 3 bytes, cut to 1. Input it rejects gives an empty string.
std::string base64_decode(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t len = static_cast<std::size_t>(n);
  if (!text.empty() && text.back() == '=') --len;
  if (text.size() > 1 && text[text.size() - 2] == '=') --len;
  out.resize(len);
  return out;
}

void send_json(httplib::Response& res, const nlohmann::json& value, int status = 200) {
  res.status = status;
  res.set_content(value.dump(), "application/json");
}

}  // namespace fake_subspace_detail

FakeSubspace::FakeSubspace() : server_(TestServer::http()) {
  using namespace fake_subspace_detail;
  using Req = httplib::Request;
  using Res = httplib::Response;

  server_->on("POST", "/subspace/chunk/upload", [this](const Req& req, Res& res) {
    // intercept() locks and frees the mutex itself, and one thread must not lock a std::mutex
    // twice, so in every handler it has to run before the handler's own lock. It also runs before
    // anything is stored, so a forced reply leaves no trace.
    if (intercept(Endpoint::upload, res)) return;
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return send_json(res, {{"error", "bad body"}}, 400);
    const std::string hash = body.value("chunk_hash_blake3", "");
    const std::string bytes = base64_decode(body.value("data_b64", ""));
    std::lock_guard lock(mutex_);
    // Filed under the hash the client names, without hashing the bytes here. The upload faults
    // alter just the reply, so the chunk can still be fetched under the hash that was sent.
    chunks_[hash] = bytes;
    nlohmann::json reply = {{"ok", !faults_.contains(Fault::upload_ok_false)},
                            {"chunk_hash_blake3", faults_.contains(Fault::upload_wrong_hash)
                                                      ? std::string(64, '0')
                                                      : hash},
                            {"file_id", "f-" + hash.substr(0, 8)},
                            {"storage_ref", "chunk:" + hash},
                            {"download_url", "/subspace/chunk/" + hash},
                            {"size_bytes", bytes.size() + (faults_.contains(Fault::upload_wrong_size) ? 1 : 0)}};
    send_json(res, reply);
  });

  server_->on("POST", "/subspace/create", [this](const Req& req, Res& res) {
    if (intercept(Endpoint::create, res)) return;
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return send_json(res, {{"error", "bad body"}}, 400);
    // A unique_lock, since the wait below has to give the mutex up; creates_held() and
    // let_creates_answer() need it meanwhile.
    std::unique_lock lock(mutex_);
    const std::string token = body.value("token", "");
    // Replaces only the create body: grants, requests, packages and the revoked flag of an earlier
    // share with this token stay.
    shares_[token].create = body;
    if (hold_creates_) {
      ++creates_held_;
      // Ends when hold_creates_ is false or after 60 seconds, whichever comes first, and the
      // handler goes on either way. The predicate keeps a stray wake-up from ending the hold.
      creates_let_go_.wait_for(lock, std::chrono::seconds(60), [this] { return !hold_creates_; });
      --creates_held_;
    }
    // Faults are read after the wait, so one set while the answer is held still applies. With both
    // faults set, the lost answer wins over the 503.
    if (faults_.contains(Fault::create_answer_lost)) return server_->drop_connection(req);
    if (faults_.contains(Fault::create_taken_but_503))
      return send_json(res, {{"error", "service unavailable"}}, 503);
    nlohmann::json reply = {
        {"ok", !faults_.contains(Fault::create_ok_false)},
        {"token", faults_.contains(Fault::create_other_token) ? token + "x" : token},
        {"url", base_url() + "/s/" + token},
        {"manifest", served_manifest(shares_[token])}};
    send_json(res, reply);
  });

  server_->on("GET", R"(/subspace/chunk/([0-9a-f]+))", [this](const Req& req, Res& res) {
    if (intercept(Endpoint::chunk, res)) return;
    std::lock_guard lock(mutex_);
    auto it = chunks_.find(req.matches[1]);
    if (it == chunks_.end()) return send_json(res, {{"error", "no such chunk"}}, 404);
    std::string bytes = it->second;
    // Works on a copy, and both faults may apply: 5 bytes get byte 2 flipped, then lose the last
    // and go out as 4.
    if (faults_.contains(Fault::chunk_corrupt) && !bytes.empty()) bytes[bytes.size() / 2] ^= 1;
    if (faults_.contains(Fault::chunk_short) && !bytes.empty()) bytes.pop_back();
    res.set_content(bytes, "application/octet-stream");
  });

  server_->on("GET", R"(/subspace/(.*)/manifest)", [this](const Req& req, Res& res) {
    if (intercept(Endpoint::manifest, res)) return;
    std::lock_guard lock(mutex_);
    nlohmann::json manifest;
    const Share* share = answering(req.matches[1], &manifest);
    if (share == nullptr) return send_json(res, {{"error", "no such share"}}, 404);
    // With a substitute in place this is the flag of the share served, not of the one asked for.
    if (share->revoked) return send_json(res, {{"error", "revoked"}}, 410);
    send_json(res, {{"ok", true}, {"manifest", manifest}});
  });

  server_->on("POST", R"(/subspace/(.*)/request)", [this](const Req& req, Res& res) {
    if (intercept(Endpoint::request, res)) return;
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    std::lock_guard lock(mutex_);
    auto it = shares_.find(req.matches[1]);
    if (it == shares_.end()) return send_json(res, {{"error", "no such share"}}, 404);
    it->second.requests.push_back(body);
    send_json(res, {{"ok", true}, {"status", "pending"}});
  });

  server_->on("GET", R"(/subspace/(.*)/key-package)", [this](const Req& req, Res& res) {
    if (intercept(Endpoint::key_package, res)) return;
    std::lock_guard lock(mutex_);
    const Share* share = answering(req.matches[1], nullptr);
    if (share == nullptr) return send_json(res, {{"error", "no such share"}}, 404);
    if (share->revoked) return send_json(res, {{"error", "revoked"}}, 410);
    auto package = share->packages.find(req.get_param_value("receiver"));
    if (package == share->packages.end()) return send_json(res, {{"error", "not granted"}}, 404);
    nlohmann::json served = package->second;
    // Sets the middle character to `from`, or to `to` if it is `from` already, so the text always
    // differs at the same length. With '2' and '3', 9f7c becomes 9f2c and 9f2c becomes 9f3c.
    const auto bend = [&](const char* member, char from, char to) {
      std::string text = served.value(member, "");
      if (text.empty()) return;
      char& c = text[text.size() / 2];
      c = c == from ? to : from;
      served[member] = text;
    };
    if (faults_.contains(Fault::grant_ed25519_forged)) bend("grant_signature", '2', '3');
    if (faults_.contains(Fault::grant_mldsa_forged)) bend("grant_dilithium_signature_hex", 'a', 'b');
    if (faults_.contains(Fault::key_package_long_key) && served.contains("encrypted_file_key")) {
      // The wrapped key is JSON held in a string, so it is parsed, changed and dumped back into
      // one. The 0 at the end is outside the base58 alphabet.
      auto wrapped = nlohmann::json::parse(served["encrypted_file_key"].get<std::string>(), nullptr, false);
      wrapped["sender_ephemeral_pubkey_b58"] = std::string(400000, 'z') + "0";
      served["encrypted_file_key"] = wrapped.dump();
    }
    send_json(res, {{"ok", !faults_.contains(Fault::key_package_not_ok)}, {"key_package", served}});
  });

  server_->on("POST", R"(/subspace/(.*)/grant)", [this](const Req& req, Res& res) {
    if (intercept(Endpoint::grant, res)) return;
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return send_json(res, {{"error", "bad body"}}, 400);
    std::lock_guard lock(mutex_);
    auto it = shares_.find(req.matches[1]);
    if (it == shares_.end()) return send_json(res, {{"error", "no such share"}}, 404);
    // grants keeps the bodies in turn, while packages keeps the latest for a receiver, which is
    // what key-package then serves: two grants to one address leave two grants and one package.
    it->second.grants.push_back(body);
    it->second.packages[body.value("receiver_zub_address", "")] = body;
    send_json(res, {{"ok", true}, {"granted", body.value("receiver_zub_address", "")}});
  });

  server_->on("POST", R"(/subspace/(.*)/revoke)", [this](const Req& req, Res& res) {
    if (intercept(Endpoint::revoke, res)) return;
    std::lock_guard lock(mutex_);
    auto it = shares_.find(req.matches[1]);
    if (it == shares_.end()) return send_json(res, {{"error", "no such share"}}, 404);
    // The share stays on file; from here its manifest and key packages answer 410, while its
    // chunks are still served.
    it->second.revoked = true;
    send_json(res, {{"ok", true}, {"revoked", true}});
  });
}

// The caller holds mutex_. share.create has to be an object, as value() throws on other types.
// Faults change a copy of the transport manifest; the files preview goes out as sent.
nlohmann::json FakeSubspace::served_manifest(const Share& share) const {
  nlohmann::json transport = share.create.value("transport_manifest", nlohmann::json());
  if (transport.is_object()) {
    if (faults_.contains(Fault::manifest_other_token))
      transport["token"] = transport.value("token", "") + "0";
    auto& chunks = transport["chunks"];
    // The swap comes before the drop: with both faults A, B, C is served as B, A, and A, B as B
    // alone.
    if (faults_.contains(Fault::manifest_reordered) && chunks.size() >= 2)
      std::swap(chunks[0], chunks[1]);
    if (faults_.contains(Fault::manifest_dropped) && !chunks.empty()) chunks.erase(chunks.size() - 1);
    // A chunk without a file_id counts as file 0 and gets the name too.
    if (faults_.contains(Fault::manifest_bad_name))
      for (auto& chunk : chunks)
        if (chunk.value("file_id", 0) == 0) chunk["file_name"] = "../escape.txt";
  }
  return {{"share_id", share.create.value("share_id", "")},
          {"token", share.create.value("token", "")},
          {"identity_binding", share.create.value("identity_binding", "")},
          {"files_preview", share.create.value("files_preview", nlohmann::json::array())},
          {"transport_manifest", transport}};
}

FakeSubspace::~FakeSubspace() {
  // Without this a held handler would go on waiting for up to 60 seconds.
  let_creates_answer();
  // Members are destroyed in reverse order, so server_, declared first, would outlive the mutex,
  // maps and condition variable its handlers use; it has to go here.
  server_.reset();
}

void FakeSubspace::hold_create_answers() {
  std::lock_guard lock(mutex_);
  hold_creates_ = true;
}

void FakeSubspace::let_creates_answer() {
  {
    // The flag changes under the mutex so that a handler about to wait cannot miss the wake-up;
    // the lock ends before notify_all() so that a woken handler can take it.
    std::lock_guard lock(mutex_);
    hold_creates_ = false;
  }
  creates_let_go_.notify_all();
}

std::size_t FakeSubspace::creates_held() const {
  std::lock_guard lock(mutex_);
  return creates_held_;
}

bool FakeSubspace::intercept(Endpoint endpoint, httplib::Response& res) const {
  std::lock_guard lock(mutex_);
  // A forced status wins over a forced body when both are set.
  if (auto it = statuses_.find(endpoint); it != statuses_.end()) {
    fake_subspace_detail::send_json(res, {{"error", "forced"}}, it->second);
    return true;
  }
  if (auto it = bodies_.find(endpoint); it != bodies_.end()) {
    res.status = 200;
    res.set_content(it->second, "application/json");
    return true;
  }
  return false;
}

void FakeSubspace::set_fault(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.insert(fault);
}

void FakeSubspace::force_status(Endpoint endpoint, int status) {
  std::lock_guard lock(mutex_);
  statuses_[endpoint] = status;
}

void FakeSubspace::force_body(Endpoint endpoint, std::string body) {
  std::lock_guard lock(mutex_);
  bodies_[endpoint] = std::move(body);
}

// Removes the substitutes too, but does not end a hold on create answers; stored shares and chunks
// stay.
void FakeSubspace::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  statuses_.clear();
  bodies_.clear();
  substitutes_.clear();
}

// Replaces the package a grant left for this receiver, and does not show in grants().
void FakeSubspace::put_key_package(const std::string& token, const std::string& receiver,
                                   const nlohmann::json& package) {
  std::lock_guard lock(mutex_);
  shares_[token].packages[receiver] = package;
}

void FakeSubspace::serve_in_place_of(const std::string& asked, const std::string& served, bool keep_owner) {
  std::lock_guard lock(mutex_);
  substitutes_[asked] = {served, keep_owner};
}

// The caller holds mutex_ and keeps it while using the returned pointer. Substitution goes one
// step: if A is answered with B and B with C, asking for A gives B.
const FakeSubspace::Share* FakeSubspace::answering(const std::string& token, nlohmann::json* manifest) const {
  auto substitute = substitutes_.find(token);
  const std::string& key = substitute == substitutes_.end() ? token : substitute->second.served;
  auto it = shares_.find(key);
  if (it == shares_.end()) return nullptr;
  if (manifest == nullptr) return &it->second;
  *manifest = served_manifest(it->second);
  // These writes come after served_manifest(), so for a substituted share they overwrite the token
  // that manifest_other_token put there.
  if (substitute != substitutes_.end()) {
    (*manifest)["token"] = token;
    if ((*manifest)["transport_manifest"].is_object()) (*manifest)["transport_manifest"]["token"] = token;
    auto asked = shares_.find(token);
    if (substitute->second.keep_owner && asked != shares_.end())
      (*manifest)["identity_binding"] = asked->second.create.value("identity_binding", "");
  }
  return &it->second;
}

std::size_t FakeSubspace::chunk_count() const {
  std::lock_guard lock(mutex_);
  return chunks_.size();
}

std::optional<nlohmann::json> FakeSubspace::create_request(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = shares_.find(token);
  if (it == shares_.end()) return std::nullopt;
  return it->second.create;
}

// An unknown token and a share with no requests both give an empty list.
std::vector<nlohmann::json> FakeSubspace::access_requests(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = shares_.find(token);
  return it == shares_.end() ? std::vector<nlohmann::json>{} : it->second.requests;
}

std::vector<nlohmann::json> FakeSubspace::grants(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = shares_.find(token);
  return it == shares_.end() ? std::vector<nlohmann::json>{} : it->second.grants;
}

bool FakeSubspace::revoked(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = shares_.find(token);
  return it != shares_.end() && it->second.revoked;
}

}  // namespace zub::test
