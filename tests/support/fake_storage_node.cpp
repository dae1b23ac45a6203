/*
 * Answers each raw HTTP request from state held in memory: respond() parses the text, route()
 * picks a handler, and the request is recorded before the reply goes out as one string. Upload and
 * manifest handlers rebuild the signed text from what arrived and pass it to check_signed(), while
 * download() calls verify_owner_headers() itself. An object has to be uploaded before a manifest
 * that lists its id is accepted. One mutex guards the shared state and is not recursive, so
 * helpers that lock it, such as fixed() and refuse(), must be called while it is free.
 */
#include "support/fake_storage_node.hpp"

#include <array>
#include <regex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "codec/percent.hpp"
#include "crypto/blake3.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"
#include "crypto/sha2.hpp"

namespace zub::test {
namespace {

using StorageReply = FakeStorageNode::Reply;

StorageReply storage_json(int status, const nlohmann::json& body) { return {status, body.dump(), "application/json"}; }

// Hashes the label, the Ed25519 key and the ML-DSA key in that order, then keeps the first 20 of
// 32 digest bytes: "zub1" plus 40 hex digits. The keys are joined without a separator, so the
// caller checks that the Ed25519 key has 32 bytes first, which fixes where the second key starts.
std::string storage_owner_address(ByteView ed_public, ByteView mldsa_public) {
  crypto::Blake3 h = crypto::Blake3::hasher();
  h.update(as_bytes("zub-pq-addr-v2"));
  h.update(ed_public);
  h.update(mldsa_public);
  std::array<std::uint8_t, 32> digest{};
  h.finalize(digest);
  return "zub1" + codec::hex_encode(ByteView(digest.data(), 20));
}

std::string storage_hex(ByteView bytes) { return codec::hex_encode(bytes); }

// A missing header and an empty one both give "", so callers cannot tell them apart.
std::string storage_header(const RecordedRequest& req, std::string_view name) {
  return req.header(name).value_or("");
}

// The request line, the head's fields and the body of one HTTP/1.1 request.
std::optional<RecordedRequest> storage_parse_request(const std::string& raw) {
  // Without the blank line that ends the head there is no request: respond() answers 400 and does
  // not record it.
  const std::size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return std::nullopt;
  RecordedRequest req;
  std::size_t line_end = raw.find("\r\n");
  const std::string line = raw.substr(0, line_end);
  // The target lies between the first and the last space, so a line with only one space is
  // refused.
  const std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string::npos || sp2 <= sp1) return std::nullopt;
  req.method = line.substr(0, sp1);
  req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  req.path = req.target.substr(0, req.target.find('?'));
  // With no header fields line_end equals head_end, pos starts beyond it and the loop is skipped.
  std::size_t pos = line_end + 2;
  while (pos < head_end) {
    // The last field ends at head_end itself, where the blank line's first CRLF stands, so this
    // search always finds an end inside the head.
    const std::size_t end = raw.find("\r\n", pos);
    const std::string field = raw.substr(pos, end - pos);
    const std::size_t colon = field.find(':');
    if (colon != std::string::npos) {
      // Leading spaces of the value are dropped and trailing ones kept; a field without a colon is
      // left out.
      std::size_t v = colon + 1;
      while (v < field.size() && field[v] == ' ') ++v;
      req.headers.emplace_back(field.substr(0, colon), field.substr(v));
    }
    pos = end + 2;
  }
  // The body is all that follows the blank line; Content-Length is not consulted.
  req.body = raw.substr(head_end + 4);
  return req;
}

// A status not listed, such as a fixed 503, still goes out with its own number and the word
// "Status".
std::string storage_reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

struct StoragePart {
  std::string filename;
  std::string content;
};

// The marker begins with "; " so that a search for name does not match inside filename. A missing
// parameter, an unclosed quote and an empty value all give "".
std::string storage_quoted_param(const std::string& head, const std::string& key) {
  const std::string marker = "; " + key + "=\"";
  std::size_t at = head.find(marker);
  if (at == std::string::npos) return "";
  at += marker.size();
  const std::size_t end = head.find('"', at);
  return end == std::string::npos ? "" : head.substr(at, end - at);
}

// A strict reader of multipart/form-data bodies: "--boundary" CRLF, part head, an empty line, the
// data, CRLF "--boundary", and after the last part "--". The parts by name, or none.
std::optional<std::map<std::string, StoragePart>> storage_parse_multipart(const std::string& content_type,
                                                                          const std::string& body) {
  const std::string prefix = "multipart/form-data; boundary=";
  if (!content_type.starts_with(prefix)) return std::nullopt;
  // The rest of the header is taken literally as the boundary: boundary=abc gives the delimiter
  // "--abc".
  const std::string delimiter = "--" + content_type.substr(prefix.size());
  if (!body.starts_with(delimiter)) return std::nullopt;
  std::map<std::string, StoragePart> parts;
  std::size_t pos = delimiter.size();
  // At the top of each round pos stands just past a delimiter; what follows tells whether another
  // part comes ("\r\n") or the body ends ("--").
  while (true) {
    if (body.compare(pos, 2, "--") == 0) {
      const std::string rest = body.substr(pos + 2);
      if (rest.empty() || rest == "\r\n") return parts;
      return std::nullopt;
    }
    if (body.compare(pos, 2, "\r\n") != 0) return std::nullopt;
    const std::size_t head_end = body.find("\r\n\r\n", pos + 2);
    if (head_end == std::string::npos) return std::nullopt;
    const std::string head = body.substr(pos + 2, head_end - pos - 2);
    const std::size_t data_start = head_end + 4;
    // The CRLF before a delimiter belongs to the delimiter, so data ending in a line break of its
    // own keeps it, and an empty part still needs this CRLF after its head.
    const std::size_t next = body.find("\r\n" + delimiter, data_start);
    if (next == std::string::npos) return std::nullopt;
    const std::string name = storage_quoted_param(head, "name");
    // A repeated name rejects the whole body, so no part can silently replace an earlier one.
    if (name.empty() || parts.count(name)) return std::nullopt;
    parts[name] = {storage_quoted_param(head, "filename"), body.substr(data_start, next - data_start)};
    // Skips the CRLF and the delimiter: with next at 100 and "--abc", pos becomes 107.
    pos = next + 2 + delimiter.size();
  }
}

}  // namespace

