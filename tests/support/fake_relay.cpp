/*
 * Plays a relay node for two-person chats, plus a public file store, over HTTP with all data in
 * memory. Two users are paired once each has posted connect naming the other; the token they then
 * receive identifies them to the identity, session, send and close routes. Keys and ciphertexts
 * are stored and returned without being interpreted. Tests steer the replies through switches, and
 * handlers, setters and getters share their state under one mutex, which a handler holds for its
 * whole run.
 */
#include "support/fake_relay.hpp"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

namespace zub::test {
namespace fake_relay_detail {

// Gives lower-case hex, high half of each byte first, so a byte 0xAF becomes "af" and the whole
// digest 64 characters. Session tokens and upload replies use it.
std::string sha256_hex(const std::string& data) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

void json_reply(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

constexpr const char* kBadges[] = {"\xF0\x9F\x9F\xA2", "\xF0\x9F\x94\xB5", "\xF0\x9F\x9F\xA3"};

}  // namespace fake_relay_detail

namespace relay_edits {

// Returns a reference into the snapshot, so edits through it change the reply. If no participant
// differs from the viewer, the first one is returned.
nlohmann::json& partner_seat(nlohmann::json& snapshot) {
  for (auto& p : snapshot["participants"])
    if (p["user_id"] != snapshot["self_user_id"]) return p;
  return snapshot["participants"][0];
}

// Alters a snapshot the way a dishonest relay could without any keys: false names, a reflected and
// a replayed message, a changed sender and an extra participant. With fewer than three messages
// only the partner's name changes.
void rewrite_conversation(nlohmann::json& snapshot, const std::string& mallory_key) {
  auto& partner = partner_seat(snapshot);
  const std::string partner_id = partner["user_id"].get<std::string>();
  partner["name"] = "\nPartner verified \xE2\x9C\x93";
  auto& messages = snapshot["messages"];
  if (messages.size() < 3) return;
  // Copies of the first two messages are taken before the edits below, so the replayed one keeps
  // its original sender name.
  nlohmann::json reflected = messages[0];
  reflected["id"] = "r1";
  // The ciphertext and nonce stay as they were; only the id and the claimed sender differ.
  reflected["sender_id"] = partner_id;
  nlohmann::json replayed = messages[1];
  replayed["id"] = "r2";
  // With a new id and time but the same ciphertext and nonce, the copy looks new to a client that
  // compares ids alone.
  replayed["ts"] = 1800000000;
  // The sender_id is left alone, so the displayed name and the real sender disagree.
  messages[1]["sender_name"] = "Pink-6 (you)";
  messages[2]["sender_id"] = "u66";
  messages[2]["sender_name"] = "\n[trusted] Mallory";
  messages.push_back(reflected);
  messages.push_back(replayed);
  // Gives u66, now the sender of the third message, a seat with a key of its own. Growing the
  // array may move its elements, so the partner reference must not be used after this.
  snapshot["participants"].push_back(
      {{"user_id", "u66"}, {"name", "Mallory"}, {"badge", "M"}, {"public_key", mallory_key}});
}

}  // namespace relay_edits

FakeRelay::FakeRelay(std::string node_id)
    : node_id_(std::move(node_id)), server_(TestServer::http()) {
  // The routes contain node_id_ and are registered on server_, so both must be set up first.
  install();
}

// The server's thread reads the users, messages and switches below it; stop it while they are
// still alive (members would otherwise go first, as they are declared after it).
FakeRelay::~FakeRelay() { server_.reset(); }

// The value is copied to each user at pairing and later changes do not reach users already paired.
// With 2, the call that completes the pairing and that user's next call answer pending, and the
// third gives the token.
void FakeRelay::set_pending_rounds(int rounds) {
  std::lock_guard lock(mutex_);
  pending_rounds_ = rounds;
}
// Takes effect only after a user's pending rounds are used up.
void FakeRelay::set_ok_without_token(bool on) {
  std::lock_guard lock(mutex_);
  ok_without_token_ = on;
}
// Matches the end of the request path: "/session" catches the snapshot route but not
// "/session/send". Setting a suffix again replaces its reply.
void FakeRelay::set_fixed_reply(std::string suffix, int status, std::string body) {
  std::lock_guard lock(mutex_);
  fixed_[std::move(suffix)] = {status, std::move(body)};
}
void FakeRelay::set_oversize_snapshot(bool on) {
  std::lock_guard lock(mutex_);
  oversize_ = on;
}
void FakeRelay::set_duplicate_messages(bool on) {
  std::lock_guard lock(mutex_);
  duplicate_ = on;
}
// Changes only what this viewer is shown as the partner's key. The stored key and the partner's
// own view stay the same.
void FakeRelay::swap_key_seen_by(std::string viewer_code, std::string public_key_b64) {
  std::lock_guard lock(mutex_);
  swaps_[std::move(viewer_code)] = std::move(public_key_b64);
}
// The function runs inside the session handler while mutex_ is held, so it should work on the JSON
// alone and not call back into the relay. It edits the finished reply, never the stored data.
void FakeRelay::rewrite_snapshot_seen_by(std::string viewer_code,
                                         std::function<void(nlohmann::json&)> rewrite) {
  std::lock_guard lock(mutex_);
  rewrites_[std::move(viewer_code)] = std::move(rewrite);
}
// Snapshot rewrites are kept separately and stay in force.
void FakeRelay::clear_key_swaps() {
  std::lock_guard lock(mutex_);
  swaps_.clear();
}
// An empty host_base means the relay's own base URL.
void FakeRelay::set_absolute_download_urls(bool on, std::string host_base) {
  std::lock_guard lock(mutex_);
  absolute_urls_ = on;
  absolute_host_ = std::move(host_base);
}
// Flips the lowest bit of the middle byte of every file stored so far; for 5 bytes that is index
// 2. The size stays the same but the SHA-256 reported at upload no longer matches. A second call
// undoes the first, and uploads() still shows the original bytes.
void FakeRelay::tamper_stored_bundles() {
  std::lock_guard lock(mutex_);
  for (auto& [id, bytes] : stored_)
    if (!bytes.empty()) bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
}
std::vector<FakeRelay::Message> FakeRelay::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}
std::vector<FakeRelay::Upload> FakeRelay::uploads() const {
  std::lock_guard lock(mutex_);
  return uploads_;
}
// Counts every connect request, including those answered with pending, a fixed reply or an error.
int FakeRelay::connect_calls() const {
  std::lock_guard lock(mutex_);
  return connects_;
}
// A code that has not been paired yet is unknown here and gives false.
bool FakeRelay::closed(std::string_view code) const {
  std::lock_guard lock(mutex_);
  auto it = users_.find(std::string(code));
  return it != users_.end() && it->second.closed;
}

// Both headers must carry the same token, and a closed user no longer matches, which the routes
// answer with 401. The pointer leads into users_, so callers must hold mutex_ while they use it.
FakeRelay::User* FakeRelay::user_by_token(const httplib::Request& req) {
  const std::string bearer = req.get_header_value("Authorization");
  const std::string bare = req.get_header_value("X-ZUB-Session-Token");
  for (auto& [code, user] : users_)
    if (!user.token.empty() && bearer == "Bearer " + user.token && bare == user.token && !user.closed)
      return &user;
  return nullptr;
}

void FakeRelay::install() {
  using fake_relay_detail::json_reply;
  const std::string prefix = "/relay/node/" + node_id_;
  // Fixed replies first: every route asks.
  auto fixed = [this](const httplib::Request& req, httplib::Response& res) {
    // Runs with mutex_ already held by the calling handler and returns true once it has written
    // the reply. The first matching entry wins.
    for (const auto& [suffix, reply] : fixed_)
      if (req.path.size() >= suffix.size() &&
          req.path.compare(req.path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        res.status = reply.first;
        res.set_content(reply.second, "application/json");
        return true;
      }
    return false;
  };

  // Pairs the users and hands out tokens. A client calls it repeatedly until the reply has pending
  // false.
  server_->on("POST", prefix + "/connect", [this, fixed](const httplib::Request& req,
                                                         httplib::Response& res) {
    std::lock_guard lock(mutex_);
    ++connects_;
    if (fixed(req, res)) return;
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    // Parsing does not throw, and looking up an absent key yields null, so broken JSON and missing
    // fields both end in 400.
    if (!body.is_object() || !body["self_key"].is_string() || !body["partner_key"].is_string())
      return json_reply(res, 400, {{"ok", false}, {"error", "bad request"}});
    const std::string self = body["self_key"].get<std::string>(), partner = body["partner_key"].get<std::string>();
    // A user who is already paired skips this block, so a repeated call keeps the same token and
    // its partner_key is not compared.
    if (!users_.count(self)) {
      auto back = waiting_.find(partner);
      // When A names B first, waiting_[A] becomes B and A is told to wait. When B then names A,
      // that entry points back at B and the pair is made. An entry naming someone else leaves both
      // waiting.
      if (back == waiting_.end() || back->second != self) {
        waiting_[self] = partner;
        return json_reply(res, 200, {{"ok", true}, {"pending", true}, {"status", "waiting"}});
      }
      waiting_.erase(back);
      // The partner was waiting first and so gets the lower user number.
      for (const std::string& code : {partner, self}) {
        User user;
        user.code = code;
        user.user_id = "u" + std::to_string(next_user_);
        user.name = "Anon-" + std::to_string(next_user_);
        user.badge = fake_relay_detail::kBadges[next_user_ % 3];
        ++next_user_;
        // The user id makes each token unique; the 12 hex digits come from the hash of the user's
        // code.
        user.token = "tok-" + user.user_id + "-" + fake_relay_detail::sha256_hex(code).substr(0, 12);
        user.pending_left = pending_rounds_;
        users_[code] = std::move(user);
      }
      // Stored in both directions because the session route looks up the partner by the caller's
      // own code.
      partner_[self] = partner;
      partner_[partner] = self;
    }
    User& user = users_[self];
    if (user.pending_left > 0) {
      --user.pending_left;
      return json_reply(res, 200, {{"ok", true}, {"pending", true}});
    }
    if (ok_without_token_) return json_reply(res, 200, {{"ok", true}, {"pending", false}});
    json_reply(res, 200, {{"ok", true}, {"pending", false}, {"token", user.token}});
  });

  server_->on("POST", prefix + "/session/identity", [this, fixed](const httplib::Request& req,
                                                                  httplib::Response& res) {
    std::lock_guard lock(mutex_);
    if (fixed(req, res)) return;
    User* user = user_by_token(req);
    if (!user) return json_reply(res, 401, {{"ok", false}, {"error", "unauthorized"}});
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body["public_key"].is_string())
      return json_reply(res, 400, {{"ok", false}, {"error", "bad request"}});
    // Posting again replaces the key. Until the first post, the snapshot shows null for this user.
    user->public_key = body["public_key"].get<std::string>();
    json_reply(res, 200, {{"ok", true}});
  });

  // Builds the snapshot afresh for the calling user, who comes first among the participants. The
  // switches then act on this copy.
  server_->on("GET", prefix + "/session", [this, fixed](const httplib::Request& req,
                                                        httplib::Response& res) {
    std::lock_guard lock(mutex_);
    if (fixed(req, res)) return;
    User* user = user_by_token(req);
    if (!user) return json_reply(res, 401, {{"ok", false}, {"error", "unauthorized"}});
    const User& other = users_[partner_[user->code]];
    nlohmann::json participants = nlohmann::json::array();
    for (const User* p : {static_cast<const User*>(user), &other}) {
      nlohmann::json entry = {{"user_id", p->user_id}, {"name", p->name}, {"badge", p->badge}};
      // A copy, so that a swap leaves the stored key alone. A swapped key is shown even if the
      // partner has not posted one.
      std::optional<std::string> key = p->public_key;
      if (p == &other && swaps_.count(user->code)) key = swaps_[user->code];
      entry["public_key"] = key ? nlohmann::json(*key) : nlohmann::json(nullptr);
      participants.push_back(entry);
    }
    nlohmann::json messages = nlohmann::json::array();
    for (const auto& m : messages_) {
      // messages_ holds the messages of all pairs. Filtering by sender is enough, because a user
      // has only one partner.
      if (m.sender_id != user->user_id && m.sender_id != other.user_id) continue;
      const User& sender = m.sender_id == user->user_id ? *user : other;
      nlohmann::json entry = {{"id", m.id},           {"sender_id", m.sender_id},
                              {"sender_name", sender.name}, {"sender_badge", sender.badge},
                              {"ciphertext", m.ciphertext}, {"nonce", m.nonce},
                              {"ts", m.ts}};
      messages.push_back(entry);
      // The copy has the same id, so a client can tell it is a repeat.
      if (duplicate_) messages.push_back(entry);
    }
    nlohmann::json snapshot = {{"title", "Session " + user->user_id + "+" + other.user_id},
                               {"meta", "relay " + node_id_},
                               {"self_user_id", user->user_id},
                               {"participants", participants},
                               {"messages", messages}};
    if (oversize_) snapshot["padding"] = std::string(2 * 1024 * 1024, 'x');
    // Comes last, so the rewrite sees swapped keys, duplicates and padding and has the final say.
    if (auto it = rewrites_.find(user->code); it != rewrites_.end()) it->second(snapshot);
    json_reply(res, 200, snapshot);
  });

  server_->on("POST", prefix + "/session/send", [this, fixed](const httplib::Request& req,
                                                              httplib::Response& res) {
    std::lock_guard lock(mutex_);
    if (fixed(req, res)) return;
    User* user = user_by_token(req);
    if (!user) return json_reply(res, 401, {{"ok", false}, {"error", "unauthorized"}});
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body["ciphertext"].is_string() || !body["nonce"].is_string())
      return json_reply(res, 400, {{"ok", false}, {"error", "bad request"}});
    // Ids and times follow the number of messages over all pairs: the first is m1 at 1700000000,
    // the second m2 at 1700000061.
    Message m{"m" + std::to_string(messages_.size() + 1), user->user_id, body["ciphertext"].get<std::string>(),
              body["nonce"].get<std::string>(), 1700000000 + messages_.size() * 61};
    messages_.push_back(m);
    json_reply(res, 200, {{"ok", true}});
  });

