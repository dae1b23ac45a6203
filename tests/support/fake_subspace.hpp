#pragma once
// A subspace service of a node on 127.0.0.1 for the vault share tests: the eight endpoints over
// in-memory maps (chunks by hash, shares by token, requests, key packages by receiver address),
// and fault switches that make one endpoint answer wrongly.
//
//   FakeSubspace node;
//   ... zub_cli share create --vault dir --node node.base_url() ...
//   node.set_fault(FakeSubspace::Fault::chunk_corrupt);
//   node.force_status(FakeSubspace::Endpoint::key_package, 410);

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_server.hpp"

namespace zub::test {

class FakeSubspace {
 public:
  enum class Endpoint { upload, create, manifest, request, key_package, chunk, grant, revoke };
  enum class Fault {
    upload_wrong_hash,      // the upload reply names another hash
    upload_wrong_size,      // the upload reply gives another size
    upload_ok_false,        // the upload reply says ok false
    create_ok_false,        // the create reply says ok false
    create_other_token,     // the create reply carries a token other than the one sent
    create_answer_lost,     // the share is taken, and the connection ends before its answer
    create_taken_but_503,   // the share is taken, and the answer is 503 (a gateway that gave up)
    manifest_other_token,   // the transport manifest served names another token
    manifest_reordered,     // the first two chunks of the transport manifest swap places
    manifest_dropped,       // the last chunk of the transport manifest is left out
    manifest_bad_name,      // the transport manifest names its first file "../escape.txt"
    chunk_corrupt,          // a chunk body of the right length with one byte changed
    chunk_short,            // a chunk body one byte short
    key_package_not_ok,     // the key-package reply says ok false
    key_package_long_key,   // the wrapped key's sender key is 400,000 characters long
    grant_ed25519_forged,   // one character of the grant's Ed25519 signature changed
    grant_mldsa_forged,     // one hex digit of the grant's ML-DSA signature changed
  };

  FakeSubspace();
  ~FakeSubspace();
  std::string base_url() const { return server_->base_url(); }
  TestServer& server() { return *server_; }

  void set_fault(Fault fault);
  // Every request to the endpoint gets this status and a small JSON body.
  void force_status(Endpoint endpoint, int status);
  // Every request to the endpoint gets this body with status 200 (non-JSON text, an oversize
  // body...).
  void force_body(Endpoint endpoint, std::string body);
  void clear_faults();

  // From now on the service takes each share create (it holds the share from then on, as
  // create_request() shows) and sends its answer only once the test lets it (let_creates_answer(),
  // or after 60 s): a client can be stopped while the answer is on its way.
  void hold_create_answers();
  void let_creates_answer();
  // How many create answers are held now.
  std::size_t creates_held() const;

  // A key package of the test's own making, served for `receiver` (a grant the service kept
  // from earlier, or one it made up).
  void put_key_package(const std::string& token, const std::string& receiver, const nlohmann::json& package);
  // Requests for share `asked` are answered with share `served` (its manifest, with the transport
  // manifest's token made `asked`, and its key packages): the service passes another share off
  // under the invite. With `keep_owner` the manifest still names the owner of `asked`.
  void serve_in_place_of(const std::string& asked, const std::string& served, bool keep_owner);

  // What the service holds.
  std::size_t chunk_count() const;
  std::optional<nlohmann::json> create_request(const std::string& token) const;
  std::vector<nlohmann::json> access_requests(const std::string& token) const;
  std::vector<nlohmann::json> grants(const std::string& token) const;
  bool revoked(const std::string& token) const;

 private:
  struct Share {
    nlohmann::json create;
    std::vector<nlohmann::json> requests;
    std::vector<nlohmann::json> grants;
    std::map<std::string, nlohmann::json> packages;  // by receiver address
    bool revoked = false;
  };
  bool intercept(Endpoint endpoint, httplib::Response& res) const;
  nlohmann::json served_manifest(const Share& share) const;

  std::unique_ptr<TestServer> server_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> chunks_;  // hash -> bytes
  std::map<std::string, Share> shares_;        // token -> share
  std::set<Fault> faults_;
  std::map<Endpoint, int> statuses_;
  std::map<Endpoint, std::string> bodies_;
  struct Substitute {
    std::string served;
    bool keep_owner = false;
  };
  std::map<std::string, Substitute> substitutes_;  // asked token -> what is served
  bool hold_creates_ = false;
  std::size_t creates_held_ = 0;
  std::condition_variable creates_let_go_;
  // The share whose answers a request for `token` gets, and the manifest it shows.
  const Share* answering(const std::string& token, nlohmann::json* manifest) const;
};

}  // namespace zub::test