// The handler uses the other members, so server_ is declared last and starts only once they are
// built.
FakeStorageNode::FakeStorageNode()
    : server_(std::make_unique<RawHttpServer>([this](const std::string& raw) { return respond(raw); })) {}
// The stall wait has no timeout, so a handler still waiting is released before the server is taken
// down.
FakeStorageNode::~FakeStorageNode() {
  release_stall();
  server_.reset();
}

void FakeStorageNode::after_store(AfterStore mode) {
  std::lock_guard lock(mutex_);
  after_store_ = mode;
}
// Starting a new round frees every request now waiting. A release with none waiting is not saved
// up: a later stall notes the new round and waits for the next one.
void FakeStorageNode::release_stall() {
  {
    std::lock_guard lock(mutex_);
    stall_reply_.reset();
    ++stall_round_;
  }
  stall_cv_.notify_all();
}

// Reply and round change under one lock, so a woken request sees both. The reply is not used up:
// all requests waiting in that round get it.
void FakeStorageNode::release_stall_with(FixedReply reply) {
  {
    std::lock_guard lock(mutex_);
    stall_reply_ = std::move(reply);
    ++stall_round_;
  }
  stall_cv_.notify_all();
}

// A fixed reply comes before the endpoint's own work, so nothing is checked or stored while it is
// set; passing no reply restores normal handling.
void FakeStorageNode::fix(Endpoint endpoint, std::optional<FixedReply> reply) {
  std::lock_guard lock(mutex_);
  if (reply)
    fixed_[endpoint] = *reply;
  else
    fixed_.erase(endpoint);
}
// Matters only for uploads and manifests carrying none of the four key and signature headers; if
// even one is there, the full check runs whatever this is set to.
void FakeStorageNode::require_signatures(bool on) {
  std::lock_guard lock(mutex_);
  require_signatures_ = on;
}
// Applied when a request is recorded, after its handler has used the body; requests already
// recorded keep theirs.
void FakeStorageNode::keep_bodies(bool on) {
  std::lock_guard lock(mutex_);
  keep_bodies_ = on;
}
// Flips the lowest bit, so 0x61 becomes 0x60 and a second call restores it. An unknown id or an
// offset past the end throws std::out_of_range.
void FakeStorageNode::corrupt_object(const std::string& file_id, std::size_t offset) {
  std::lock_guard lock(mutex_);
  auto& bytes = objects_.at(file_id).bytes;
  bytes.at(offset) = static_cast<char>(bytes.at(offset) ^ 0x01);
}
// Owner and signed_upload stay as they were, so the download rule is unchanged, and manifests
// already registered are not checked again.
void FakeStorageNode::replace_object(const std::string& file_id, std::string bytes) {
  std::lock_guard lock(mutex_);
  objects_.at(file_id).bytes = std::move(bytes);
}
// Returns a copy made under the lock, as the getters below do, so a test can read it while the
// server goes on answering.
std::map<std::string, FakeStorageNode::StoredObject> FakeStorageNode::objects() const {
  std::lock_guard lock(mutex_);
  return objects_;
}
std::map<std::string, std::string> FakeStorageNode::manifests() const {
  std::lock_guard lock(mutex_);
  return manifests_;
}
std::vector<RecordedRequest> FakeStorageNode::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}
std::size_t FakeStorageNode::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}
std::vector<std::string> FakeStorageNode::rejections() const {
  std::lock_guard lock(mutex_);
  return rejections_;
}
// Counts signed uploads, manifests and downloads that passed; unsigned requests let through are
// not included.
std::size_t FakeStorageNode::verified_signatures() const {
  std::lock_guard lock(mutex_);
  return verified_;
}

