#pragma once
// A storage server on 127.0.0.1 for the storage screens and the storage hub: upload (multipart
// "file"), list, quota, file download and delete over an in-memory map, each refused with 401
// unless "X-Token" is the token the server was made with. Content ids are the first 32 hex digits
// of the blob's SHA-256, so the same bytes uploaded twice are deduplicated.
//
//   FakeStorageServer server("secret-token");
//   ... storage screens against server.base_url() ...
//   EXPECT_TRUE(server.blob(cid).starts_with("XENC"));
//   server.force_reply(FakeStorageServer::Endpoint::quota, 500, "<html>");

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/http_server.hpp"

namespace zub::test {

class FakeStorageServer {
 public:
  enum class Endpoint { upload, list, quota, file, remove };

  // `path_prefix`: the path the API is served under, as a deployment behind a gateway has one.
  explicit FakeStorageServer(std::string token, std::string path_prefix = "");
  std::string base_url() const { return server_->url() + path_prefix_; }

  struct Seen {
    std::string method;
    std::string target;  // as sent, still percent-encoded
    std::optional<std::string> token;  // the X-Token header
  };
  std::vector<Seen> requests() const;

  // Stores a blob as if it had been uploaded; gives its cid.
  std::string put(const std::string& name, const std::string& bytes);
  // The stored bytes, or none.
  std::optional<std::string> blob(const std::string& cid) const;
  std::optional<std::string> name_of(const std::string& cid) const;
  std::size_t file_count() const;
  // Upload requests that carried the right token (stored, deduplicated or refused).
  std::size_t upload_count() const;

  // ---- fault switches ----
  // Every request to the endpoint gets this status and body.
  void force_reply(Endpoint endpoint, int status, std::string body);
  // Uploads answer {"ok": false, "error": text}; nothing is stored.
  void refuse_uploads(std::string error);
  // Served blobs have one byte changed in their middle.
  void corrupt_downloads(bool on);
  void clear_faults();

 private:
  struct Stored {
    std::string name;
    std::string bytes;
    std::string uploaded_at;
  };
  std::string respond(const std::string& request);

  std::string token_;
  std::string path_prefix_;
  std::unique_ptr<RawHttpServer> server_;
  std::vector<Seen> seen_;
  mutable std::mutex mutex_;
  std::vector<std::string> order_;  // cids in upload order
  std::map<std::string, Stored> files_;
  std::map<Endpoint, std::pair<int, std::string>> forced_;
  std::optional<std::string> upload_refusal_;
  bool corrupt_ = false;
  std::size_t uploads_ = 0;
};

}  // namespace zub::test
