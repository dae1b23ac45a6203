/*
 * Plays a storage service in memory, working on raw HTTP text. RawHttpServer hands a request to
 * respond(), which splits it, records it, picks an endpoint, applies a forced reply if one is set,
 * checks the token and then works on the stored blobs. files_ holds the blobs by content id and
 * order_ the same ids in order of arrival, so the two have to change together. One mutex guards
 * this state between the handler and the test's own calls; respond() holds it from recording the
 * request until the reply is built.
 */
#include "support/fake_storage_server.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/hex.hpp"
#include "codec/percent.hpp"
#include "crypto/sha2.hpp"

namespace zub::test {
namespace fake_storage_detail {

std::string http_text(int status, const std::string& body, std::string_view type) {
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
      status, status == 200 ? "OK" : status == 404 ? "Not Found" : "Status", type, body.size(),
      body);
}
std::string json_text(int status, const nlohmann::json& value) {
  return http_text(status, value.dump(), "application/json");
}

std::string cid_of(const std::string& bytes) {
  auto digest = crypto::sha256(as_bytes(bytes));
  return codec::hex_encode(digest).substr(0, 32);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The first header of that name (any letter case).
std::optional<std::string> header_of(const std::string& head, std::string_view name) {
  // The search starts at the first line break, which skips the request line. respond() passes the
  // head without its closing blank line, so the last header has no line break after it and runs to
  // the end of the text.
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const std::size_t end = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
    const auto colon = line.find(':');
    if (colon != std::string::npos && lower(line.substr(0, colon)) == lower(std::string(name))) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      return value;
    }
    at = end;
  }
  return std::nullopt;
}

// One form part named "file": its filename and content, between the first delimiter line and
// the closing delimiter.
bool split_single_part(const std::string& content_type, const std::string& body,
                       std::string& filename, std::string& content) {
  const std::string key = "boundary=";
  const auto at = content_type.find(key);
  if (at == std::string::npos) return false;
  // The boundary is everything after the key, so it has to be the last parameter and stand without
  // quotes.
  const std::string boundary = content_type.substr(at + key.size());
  const std::string open = "--" + boundary + "\r\n";
  const std::string close = "\r\n--" + boundary + "--";
  if (!body.starts_with(open)) return false;
  const auto head_end = body.find("\r\n\r\n", open.size());
  // The closing delimiter is sought from the back, so the same bytes inside the content do not cut
  // it short. For an empty file it starts right at head_end + 4, which the check below still lets
  // through.
  const auto end = body.rfind(close);
  if (head_end == std::string::npos || end == std::string::npos || end < head_end + 4) return false;
  const std::string head = body.substr(open.size(), head_end - open.size());
  if (head.find("name=\"file\"") == std::string::npos) return false;
  const auto fn = head.find("filename=\"");
  if (fn == std::string::npos) return false;
  const auto fn_end = head.find('"', fn + 10);
  filename = head.substr(fn + 10, fn_end - fn - 10);
  content = body.substr(head_end + 4, end - head_end - 4);
  return true;
}

}  // namespace fake_storage_detail

FakeStorageServer::FakeStorageServer(std::string token, std::string path_prefix)
    : token_(std::move(token)), path_prefix_(std::move(path_prefix)) {
  // The server is made in the body, once the other members are built, because its handler uses
  // them through this.
  server_ = std::make_unique<RawHttpServer>(
      [this](const std::string& request) { return respond(request); });
}