std::string FakeStorageNode::respond(const std::string& raw) {
  StorageReply reply;
  if (auto req = storage_parse_request(raw)) {
    try {
      // Handlers may throw, for example when a manifest lacks created_at; the catch turns that
      // into a 500 reply, and the request is still recorded.
      reply = route(*req);
    } catch (const std::exception& e) {
      reply = storage_json(500, {{"ok", false}, {"error", std::string("fake node: ") + e.what()}});
    }
    // Worked out before *req is moved into requests_ below.
    const bool stored = req->method == "POST" && req->path == "/storage/upload" && reply.status == 200;
    // Taken only after route() returns, since the handlers lock the same mutex. It is held from
    // recording until the stall wait, so a test that sees a stalled upload in requests() knows it
    // is already waiting.
    std::unique_lock lock(mutex_);
    if (!keep_bodies_) req->body.clear();
    requests_.push_back(std::move(*req));
    if (stored && after_store_ == AfterStore::html)
      reply = StorageReply{200, "<html><body>Bad gateway</body></html>", "text/html"};
    if (stored && after_store_ == AfterStore::close) return "";
    if (stored && after_store_ == AfterStore::stall) {
      // Read under the lock that wait() gives up, so no release can slip in between; comparing
      // rounds also guards against spurious wakeups.
      const std::uint64_t round = stall_round_;
      stall_cv_.wait(lock, [&] { return stall_round_ != round; });
      if (!stall_reply_) return "";
      reply = StorageReply{stall_reply_->status, stall_reply_->body, "application/json"};
    }
  } else {
    reply = storage_json(400, {{"ok", false}, {"error", "malformed request"}});
  }
  return fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
                     reply.status, storage_reason(reply.status), reply.content_type, reply.body.size()) +
         reply.body;
}

// Returns a copy, so the caller needs no lock to use it. FixedReply has no content type, so the
// reply keeps the default application/json.
std::optional<StorageReply> FakeStorageNode::fixed(Endpoint endpoint) const {
  std::lock_guard lock(mutex_);
  auto it = fixed_.find(endpoint);
  if (it == fixed_.end()) return std::nullopt;
  return StorageReply{it->second.status, it->second.body};
}

