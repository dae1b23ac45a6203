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

std::string b3(ByteView a, ByteView b = {}) {
  auto h = crypto::Blake3::hasher();
  h.update(a);
  h.update(b);
  std::array<std::uint8_t, 32> out{};
  h.finalize(out);
  return codec::hex_encode(out);
}
std::string b3s(const std::string& text) { return b3(as_bytes(text)); }

// The node's own Merkle tree of a file NFT's content.
std::string content_root(const std::string& asset_id, ByteView content, std::size_t& chunks) {
  constexpr std::size_t kChunk = 65536;
  std::vector<std::string> level;
  for (std::size_t at = 0, i = 0; at < content.size(); at += kChunk, ++i) {
    const auto chunk = content.subspan(at, std::min(kChunk, content.size() - at));
    const std::string h = b3(as_bytes(fmt::format("zub_nft_chunk_v1\n{}\n{}\n", asset_id, i)), chunk);
    level.push_back(b3s(fmt::format("zub_nft_leaf_v1\n{}\n{}", i, h)));
  }
  chunks = level.size();
  if (level.empty()) return b3s("zub_nft_empty_root_v1");
  std::size_t width = 1;
  while (width < level.size()) width *= 2;
  level.resize(width, level.back());
  while (level.size() > 1) {
    std::vector<std::string> up;
    for (std::size_t i = 0; i < level.size(); i += 2) {
      up.push_back(b3s(fmt::format("zub_nft_node_v1\n{}\n{}", level[i], level[i + 1])));
    }
    level = std::move(up);
  }
  return level.front();
}

std::optional<Bytes> key_bytes(const std::string& text) {
  if (auto hex = codec::hex_decode(text)) return std::move(*hex);
  if (auto b58 = codec::base58_decode(text)) return std::move(*b58);
  return std::nullopt;
}

bool creator_signed(const nlohmann::json& body, const std::string& text) {
  auto pub = key_bytes(body.value("creator_pubkey", ""));
  auto sig = key_bytes(body.value("creator_signature", ""));
  auto pq_pub = codec::hex_decode(body.value("creator_dilithium_pubkey", ""));
  auto pq_sig = codec::hex_decode(body.value("creator_dilithium_sig", ""));
  if (!pub || !sig || !pq_pub || !pq_sig) return false;
  auto ed = crypto::ed25519_verify(*pub, as_bytes(text), *sig);
  auto ml = crypto::mldsa_verify(as_bytes(text), *pq_sig, *pq_pub);
  return ed && *ed && ml && *ml;
}

void send(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}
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

std::string creator_text(const FakeNftNode::Nft& n) {
  return fmt::format("zub_nft_creator_v1\n{}\n{}\n{}\n{}\n{}\n{}\n", n.asset_id, n.merkle_root,
                     n.content_hash, n.creator_qip, n.creator_pubkey, n.created_at);
}

}  // namespace fake_nft_node_detail

FakeNftNode::FakeNftNode() : server_(TestServer::http()) { install(); }

std::map<std::string, FakeNftNode::Nft> FakeNftNode::nfts() const {
  std::lock_guard lock(mutex_);
  return nfts_;
}

void FakeNftNode::corrupt_content(const std::string& asset_id) {
  std::lock_guard lock(mutex_);
  auto& c = nfts_.at(asset_id).content;
  if (!c.empty()) c[0] ^= 1;
}

void FakeNftNode::install() {
  namespace d = fake_nft_node_detail;
  server_->on("POST", "/nft/mint", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object()) return d::refuse(res, 400, "BAD_JSON", "body is not JSON");
    auto bytes = codec::base64_decode(body.value("file_b64", ""));
    if (!bytes) return d::refuse(res, 400, "BAD_FILE", "file_b64 is not base64");
    Nft n;
    n.content = std::move(*bytes);
    n.name = std::string(codec::trim(body.value("name", "")));
    n.mime = body.value("mime", "");
    n.creator_qip = n.owner_qip = body.value("creator_qip", "");
    n.creator_pubkey = body.value("creator_pubkey", "");
    n.creator_signature = body.value("creator_signature", "");
    n.created_at = body.value("created_at", "");
    n.content_hash = d::b3(n.content);
    n.asset_id = d::b3s(fmt::format("zub_nft_asset_id_v1\n{}\n{}\n{}\n{}", n.creator_qip, n.name,
                                    n.created_at, n.content_hash));
    n.merkle_root = d::content_root(n.asset_id, n.content, n.chunk_count);
    if (!d::creator_signed(body, d::creator_text(n))) {
      return d::refuse(res, 400, "BAD_CREATOR_SIGNATURE", "creator signature does not verify");
    }
    nlohmann::json reply = {{"ok", true},
                            {"asset_id", n.asset_id},
                            {"merkle_root", n.merkle_root},
                            {"chunk_count", n.chunk_count}};
    {
      std::lock_guard lock(mutex_);
      nfts_[n.asset_id] = std::move(n);
    }
    d::send(res, 200, reply);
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
                const bool merkle_match = d::content_root(id, n.content, chunks) == n.merkle_root;
                auto pub = d::key_bytes(n.creator_pubkey);
                auto sig = d::key_bytes(n.creator_signature);
                const auto text = d::creator_text(n);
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
    if (body.value("owner_qip", "") != it->second.owner_qip ||
        body.value("owner_signature", "").empty()) {
      return d::refuse(res, 403, "NOT_OWNER", "only the owner may transfer");
    }
    it->second.owner_qip = body.value("to_qip", "");
    d::send(res, 200, {{"ok", true}, {"new_owner", it->second.owner_qip}});
  });
}

}  // namespace zub::test
