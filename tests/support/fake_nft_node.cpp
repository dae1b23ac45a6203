/*
 * Plays a node that mints, lists, serves, verifies and transfers NFTs held in memory, over HTTP or
 * HTTPS. The mint handlers derive ids and Merkle roots from the uploaded bytes and accept a
 * request only if the creator's signatures cover the text built from those values. Read handlers
 * look entries up by id, and the verify routes recompute the root from the stored content.
 * Ephemeral tokens live in a map of their own, with a settable clock and a control token. Handlers
 * and the test's own calls share this state, and mutex_ guards it.
 */
#include "support/fake_nft_node.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/base58.hpp"
#include "codec/base64.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/blake3.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"

namespace zub::test {

namespace fake_nft_node_detail {

// Feeds both views into one hash, so the result equals the hash of a followed by b, without
// joining them in memory. The 32 bytes come back as 64 hex digits.
std::string b3(ByteView a, ByteView b = {}) {
  auto h = crypto::Blake3::hasher();
  h.update(a);
  h.update(b);
  std::array<std::uint8_t, 32> out{};
  h.finalize(out);
  return codec::hex_encode(out);
}
std::string b3s(const std::string& text) { return b3(as_bytes(text)); }

// The node's own Merkle tree of a file NFT's content (`code`: of a code NFT's source).
std::string content_root(const std::string& asset_id, ByteView content, std::size_t& chunks,
                         bool code = false) {
  // Separate tags for chunks, leaves and nodes, and for the two kinds of NFT, keep a hash made for
  // one role from standing in for another.
  const std::string chunk_tag = code ? "zub_code_nft_source_chunk_v1" : "zub_nft_chunk_v1";
  const std::string leaf_tag = code ? "zub_code_nft_source_leaf_v1" : "zub_nft_leaf_v1";
  const std::string node_tag = code ? "zub_code_nft_source_node_v1" : "zub_nft_node_v1";
  constexpr std::size_t kChunk = 65536;
  std::vector<std::string> level;
  for (std::size_t at = 0, i = 0; at < content.size(); at += kChunk, ++i) {
    const auto chunk = content.subspan(at, std::min(kChunk, content.size() - at));
    // The id and index are hashed in front of the bytes, so equal chunks at different positions or
    // in different assets get different hashes.
    const std::string h = b3(as_bytes(fmt::format("{}\n{}\n{}\n", chunk_tag, asset_id, i)), chunk);
    level.push_back(b3s(fmt::format("{}\n{}\n{}", leaf_tag, i, h)));
  }
  // Counted before the padding below, so it tells the real number of chunks: 150000 bytes make
  // chunks of 65536, 65536 and 18928, hence 3.
  chunks = level.size();
  // Empty content has no leaves, so it gets a fixed root per kind and a count of 0. Returning here
  // also keeps level.back() below from reading an empty vector.
  if (level.empty()) return b3s(code ? "zub_code_nft_empty_source_root_v1" : "zub_nft_empty_root_v1");
  std::size_t width = 1;
  while (width < level.size()) width *= 2;
  // Pads to a power of two by repeating the last leaf, so that every round below has complete
  // pairs. Three leaves become four, then two nodes, then the root; a single leaf is the root
  // itself.
  level.resize(width, level.back());
  while (level.size() > 1) {
    std::vector<std::string> up;
    for (std::size_t i = 0; i < level.size(); i += 2) {
      up.push_back(b3s(fmt::format("{}\n{}\n{}", node_tag, level[i], level[i + 1])));
    }
    level = std::move(up);
  }
  return level.front();
}

// Hex is tried first, so text that is valid in both encodings is read as hex.
std::optional<Bytes> key_bytes(const std::string& text) {
  if (auto hex = codec::hex_decode(text)) return std::move(*hex);
  if (auto b58 = codec::base58_decode(text, 64)) return std::move(*b58);
  return std::nullopt;
}

// Both the Ed25519 and the ML-DSA signature must verify over the same text. An absent field reads
// as "", and a field that does not decode refuses the request before any signature is checked.
bool creator_signed(const nlohmann::json& body, const std::string& text) {
  auto pub = key_bytes(body.value("creator_pubkey", ""));
  auto sig = key_bytes(body.value("creator_signature", ""));
  auto pq_pub = codec::hex_decode(body.value("creator_dilithium_pubkey", ""));
  auto pq_sig = codec::hex_decode(body.value("creator_dilithium_sig", ""));
  if (!pub || !sig || !pq_pub || !pq_sig) return false;
  auto ed = crypto::ed25519_verify(*pub, as_bytes(text), *sig);
  auto ml = crypto::mldsa_verify(as_bytes(text), *pq_sig, *pq_pub);
  // Each result is tested twice: first that the check could run at all, then that it came out
  // true.
  return ed && *ed && ml && *ml;
}

void send(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}
// Returns void like the handlers, which lets them leave with "return d::refuse(...)" in one
// statement.
void refuse(httplib::Response& res, int status, const char* code, const std::string& message) {
  send(res, status, {{"ok", false}, {"code", code}, {"message", message}});
}

nlohmann::json record_of(const FakeNftNode::Nft& n) {
  return {{"ok", true},           {"asset_id", n.asset_id},       {"name", n.name},
          {"owner_qip", n.owner_qip}, {"mime", n.mime},           {"size_bytes", n.content.size()},
          {"chunk_count", n.chunk_count}, {"merkle_root", n.merkle_root},
          {"blake3_full", n.content_hash}, {"creator_qip", n.creator_qip},
          {"created_at", n.created_at}};
}

// Used at mint and again by the verify route, so both must see the same stored fields. The newline
// after created_at is part of the signed text. The current owner is not in it, so a transfer
// leaves the signature valid.
std::string creator_text(const FakeNftNode::Nft& n) {
  return fmt::format("zub_nft_creator_v1\n{}\n{}\n{}\n{}\n{}\n{}\n", n.asset_id, n.merkle_root,
                     n.content_hash, n.creator_qip, n.creator_pubkey, n.created_at);
}

}  // namespace fake_nft_node_detail

FakeNftNode::FakeNftNode() : server_(TestServer::http()) { install(); }
FakeNftNode::FakeNftNode(const TestCertificate& cert) : server_(TestServer::https(cert)) {
  install();
}

// Returns a copy made under the lock, so a test can walk through it while handlers go on changing
// the map.
std::map<std::string, FakeNftNode::CodeNft> FakeNftNode::code_nfts() const {
  std::lock_guard lock(mutex_);
  return code_nfts_;
}

std::map<std::string, FakeNftNode::Nft> FakeNftNode::nfts() const {
  std::lock_guard lock(mutex_);
  return nfts_;
}

std::map<std::string, FakeNftNode::EphemeralToken> FakeNftNode::ephemeral_tokens() const {
  std::lock_guard lock(mutex_);
  return tokens_;
}

// While the token is empty, the ephemeral mint and burn routes refuse every request.
void FakeNftNode::set_control_token(std::string token) {
  std::lock_guard lock(mutex_);
  control_token_ = std::move(token);
}

// Moves the clock that ephemeral tokens are measured against. Nothing expires at this moment: the
// next read of a token compares its limits with the new time.
void FakeNftNode::set_now(std::uint64_t unix_secs) {
  std::lock_guard lock(mutex_);
  now_ = unix_secs;
}

// Flips one bit of the first byte but leaves the stored hash and root alone, so the verify route
// reports a Merkle mismatch. A second call flips the bit back, empty content stays as it is, and
// an unknown id throws out_of_range.
void FakeNftNode::corrupt_content(const std::string& asset_id) {
  std::lock_guard lock(mutex_);
  auto& c = nfts_.at(asset_id).content;
  if (!c.empty()) c[0] ^= 1;
}

void FakeNftNode::install() {
  namespace d = fake_nft_node_detail;
  install_ephemeral();
  server_->on("POST", "/nft/mint", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object()) return d::refuse(res, 400, "BAD_JSON", "body is not JSON");
    auto bytes = codec::base64_decode(body.value("file_b64", ""));
    if (!bytes) return d::refuse(res, 400, "BAD_FILE", "file_b64 is not base64");
    Nft n;
    n.content = std::move(*bytes);
    // The trimmed name goes into the asset id, so a client that hashes the name with its outer
    // spaces arrives at another id and its signature is refused.
    n.name = std::string(codec::trim(body.value("name", "")));
    n.mime = body.value("mime", "");
    n.creator_qip = n.owner_qip = body.value("creator_qip", "");
    n.creator_pubkey = body.value("creator_pubkey", "");
    n.creator_signature = body.value("creator_signature", "");
    n.created_at = body.value("created_at", "");
    n.content_hash = d::b3(n.content);
    // The order is fixed by what depends on what: the content hash feeds the asset id, the id
    // feeds each chunk hash and so the root, and the creator's text needs all three.
    n.asset_id = d::b3s(fmt::format("zub_nft_asset_id_v1\n{}\n{}\n{}\n{}", n.creator_qip, n.name,
                                    n.created_at, n.content_hash));
    n.merkle_root = d::content_root(n.asset_id, n.content, n.chunk_count);
    if (!d::creator_signed(body, d::creator_text(n))) {
      return d::refuse(res, 400, "BAD_CREATOR_SIGNATURE", "creator signature does not verify");
    }
    // Built before n is moved into the map, as its strings can't be relied on afterwards.
    nlohmann::json reply = {{"ok", true},
                            {"asset_id", n.asset_id},
                            {"merkle_root", n.merkle_root},
                            {"chunk_count", n.chunk_count}};
    {
      std::lock_guard lock(mutex_);
      // std::move is only a cast here, so n.asset_id is still intact when the key is looked up;
      // the fields move in the assignment after that. Minting the same id again replaces the
      // entry.
      nfts_[n.asset_id] = std::move(n);
    }
    d::send(res, 200, reply);
  });
  server_->on("POST", "/nft/code/mint", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object()) return d::refuse(res, 400, "BAD_JSON", "body is not JSON");
    auto bytes = codec::base64_decode(body.value("source_b64", ""));
    if (!bytes) return d::refuse(res, 400, "BAD_SOURCE", "source_b64 is not base64");
    CodeNft n;
    n.source = std::move(*bytes);
    n.name = body.value("name", "");
    n.creator_qip = n.owner_qip = body.value("creator_qip", "");
    n.creator_pubkey = body.value("creator_pubkey", "");
    n.creator_signature = body.value("creator_signature", "");
    n.created_at = body.value("created_at", "");
    n.input_seed = body.value("input_seed", "");
    const std::string source_hash = d::b3(n.source);
    std::size_t chunks = 0;
    // The code id needs a root and the root needs an id, so a first root is computed under the id
    // "pending". The id made from it is then used for the final root; this first chunk count is
    // not used.
    const std::string provisional = d::content_root("pending", n.source, chunks, true);
    n.code_id = d::b3s(fmt::format("zub_code_nft_code_id_v1\nsvg\nzub_svg_sanitizer\n1.0.0\n{}\n{}",
                                   provisional, source_hash));
    n.source_root = d::content_root(n.code_id, n.source, n.chunk_count, true);
    // This string does not pass through fmt::format, so the braces are hashed as two literal
    // characters.
    const std::string params = d::b3s("zub_code_nft_params_v1\n{}");
    n.content_id = d::b3s(fmt::format("zub_code_nft_content_v1\n{}\n{}\n{}", n.code_id,
                                      n.input_seed, params));
    // The creator and the creation time enter only here, so the same source minted at two times
    // shares its code_id but gets two nft_ids.
    n.nft_id = d::b3s(fmt::format("zub_code_nft_id_v1\n{}\n{}\n{}\n{}", n.code_id, n.content_id,
                                  n.creator_qip, n.created_at));
    const std::string text =
        fmt::format("zub_code_nft_creator_v1\n{}\n{}\n{}\n{}\n{}\n{}\n", n.nft_id, n.code_id,
                    n.content_id, n.creator_qip, n.creator_pubkey, n.created_at);
    if (!d::creator_signed(body, text)) {
      return d::refuse(res, 400, "BAD_CREATOR_SIGNATURE", "creator signature does not verify");
    }
    nlohmann::json reply = {{"ok", true},          {"nft_id", n.nft_id},
                            {"code_id", n.code_id}, {"content_id", n.content_id},
                            {"input_seed", n.input_seed}, {"chunk_count", n.chunk_count}};
    {
      std::lock_guard lock(mutex_);
      code_nfts_[n.nft_id] = std::move(n);
    }
    d::send(res, 200, reply);
  });
  // The pattern of the next route also matches this path, with "list" as the id, so keep this
  // registration ahead of it.
  server_->on("GET", "/nft/code/list", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string owner = req.has_param("owner") ? req.get_param_value("owner") : "";
    nlohmann::json items = nlohmann::json::array();
    std::lock_guard lock(mutex_);
    for (const auto& [id, n] : code_nfts_) {
      // An absent or empty owner parameter turns the filter off and lists everything.
      if (!owner.empty() && n.owner_qip != owner) continue;
      items.push_back({{"nft_id", id}, {"name", n.name}, {"source_kind", "svg"}});
    }
    d::send(res, 200, {{"ok", true}, {"items", items}});
  });
  server_->on("GET", R"(/nft/code/([^/]+)(/verify|/source)?)",
              [this](const httplib::Request& req, httplib::Response& res) {
                // Held to the end of the handler because n refers to an element inside the map.
                std::lock_guard lock(mutex_);
                auto it = code_nfts_.find(req.matches[1]);
                if (it == code_nfts_.end()) return d::refuse(res, 404, "NOT_FOUND", "no such NFT");
                const CodeNft& n = it->second;
                const std::string tail = req.matches[2];
                if (tail == "/source") {
                  res.status = 200;
                  res.set_content(std::string(as_text(n.source)), "image/svg+xml");
                  return;
                }
                if (tail.empty()) {
                  return d::send(res, 200,
                                 {{"ok", true}, {"nft_id", n.nft_id}, {"code_id", n.code_id},
                                  {"content_id", n.content_id}, {"source_kind", "svg"},
                                  {"owner_qip", n.owner_qip}});
                }
                std::size_t chunks = 0;
                // Rebuilds the tree under the final code_id, not "pending", since that is how
                // source_root was made. The signature was checked at mint and is not checked again
                // here.
                const bool match = d::content_root(n.code_id, n.source, chunks, true) == n.source_root;
                d::send(res, 200, {{"ok", match}, {"source_root_match", match},
                                   {"chunks_verified", match ? chunks : 0}, {"creator_sig_ok", true}});
              });
  server_->on("GET", "/nft/list", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string owner = req.has_param("owner") ? req.get_param_value("owner") : "";
    nlohmann::json items = nlohmann::json::array();
    std::lock_guard lock(mutex_);
    for (const auto& [id, n] : nfts_) {
      if (!owner.empty() && n.owner_qip != owner) continue;
      items.push_back({{"asset_id", id}, {"name", n.name}, {"owner_qip", n.owner_qip}});
    }
    d::send(res, 200, {{"ok", true}, {"items", items}});
  });
  // Group 2 is empty for the plain record and otherwise holds "/verify" or "/image". As with the
  // code routes, "/nft/list" also fits this pattern and has to be registered earlier.
  server_->on("GET", R"(/nft/([^/]+)(/verify|/image)?)",
              [this](const httplib::Request& req, httplib::Response& res) {
                const std::string id = req.matches[1];
                const std::string tail = req.matches[2];
                std::lock_guard lock(mutex_);
                auto it = nfts_.find(id);
                if (it == nfts_.end()) return d::refuse(res, 404, "NOT_FOUND", "no such NFT");
                const Nft& n = it->second;
                if (tail.empty()) return d::send(res, 200, d::record_of(n));
                if (tail == "/image") {
                  res.status = 200;
                  res.set_content(std::string(as_text(n.content)), n.mime);
                  return;
                }
                std::size_t chunks = 0;
                // Works on the bytes as they are now. After corrupt_content this is false while
                // creator_sig_ok stays true, because the signed text is built from the stored root
                // and hash.
                const bool merkle_match = d::content_root(id, n.content, chunks) == n.merkle_root;
                auto pub = d::key_bytes(n.creator_pubkey);
                auto sig = d::key_bytes(n.creator_signature);
                const auto text = d::creator_text(n);
                // A key or signature that does not decode becomes a successful result holding
                // false, so the reply reports a failed signature instead of an error. The mint
                // handler stores no ML-DSA fields, so only the Ed25519 half is repeated.
                auto ed = pub && sig ? crypto::ed25519_verify(*pub, as_bytes(text), *sig)
                                     : Result<bool>(false);
                const bool sig_ok = ed && *ed;
                d::send(res, 200,
                        {{"ok", merkle_match && sig_ok},
                         {"merkle_match", merkle_match},
                         {"chunks_verified", merkle_match ? chunks : 0},
                         {"chunks_total", chunks},
                         {"creator_sig_ok", sig_ok}});
              });
  server_->on("POST", "/nft/transfer", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object()) return d::refuse(res, 400, "BAD_JSON", "body is not JSON");
    std::lock_guard lock(mutex_);
    auto it = nfts_.find(body.value("asset_id", ""));
    if (it == nfts_.end()) return d::refuse(res, 404, "NOT_FOUND", "no such NFT");
    // The sender must name the current owner, so after a transfer the former owner gets 403 for
    // the same request.
    if (body.value("owner_qip", "") != it->second.owner_qip ||
        body.value("owner_signature", "").empty()) {
      return d::refuse(res, 403, "NOT_OWNER", "only the owner may transfer");
    }
    // Only the owner changes; the asset id and creator text are built from creator_qip and stay
    // valid.
    it->second.owner_qip = body.value("to_qip", "");
    d::send(res, 200, {{"ok", true}, {"new_owner", it->second.owner_qip}});
  });
}

}  // namespace zub::test

