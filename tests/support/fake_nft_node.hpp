#pragma once
// A node's file NFT endpoints on 127.0.0.1, built on TestServer, for the `nft` commands. It does
// what a node must with a mint: it derives the asset id and the content Merkle root itself (its
// own BLAKE3 tree over 64 KiB chunks, written independently of the client's) and refuses a mint
// whose creator signatures (Ed25519 over the creator text; ML-DSA-65 likewise) do not verify.
// Verify recomputes the root from the stored content; transfer requires the current owner.
// Code NFTs (SVG source) likewise: the node derives the code id, source root, content id and NFT
// id and checks the creator signatures over the code NFT creator text.
//
//   zub::test::FakeNftNode node;
//   ... zub_cli nft mint --api node.base_url() ...
//   EXPECT_EQ(node.nfts().at(0).owner_qip, "zub1...");
//
// Refusals are {"ok":false,"code":...,"message":...} with 400 (bad mint), 403 (not the owner)
// or 404 (unknown id). Ephemeral tokens: mint and burn want the node's control token (401
// without it); a fetch of a burned or expired token is 410; burn-on-view and max-views burn the
// token after the view that uses it up.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/bytes.hpp"
#include "support/http_server.hpp"

namespace zub::test {

class FakeNftNode {
 public:
  struct Nft {
    std::string asset_id, name, mime, owner_qip, creator_qip, creator_pubkey, creator_signature,
        created_at, merkle_root, content_hash;
    Bytes content;
    std::size_t chunk_count = 0;
  };

  // A code NFT: SVG source, its ids derived by the node itself.
  struct CodeNft {
    std::string nft_id, code_id, content_id, source_root, name, owner_qip, creator_pubkey,
        creator_signature, creator_qip, created_at, input_seed;
    Bytes source;
    std::size_t chunk_count = 0;
  };

  // An ephemeral token: content kept until it expires, is viewed too often or is burned.
  struct EphemeralToken {
    std::string token_id, content_type, owner_qip;
    Bytes content;
    std::uint64_t expires_at = 0;
    std::optional<std::uint64_t> burn_at_epoch;
    std::optional<std::uint32_t> max_views;
    bool burn_on_view = false;
    std::uint32_t views = 0;
    bool burned = false;
  };

  FakeNftNode();
  // The same node over HTTPS presenting `cert` (which must outlive the node).
  explicit FakeNftNode(const TestCertificate& cert);
  std::string base_url() const { return server_->base_url(); }
  TestServer& server() { return *server_; }

  std::map<std::string, Nft> nfts() const;
  std::map<std::string, CodeNft> code_nfts() const;
  std::map<std::string, EphemeralToken> ephemeral_tokens() const;
  // Ephemeral mint and burn need this `x-control-token` (empty: refused, as a node without one).
  void set_control_token(std::string token);
  // The node's idea of now, for lifetimes (starts at 1'700'000'000).
  void set_now(std::uint64_t unix_secs);

  // Flips one byte of the stored content so that the next verify sees a different root.
  void corrupt_content(const std::string& asset_id);

 private:
  void install();
  void install_ephemeral();

  std::unique_ptr<TestServer> server_;
  mutable std::mutex mutex_;
  std::map<std::string, Nft> nfts_;
  std::map<std::string, CodeNft> code_nfts_;
  std::map<std::string, EphemeralToken> tokens_;
  std::string control_token_ = "node-control-token";
  std::uint64_t now_ = 1'700'000'000;
};

}  // namespace zub::test
