#pragma once
// An honest ZUB node on 127.0.0.1 for the console runs that visit every screen: one server that
// answers every route the console calls (health and status, wallet balance, history and
// transfer, mining, the node's storage, QIP, NFT, relay, vault anchors and receipts, secure file
// bundles, the EVM JSON-RPC of the Multi Wallet) with values of the length real ones have: a
// libp2p node id, zub1 addresses, 0x-prefixed 64-digit hashes, long URLs. Beside it a storage
// server (the cloud the storage hub talks to) under a path as long as a real deployment's. The
// node's chat relay and public file store are a FakeRelay's, its file NFTs a FakeNftNode's, both
// reached through the node's address.
//
// A route the console calls that this node does not know is answered 404 and remembered, so that
// a run can say which route its stand-in is missing.
//
//   zub::test::HonestNode node;
//   ... zub_cli with node.console_env() and the link word node.chat_link() ...
//   EXPECT_EQ(node.unanswered(), std::vector<std::string>{});

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_nft_node.hpp"
#include "support/fake_relay.hpp"
#include "support/fake_storage_server.hpp"
#include "support/fake_zub_node.hpp"

namespace zub::test {

namespace honest {
// Values of realistic length, as a real node sends them.
inline const std::string kNodeId = "12D3KooWQm7gJrZ8vXkT4yNfH2cP9sLbE6dVaR1uM3wXzKj5GqTn";
inline const std::string kMiningAddress = "zub1c3a9f04e7b2d815f6a0c9e3b7d2f4a8c1e5b9d03";
inline const std::string kPartnerAddress = "zub15c0ffee1d2e3f40a9b8c7d6e5f4a3b2c1d0e9f8a";
// A checksummed (EIP-55) address on the Ethereum-style chains.
inline const std::string kPartnerEvmAddress = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
inline const std::string kGenesisHash = "9f1c4e7a2b8d03f65e1a7c9b4d2f806a3e5c7b9d1f0a2c4e6b8d0f1a3c5e7b9d";
inline const std::string kTxHash = "0x9c4f2e7a1b3d5f608e2a4c6b8d0f1e3a5c7b9d2f4a6c8e0b1d3f5a7c9e2b4d6f";
inline const std::string kBlockHash = "0x4b7e1a9c3f5d2086b4e6a8c0d2f4e6a8b0c2d4e6f8a0b2c4d6e8f0a2b4c6d8e0";
inline const std::string kBalance = "1250000.500000";
inline const std::string kEthBalanceWei = "0x6b14e9f812f366c35";  // 123.456789012345678901
// The path a storage deployment serves its API under.
inline const std::string kStoragePath = "/zub-cloud/eu-central-1/storage-gateway/api/v1";
inline const std::string kStorageToken = "stk_live_7f3c9a0b21d4e5f6a7b8c9d0e1f2a3b4";
}  // namespace honest

class HonestNode {
 public:
  HonestNode();
  ~HonestNode();

  std::string base_url() const { return node_.base_url(); }
  // The link word the console starts with (its node, relay and chat).
  std::string chat_link() const { return base_url() + "/chat/?node=node1"; }
  std::string storage_url() const;
  std::string rpc_url() const { return base_url() + "/rpc"; }
  // The environment of a console run ("NAME=value " pairs, quoted for sh) that points every
  // service at these peers.
  std::string console_env() const;

  FakeZubNode& node() { return node_; }
  // "METHOD /path" of every request no route answered, in order, each once.
  std::vector<std::string> unanswered() const;

 private:
  void install();

  FakeZubNode node_;
  FakeRelay relay_;
  FakeNftNode nft_;
  std::unique_ptr<FakeStorageServer> storage_;
  mutable std::mutex mutex_;
  std::vector<std::string> unanswered_;
};

}  // namespace zub::test