// Locks the mutex itself, so the caller must not hold it. Only these 401 refusals reach
// rejections(); the 400 replies do not.
StorageReply FakeStorageNode::refuse(const std::string& reason) {
  std::lock_guard lock(mutex_);
  rejections_.push_back(reason);
  return storage_json(401, {{"ok", false}, {"error", reason}});
}

std::string FakeStorageNode::verify_owner_headers(const RecordedRequest& req, const std::string& owner,
                                                  const std::string& text) {
  const std::string ed_pub_b58 = storage_header(req, "x-owner-pubkey");
  const std::string ed_sig_b58 = storage_header(req, "x-owner-signature");
  const std::string ml_sig_hex = storage_header(req, "x-owner-dilithium-signature-hex");
  const std::string ml_pub_hex = storage_header(req, "x-owner-dilithium-pubkey-hex");
  // Needs all four to be empty; a request with only some of them goes on and fails with a more
  // exact reason.
  if (ed_pub_b58.empty() && ed_sig_b58.empty() && ml_sig_hex.empty() && ml_pub_hex.empty()) return "unsigned";
  if (storage_header(req, "x-owner-sig-alg-id") != "ed25519+mldsa65") return "bad x-owner-sig-alg-id";
  if (storage_header(req, "x-owner-sig-alg-version") != "1") return "bad x-owner-sig-alg-version";
  auto ed_pub = codec::base58_decode(ed_pub_b58, 64);
  auto ed_sig = codec::base58_decode(ed_sig_b58, 64);
  auto ml_sig = codec::hex_decode(ml_sig_hex);
  auto ml_pub = codec::hex_decode(ml_pub_hex);
  if (!ed_pub || !ed_sig || !ml_sig || !ml_pub) return "owner header encoding";
  if (ed_pub->size() != 32 || ed_sig->size() != 64) return "ed25519 key or signature length";
  // Ties the keys to the owner: without this, valid signatures by any other key pair would pass
  // for this owner.
  if (storage_owner_address(*ed_pub, *ml_pub) != owner) return "owner is not the address of the public keys";
  // The outer test covers a check that could not be carried out, the inner one a signature that is
  // wrong; both refuse.
  auto ed_ok = crypto::ed25519_verify(*ed_pub, as_bytes(text), *ed_sig);
  if (!ed_ok || !*ed_ok) return "ed25519 signature does not verify";
  auto ml_ok = crypto::mldsa_verify(as_bytes(text), *ml_sig, *ml_pub);
  if (!ml_ok || !*ml_ok) return "ML-DSA-65 signature does not verify";
  return "";
}

std::optional<StorageReply> FakeStorageNode::check_signed(const RecordedRequest& req, const std::string& owner,
                                                          const std::string& text) {
  const std::string reason = verify_owner_headers(req, owner, text);
  std::unique_lock lock(mutex_);
  if (reason.empty()) {
    ++verified_;
    return std::nullopt;
  }
  // With the default setting an unsigned request for owner "alice" goes on, while one for a "zub1"
  // owner is refused as "unsigned".
  if (reason == "unsigned" && !(require_signatures_ && owner.starts_with("zub1"))) return std::nullopt;
  // refuse() locks the mutex again, so keeping it here would deadlock.
  lock.unlock();
  return refuse(reason);
}