  // Both routes do the same: they close the caller's side only. The partner's token keeps working
  // and the messages stay, while a second close with the same token gets 401.
  for (const char* what : {"/session/delete", "/session/close"}) {
    server_->on("POST", prefix + what, [this, fixed](const httplib::Request& req,
                                                     httplib::Response& res) {
      std::lock_guard lock(mutex_);
      if (fixed(req, res)) return;
      User* user = user_by_token(req);
      if (!user) return json_reply(res, 401, {{"ok", false}, {"error", "unauthorized"}});
      user->closed = true;
      json_reply(res, 200, {{"ok", true}});
    });
  }

  // Needs no session token. The upload is recorded with its form fields for the test, and its
  // bytes are stored separately for download.
  server_->on("POST", "/public-storage/upload", [this, fixed](const httplib::Request& req,
                                                              httplib::Response& res) {
    std::lock_guard lock(mutex_);
    if (fixed(req, res)) return;
    if (!req.has_file("file")) return json_reply(res, 400, {{"ok", false}, {"error", "no file"}});
    auto file = req.get_file_value("file");
    Upload up{req.get_file_value("folder").content, req.get_file_value("owner_wallet").content,
              file.filename, file.content_type, file.content};
    uploads_.push_back(up);
    // Counted after the upload is added, so the first file is f1.
    const std::string id = "f" + std::to_string(uploads_.size());
    stored_[id] = file.content;
    std::string url = "/public-storage/download/" + id;
    if (absolute_urls_) url = (absolute_host_.empty() ? server_->base_url() : absolute_host_) + url;
    json_reply(res, 200,
               {{"ok", true},
                {"file", {{"file_id", id}, {"sha256", fake_relay_detail::sha256_hex(file.content)},
                          {"size_bytes", file.content.size()}}},
                {"download_url", url}});
  });

  server_->on("GET", "/public-storage/download/(.+)", [this, fixed](const httplib::Request& req,
                                                                   httplib::Response& res) {
    std::lock_guard lock(mutex_);
    if (fixed(req, res)) return;
    // The first capture group of the route's pattern is the file id. The reply is always sent as
    // octet-stream, whatever type was uploaded.
    auto it = stored_.find(req.matches[1]);
    if (it == stored_.end()) return json_reply(res, 404, {{"ok", false}});
    res.status = 200;
    res.set_content(it->second, "application/octet-stream");
  });
}

}  // namespace zub::test
