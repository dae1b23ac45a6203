#pragma once
// The storage API of a ZUB node on 127.0.0.1. It keeps objects and upload manifests in memory and
// VERIFIES owner signatures the way a node must: from what it receives (the multipart owner, days
// and file parts, the manifest, the object id, the x-owner-timestamp header) it rebuilds the
// signed text of each request, checks that the two public keys give the owner's ZUB address and
// that both the Ed25519 and the ML-DSA-65 signatures verify. Objects stored by a signed upload are
// handed out only to a signed download by that owner. A refused request gets
// 401 {"ok":false,"error":...}.
//
// It reads every request byte for byte (RawHttpServer): the multipart body is parsed here, by the
// strict rule (delimiter lines, part heads, and "--" after the last part, with or without a line
// break after it).
//
//   zub::test::FakeStorageNode node;
//   env ZUB_NODE_URL = node.base_url();
//   ... zub_cli storage upload ... / storage download ...
//   EXPECT_TRUE(node.rejections().empty());
//
// Fault switches: a fixed reply (any status and body) for any endpoint, unsigned requests for a
// "zub1" owner refused or let through, and a stored object changed in place.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/http_server.hpp"

namespace zub::test {

class FakeStorageNode {
 public:
  enum class Endpoint { store_object, register_manifest, list_uploads, manifest, liveness, download, capacity };
  struct FixedReply {
    int status = 200;
    std::string body;
  };
  struct StoredObject {
    std::string owner;
    std::string bytes;
    bool signed_upload = false;
  };
  struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
  };

  // What the node does once it has stored an uploaded object: answer as a node does, or
  // misbehave with the object kept: a 200 HTML page, a closed connection without any reply, or no
  // reply at all until release_stall() or the node's end.
  enum class AfterStore { answer, html, close, stall };

  FakeStorageNode();
  ~FakeStorageNode();

  std::string base_url() const { return server_->url(); }

  void fix(Endpoint endpoint, std::optional<FixedReply> reply);
  void after_store(AfterStore mode);
  void release_stall();
  // As release_stall(), but the stalled request is answered with `reply` (a node that failed
  // after it had the whole body) instead of a closed connection.
  void release_stall_with(FixedReply reply);
  // Unsigned requests for an owner that is a ZUB address are refused (the default) or accepted.
  void require_signatures(bool on);
  // Flips one byte of a stored object (to test the client's integrity checks).
  void corrupt_object(const std::string& file_id, std::size_t offset);
  // Puts other bytes in place of a stored object (what a sender who holds the key may seal).
  void replace_object(const std::string& file_id, std::string bytes);
  // Keep request bodies in requests() (on by default; off for large benchmarks).
  void keep_bodies(bool on);

  std::map<std::string, StoredObject> objects() const;
  std::map<std::string, std::string> manifests() const;  // upload id -> manifest JSON text
  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Why each refused request was refused, in order.
  std::vector<std::string> rejections() const;
  // Requests that carried valid signatures of both keys.
  std::size_t verified_signatures() const;

  // The reason the owner headers do not prove `owner` signed `text`, or "" when they do (no
  // signature headers at all gives "unsigned").
  static std::string verify_owner_headers(const RecordedRequest& req, const std::string& owner,
                                          const std::string& text);

 private:
  std::string respond(const std::string& raw);
  Reply route(const RecordedRequest& req);
  std::optional<Reply> fixed(Endpoint endpoint) const;
  Reply refuse(const std::string& reason);
  // The refusal for a request of `owner`, or none when it may go on.
  std::optional<Reply> check_signed(const RecordedRequest& req, const std::string& owner, const std::string& text);
  Reply store_object(const RecordedRequest& req);
  Reply register_manifest(const RecordedRequest& req);
  Reply download(const std::string& id, const RecordedRequest& req);

  mutable std::mutex mutex_;
  std::condition_variable stall_cv_;
  std::uint64_t stall_round_ = 0;  // a stalled reply waits for the next round
  std::optional<FixedReply> stall_reply_;  // what a released stall answers; none closes
  AfterStore after_store_ = AfterStore::answer;
  std::map<Endpoint, FixedReply> fixed_;
  bool require_signatures_ = true;
  bool keep_bodies_ = true;
  std::map<std::string, StoredObject> objects_;
  std::map<std::string, std::string> manifests_;
  std::vector<std::string> manifest_order_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::string> rejections_;
  std::size_t verified_ = 0;
  std::uint64_t next_file_ = 1;
  std::unique_ptr<RawHttpServer> server_;  // last: stops before the state above goes
};

}  // namespace zub::test