StorageReply FakeStorageNode::route(const RecordedRequest& req) {
  // The id is one path segment and is decoded only after the match, so "a%2Fb" stays a single id,
  // "a/b".
  static const std::regex upload_read(R"(/storage/upload/([^/]+)/(manifest|liveness))");
  static const std::regex download_path(R"(/storage/download/([^/]+))");
  std::smatch m;
  if (req.method == "POST" && req.path == "/storage/upload") return store_object(req);
  if (req.method == "POST" && req.path == "/storage/uploads") return register_manifest(req);
  // Both POST endpoints are handled above, so everything below is a GET.
  if (req.method != "GET") return storage_json(404, {{"ok", false}, {"error", "no such endpoint"}});
  if (req.path == "/storage/uploads") {
    if (auto f = fixed(Endpoint::list_uploads)) return *f;
    // Without an x-owner header every manifest is listed.
    const std::string owner = storage_header(req, "x-owner");
    std::lock_guard lock(mutex_);
    nlohmann::json list = nlohmann::json::array();
    // Follows the order of first registration; the map alone would sort by upload id.
    for (const auto& uid : manifest_order_) {
      auto manifest = nlohmann::json::parse(manifests_[uid]);
      if (owner.empty() || manifest["owner"] == owner) list.push_back(std::move(manifest));
    }
    return storage_json(200, {{"ok", true}, {"uploads", list}});
  }
  if (req.path == "/storage/capacity") {
    if (auto f = fixed(Endpoint::capacity)) return *f;
    return storage_json(200, {{"ok", true},
                              {"capacity",
                               {{"total_committed_gb", 1200}, {"proven_used_gb", 340}, {"available_gb_approx", 860},
                                {"active_storage_nodes", 7}}}});
  }
  if (std::regex_match(req.path, m, upload_read)) {
    const bool liveness = m[2] == "liveness";
    // Asked before the lock below, because fixed() takes the same mutex.
    if (auto f = fixed(liveness ? Endpoint::liveness : Endpoint::manifest)) return *f;
    const std::string uid = codec::percent_decode(m[1].str());
    std::lock_guard lock(mutex_);
    auto it = manifests_.find(uid);
    if (it == manifests_.end()) return storage_json(404, {{"ok", false}, {"error", "upload not found"}});
    const auto manifest = nlohmann::json::parse(it->second);
    if (!liveness) return storage_json(200, {{"ok", true}, {"manifest", manifest}});
    // Apart from upload_id and files the figures are constant, so corrupt_object() does not show
    // here.
    return storage_json(200, {{"ok", true},
                              {"liveness",
                               {{"upload_id", uid}, {"alive", true}, {"status", "stored"}, {"shards_available", 3},
                                {"shards_total", 3}, {"required_shards", 2}, {"files", manifest["files"].size()}}}});
  }
  if (std::regex_match(req.path, m, download_path)) return download(codec::percent_decode(m[1].str()), req);
  return storage_json(404, {{"ok", false}, {"error", "no such endpoint"}});
}

StorageReply FakeStorageNode::store_object(const RecordedRequest& req) {
  if (auto f = fixed(Endpoint::store_object)) return *f;
  const auto parts = storage_parse_multipart(storage_header(req, "Content-Type"), req.body);
  // The parser refuses repeated names, so three parts with these three names means exactly these.
  if (!parts || parts->size() != 3 || !parts->count("owner") || !parts->count("days") || !parts->count("file"))
    return storage_json(400, {{"ok", false}, {"error", "multipart parts owner, days, file required"}});
  const std::string owner = parts->at("owner").content;
  const std::string days = parts->at("days").content;
  const StoragePart& file = parts->at("file");
  if (storage_header(req, "x-owner") != owner)
    return storage_json(400, {{"ok", false}, {"error", "x-owner differs from the owner part"}});
  // Hash and size come from the received bytes, so a changed file no longer fits its signature.
  // For a 5-byte a.bin kept 30 days the text ends in a.bin, the SHA-256 hex, 5, 30 and the
  // timestamp, joined by colons.
  const std::string text = fmt::format("zub-storage-upload-v1:{}:{}:{}:{}:{}:{}", owner, file.filename,
                                       storage_hex(crypto::sha256(as_bytes(file.content))), file.content.size(), days,
                                       storage_header(req, "x-owner-timestamp"));
  if (auto refused = check_signed(req, owner, text)) return *refused;
  std::lock_guard lock(mutex_);
  // Ids run obj-1, obj-2 and so on; a refused upload uses up no number.
  const std::string id = fmt::format("obj-{}", next_file_++);
  // A non-empty signature here has been verified, since check_signed() refuses every failure but a
  // wholly unsigned request. The flag later makes download() demand a signature.
  objects_[id] = {owner, file.content, !storage_header(req, "x-owner-signature").empty()};
  return storage_json(200, {{"file_id", id}});
}

