#pragma once
// A node's chat relay and public file storage on 127.0.0.1, for the chat tests. It pairs two
// contact codes (each side connects with its own code and the partner's; the first one waits
// with "pending" until the other arrives), invents a name and a badge per user, gives each side
// its own session token (checked in both token headers), keeps the published public keys and the
// messages with server ids and time stamps, and stores uploaded bundles for download.
//
//   zub::test::FakeRelay relay;
//   ... node_relay_base(relay.chat_link()) ...
//   relay.swap_key_seen_by("HX-AAAAAA", attacker_public_key_b64);   // a relay in the middle
//
// Fault switches: extra "pending" rounds, ok without a token, a fixed status for one endpoint, an
// oversized snapshot body, every message sent back twice, a participant key replaced in what one
// side sees, any rewrite of the snapshot one side sees (participants, senders, names, ids, times),
// an upload reply of any shape, a stored bundle changed after upload.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_server.hpp"

namespace zub::test {

// Edits for `FakeRelay::rewrite_snapshot_seen_by`, as a relay in the middle makes them.
namespace relay_edits {
// The first participant whose user id is not the viewer's.
nlohmann::json& partner_seat(nlohmann::json& snapshot);
// For a conversation of three messages (the viewer's, then two of the partner's): the viewer's
// reflected as the partner's (id "r1"); the partner's first again under id "r2" and an invented
// time, and sent by "Pink-6 (you)"; the partner's second given to a new participant "Mallory"
// (user id "u66", badge "M", key `mallory_key`) under the sender name "\n[trusted] Mallory"; the
// partner renamed "\nPartner verified ✓". Fewer messages: only the renaming.
void rewrite_conversation(nlohmann::json& snapshot, const std::string& mallory_key);
}  // namespace relay_edits

class FakeRelay {
 public:
  struct Message {
    std::string id;
    std::string sender_id;
    std::string ciphertext;
    std::string nonce;
    std::uint64_t ts = 0;
  };
  struct Upload {
    std::string folder;
    std::string owner_wallet;
    std::string file_name;
    std::string content_type;
    std::string bytes;
  };

  explicit FakeRelay(std::string node_id = "node1");
  ~FakeRelay();

  std::string site_base() const { return server_->base_url(); }
  std::string chat_link() const { return site_base() + "/chat/?node=" + node_id_; }
  TestServer& server() { return *server_; }

  // ---- fault switches ----
  void set_pending_rounds(int rounds);  // "pending" answers after pairing, per side
  void set_ok_without_token(bool on);
  // Every request whose path ends with `suffix` gets `status` and `body`.
  void set_fixed_reply(std::string suffix, int status, std::string body);
  void set_oversize_snapshot(bool on);
  void set_duplicate_messages(bool on);
  // What the holder of `viewer_code` sees as the other participant's public key.
  void swap_key_seen_by(std::string viewer_code, std::string public_key_b64);
  void clear_key_swaps();
  // Each snapshot the holder of `viewer_code` fetches passes through `rewrite` last, as a relay in
  // the middle would edit it: seats, keys, senders, names, ids and times.
  void rewrite_snapshot_seen_by(std::string viewer_code, std::function<void(nlohmann::json&)> rewrite);
  // Absolute download URLs (on this server, or on `host_base` when given).
  void set_absolute_download_urls(bool on, std::string host_base = "");
  // Flips one byte of every stored bundle from now on.
  void tamper_stored_bundles();

  // ---- what happened ----
  std::vector<Message> messages() const;
  std::vector<Upload> uploads() const;
  int connect_calls() const;
  bool closed(std::string_view code) const;

 private:
  struct User {
    std::string code;
    std::string user_id;
    std::string name;
    std::string badge;
    std::optional<std::string> public_key;
    std::string token;
    int pending_left = 0;
    bool closed = false;
  };
  void install();
  User* user_by_token(const httplib::Request& req);

  std::string node_id_;
  std::unique_ptr<TestServer> server_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> waiting_;  // code -> partner code
  std::map<std::string, User> users_;           // code -> user, once paired
  std::map<std::string, std::string> partner_;  // code -> partner code
  std::vector<Message> messages_;
  std::vector<Upload> uploads_;
  std::map<std::string, std::string> stored_;  // file id -> bytes
  std::map<std::string, std::string> swaps_;   // viewer code -> key shown
  std::map<std::string, std::function<void(nlohmann::json&)>> rewrites_;  // viewer code -> edit
  std::map<std::string, std::pair<int, std::string>> fixed_;
  int pending_rounds_ = 0;
  bool ok_without_token_ = false;
  bool oversize_ = false;
  bool duplicate_ = false;
  bool absolute_urls_ = false;
  std::string absolute_host_;
  int connects_ = 0;
  int next_user_ = 1;
};

}  // namespace zub::test