std::string FakeStorageServer::respond(const std::string& request) {
  using namespace fake_storage_detail;
  const auto head_end = request.find("\r\n\r\n");
  if (head_end == std::string::npos) return json_text(400, {{"error", "bad request"}});
  const std::string head = request.substr(0, head_end);
  const std::string body = request.substr(head_end + 4);
  const auto sp1 = head.find(' ');
  const auto sp2 = head.find(' ', sp1 + 1);
  const std::string method = head.substr(0, sp1);
  const std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string path = target.substr(0, target.find('?'));
  while (path.starts_with("//")) path.erase(0, 1);
  // The slash after the prefix stays: with prefix /gw, /gw/list becomes /list, while /gwx/list is
  // left alone and finds no endpoint. A path without the prefix is served too.
  if (!path_prefix_.empty() && path.starts_with(path_prefix_ + "/")) path.erase(0, path_prefix_.size());
  const auto token = header_of(head, "X-Token");

  std::lock_guard lock(mutex_);
  // Recorded before the checks below, so requests answered with 404 or 401 show up in requests()
  // as well.
  seen_.push_back({method, target, token});
  std::optional<Endpoint> endpoint;
  std::string cid;
  if (method == "POST" && path == "/upload") endpoint = Endpoint::upload;
  if (method == "GET" && path == "/list") endpoint = Endpoint::list;
  if (method == "GET" && path == "/quota") endpoint = Endpoint::quota;
  if (path.starts_with("/file/") && path.size() > 6) {
    cid = codec::percent_decode(path.substr(6));
    if (method == "GET") endpoint = Endpoint::file;
    if (method == "DELETE") endpoint = Endpoint::remove;
  }
  if (!endpoint) return json_text(404, {{"ok", false}, {"error", "no such endpoint"}});
  // A forced reply comes before the token check and the endpoint's own work: it reaches callers
  // with a wrong token too, and a forced upload is neither counted nor stored.
  if (auto it = forced_.find(*endpoint); it != forced_.end())
    return http_text(it->second.first, it->second.second, "application/json");
  if (!token || *token != token_) return json_text(401, {{"error", "unauthorized"}});

  switch (*endpoint) {
    case Endpoint::upload: {
      // Counted before the form is read, so a malformed one counts too.
      ++uploads_;
      std::string filename, content;
      if (!split_single_part(header_of(head, "Content-Type").value_or(""), body, filename, content))
        return json_text(400, {{"ok", false}, {"error", "no file"}});
      if (upload_refusal_) return json_text(413, {{"ok", false}, {"error", *upload_refusal_}});
      const std::string id = cid_of(content);
      const bool dedup = files_.contains(id);
      // A repeated upload keeps the first name and time, though the reply carries the name just
      // sent; put() replaces them instead.
      if (!dedup) {
        files_[id] = {filename, content, "2026-03-01T14:05:09.123456Z"};
        order_.push_back(id);
      }
      return json_text(200, {{"ok", true},
                             {"cid", id},
                             {"name", filename},
                             {"size", content.size()},
                             {"deduplicated", dedup}});
    }
    case Endpoint::list: {
      nlohmann::json files = nlohmann::json::array();
      // files_ is sorted by id, so the upload order has to come from order_.
      for (const auto& id : order_) {
        const Stored& s = files_.at(id);
        files.push_back({{"cid", id},
                         {"name", s.name},
                         {"size_bytes", s.bytes.size()},
                         {"uploaded_at", s.uploaded_at}});
      }
      return json_text(200, {{"ok", true}, {"files", files}});
    }
    case Endpoint::quota: {
      std::uint64_t used = 0;
      for (const auto& [id, s] : files_) used += s.bytes.size();
      // The ull makes the product 64 bits wide; 10,737,418,240 does not fit in a 32-bit int.
      const std::uint64_t quota = 10ull * 1024 * 1024 * 1024;
      return json_text(200, {{"ok", true},
                             {"used_gb", static_cast<double>(used) / (1024.0 * 1024 * 1024)},
                             {"quota_gb", 10.0},
                             {"free_bytes", quota - used},
                             {"files_count", files_.size()}});
    }
    case Endpoint::file: {
      auto it = files_.find(cid);
      if (it == files_.end()) return json_text(404, {{"ok", false}, {"error", "not found"}});
      std::string bytes = it->second.bytes;
      // The flip is made on a copy, so blob() still gives the stored bytes. A body of 5 bytes has
      // its byte 2 changed; the length stays the same.
      if (corrupt_ && !bytes.empty()) bytes[bytes.size() / 2] ^= 0x01;
      return http_text(200, bytes, "application/octet-stream");
    }
    case Endpoint::remove: {
      if (files_.erase(cid) == 0) return json_text(404, {{"ok", false}, {"error", "not found"}});
      // The id has to leave order_ as well, or the next list would throw in files_.at().
      order_.erase(std::remove(order_.begin(), order_.end(), cid), order_.end());
      return json_text(200, {{"ok", true}});
    }
  }
  return json_text(500, {{"error", "unreachable"}});
}

std::vector<FakeStorageServer::Seen> FakeStorageServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

// Skips the token, the refusal switch and the upload count. Known bytes keep their place in the
// list but take the new name.
std::string FakeStorageServer::put(const std::string& name, const std::string& bytes) {
  std::lock_guard lock(mutex_);
  const std::string cid = fake_storage_detail::cid_of(bytes);
  if (!files_.contains(cid)) order_.push_back(cid);
  files_[cid] = {name, bytes, "2026-03-01T14:05:09Z"};
  return cid;
}

std::optional<std::string> FakeStorageServer::blob(const std::string& cid) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(cid);
  if (it == files_.end()) return std::nullopt;
  return it->second.bytes;
}

std::optional<std::string> FakeStorageServer::name_of(const std::string& cid) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(cid);
  if (it == files_.end()) return std::nullopt;
  return it->second.name;
}

std::size_t FakeStorageServer::upload_count() const {
  std::lock_guard lock(mutex_);
  return uploads_;
}

std::size_t FakeStorageServer::file_count() const {
  std::lock_guard lock(mutex_);
  return files_.size();
}

void FakeStorageServer::force_reply(Endpoint endpoint, int status, std::string body) {
  std::lock_guard lock(mutex_);
  forced_[endpoint] = {status, std::move(body)};
}
void FakeStorageServer::refuse_uploads(std::string error) {
  std::lock_guard lock(mutex_);
  upload_refusal_ = std::move(error);
}
void FakeStorageServer::corrupt_downloads(bool on) {
  std::lock_guard lock(mutex_);
  corrupt_ = on;
}
// Only the switches are reset; blobs, recorded requests and the upload count stay.
void FakeStorageServer::clear_faults() {
  std::lock_guard lock(mutex_);
  forced_.clear();
  upload_refusal_.reset();
  corrupt_ = false;
}

}  // namespace zub::test