StorageReply FakeStorageNode::register_manifest(const RecordedRequest& req) {
  if (auto f = fixed(Endpoint::register_manifest)) return *f;
  // Exceptions are off: bad JSON gives a discarded value, which is not an object and so gets the
  // 400 below.
  nlohmann::json m = nlohmann::json::parse(req.body, nullptr, false);
  if (!m.is_object() || !m.contains("upload_id") || !m.contains("owner") || !m.contains("storage_file_ids"))
    return storage_json(400, {{"ok", false}, {"error", "bad manifest"}});
  const std::string owner = m["owner"].get<std::string>();
  if (storage_header(req, "x-owner") != owner)
    return storage_json(400, {{"ok", false}, {"error", "x-owner differs from the manifest owner"}});
  const std::uint64_t created = m["created_at"].get<std::uint64_t>();
  // An expires_at that is not a number counts as created, giving 0 days in the signed text. With
  // created 1000 and expires 2593000 it is 2592000 / 86400 = 30; part days are cut off.
  const std::uint64_t expires = m["expires_at"].is_number() ? m["expires_at"].get<std::uint64_t>() : created;
  const std::string text = fmt::format("zub-storage-upload-v1:{}:upload_manifest:{}:{}:{}:{}", owner,
                                       m["content_hash_blake3"].get<std::string>(),
                                       m["archive_size"].get<std::uint64_t>(), (expires - created) / 86400,
                                       storage_header(req, "x-owner-timestamp"));
  if (auto refused = check_signed(req, owner, text)) return *refused;
  std::lock_guard lock(mutex_);
  // Each listed object must exist, have the same owner and match the manifest's hash and size. The
  // manifest is saved only after the loop, so a mismatch leaves nothing behind.
  for (const auto& id : m["storage_file_ids"]) {
    auto it = objects_.find(id.get<std::string>());
    if (it == objects_.end() || it->second.owner != owner ||
        storage_hex(crypto::blake3_hash(as_bytes(it->second.bytes))) != m["content_hash_blake3"].get<std::string>() ||
        it->second.bytes.size() != m["archive_size"].get<std::uint64_t>())
      return storage_json(400, {{"ok", false}, {"error", "manifest does not match a stored object"}});
  }
  const std::string uid = m["upload_id"].get<std::string>();
  // Registering an upload id again replaces the text but keeps its place in the list.
  if (!manifests_.count(uid)) manifest_order_.push_back(uid);
  manifests_[uid] = req.body;
  return storage_json(200, {{"ok", true}, {"manifest", m}});
}

// Copies the object under the lock and verifies without it, as refuse() needs the mutex free and
// other requests need not wait for the signature check.
StorageReply FakeStorageNode::download(const std::string& id, const RecordedRequest& req) {
  if (auto f = fixed(Endpoint::download)) return *f;
  StoredObject object;
  {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(id);
    if (it == objects_.end()) return storage_json(404, {{"ok", false}, {"error", "object not found"}});
    object = it->second;
  }
  if (object.signed_upload) {
    // The owner comes from the stored object, not from the request, so only the uploader's address
    // can sign for it.
    const std::string text = fmt::format("zub-storage-download-v1:{}:{}:{}", object.owner, id,
                                         storage_header(req, "x-owner-timestamp"));
    const std::string reason = verify_owner_headers(req, object.owner, text);
    // Unlike check_signed(), this refuses "unsigned" too, even after require_signatures(false).
    if (!reason.empty()) return refuse("download: " + reason);
    std::lock_guard lock(mutex_);
    ++verified_;
  }
  return {200, std::move(object.bytes), "application/octet-stream"};
}

}  // namespace zub::test