namespace zub::test {

void FakeNftNode::install_ephemeral() {
  namespace d = fake_nft_node_detail;
  // Callers hold mutex_.
  auto authorised = [this](const httplib::Request& req) {
    // The first test keeps an empty header from matching when no token has been set.
    return !control_token_.empty() && req.has_header("x-control-token") &&
           req.get_header_value("x-control-token") == control_token_;
  };
  server_->on("POST", "/nft/ephemeral/mint",
              [this, authorised](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(mutex_);
                if (!authorised(req)) return d::refuse(res, 401, "UNAUTHORIZED", "control token required");
                auto body = nlohmann::json::parse(req.body, nullptr, false);
                if (!body.is_object()) return d::refuse(res, 400, "BAD_JSON", "body is not JSON");
                auto bytes = codec::base64_decode(body.value("content_b64", ""));
                if (!bytes) return d::refuse(res, 400, "BAD_CONTENT", "content_b64 is not base64");
                const std::string owner = body.value("owner_qip", "");
                if (owner.empty()) return d::refuse(res, 400, "BAD_OWNER", "owner_qip required");
                EphemeralToken t;
                t.content = std::move(*bytes);
                t.content_type = body.value("content_type", "");
                t.owner_qip = owner;
                // A missing ttl_secs counts as 0, so the token is already expired at its first
                // read. With the clock at 1000 and a ttl of 60, reads work up to 1059 and fail
                // from 1060.
                t.expires_at = now_ + body.value("ttl_secs", std::uint64_t{0});
                // On a non-const object operator[] adds a missing key as null, so an absent, null
                // or negative value simply leaves the limit unset.
                if (body["burn_at_epoch"].is_number_unsigned()) {
                  t.burn_at_epoch = body["burn_at_epoch"].get<std::uint64_t>();
                }
                if (body["max_views"].is_number_unsigned()) {
                  t.max_views = body["max_views"].get<std::uint32_t>();
                }
                t.burn_on_view = body.value("burn_on_view", false);
                const std::string hash = d::b3(t.content);
                // The map size is part of the hash, so the same owner and content minted twice get
                // different ids. This relies on burned tokens staying in the map; erasing them
                // could make a size, and so an id, come up again.
                t.token_id = "eph-" + d::b3s(fmt::format("{}\n{}\n{}", owner, hash, tokens_.size()))
                                          .substr(0, 16);
                nlohmann::json reply = {{"ok", true},
                                        {"token_id", t.token_id},
                                        {"expires_at", t.expires_at},
                                        {"size_bytes", t.content.size()},
                                        {"content_hash_blake3", hash}};
                tokens_[t.token_id] = std::move(t);
                d::send(res, 200, reply);
              });
  server_->on("GET", R"(/nft/ephemeral/([^/]+))",
              [this](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(mutex_);
                auto it = tokens_.find(req.matches[1]);
                if (it == tokens_.end()) return d::refuse(res, 404, "NOT_FOUND", "no such token");
                EphemeralToken& t = it->second;
                // Limits are checked when a token is read. The first read past a limit marks it
                // burned and drops the content, so turning the clock back does not revive it. The
                // entry stays, which is why the answer is 410 and not 404.
                if (t.burned || now_ >= t.expires_at || (t.burn_at_epoch && now_ >= *t.burn_at_epoch)) {
                  t.burned = true;
                  t.content.clear();
                  return d::refuse(res, 410, "GONE", "token burned or expired");
                }
                res.status = 200;
                res.set_content(std::string(as_text(t.content)), t.content_type);
                ++t.views;
                // Checked after the content has been copied into the response, so the view that
                // reaches the limit is still served. With max_views 2 the second read burns the
                // token and the third gets 410.
                if (t.burn_on_view || (t.max_views && t.views >= *t.max_views)) t.burned = true;
              });
  server_->on("POST", R"(/nft/ephemeral/([^/]+)/burn)",
              [this, authorised](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(mutex_);
                if (!authorised(req)) return d::refuse(res, 401, "UNAUTHORIZED", "control token required");
                auto it = tokens_.find(req.matches[1]);
                if (it == tokens_.end()) return d::refuse(res, 404, "NOT_FOUND", "no such token");
                // Keeps the entry and empties it, so later reads answer 410 and a repeated burn
                // succeeds again.
                it->second.burned = true;
                it->second.content.clear();
                d::send(res, 200, {{"ok", true}, {"burned", it->second.token_id}});
              });
}

}  // namespace zub::test
