#pragma once
// Mint preparation: the identifiers, content Merkle roots and creator signatures that a code NFT
// (made from SVG source) or a file NFT carries, computed here before anything reaches the node.
//
// Content is cut into 64 KiB chunks; each chunk is hashed with the id it belongs to, each chunk
// hash becomes a leaf, and the leaves are paired into a binary tree (an odd level is padded up to
// a power of two with copies of its last leaf). Every hash is BLAKE3 as 64 lower-case hex digits.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::profile {
struct MainProfile;
}

namespace zub::nft_menu {

inline constexpr std::size_t kNftChunkSize = 65536;

// BLAKE3 of the bytes, 64 lower-case hex digits.
std::string blake3_hex(ByteView bytes);
std::string blake3_hex(std::string_view text);

// Chunk hashes: the chunk's tag text, then the chunk bytes, as one hash input.
std::string nft_chunk_leaf_hash(std::string_view asset_id, std::uint32_t index, ByteView chunk);
std::string code_nft_source_chunk_leaf_hash(std::string_view code_id, std::uint32_t index,
                                            ByteView chunk);

// Tree texts of file NFTs and of code NFT sources.
std::string nft_leaf_hash(std::uint32_t index, std::string_view chunk_hash);
std::string nft_node_hash(std::string_view left, std::string_view right);
std::string code_nft_source_leaf_hash(std::uint32_t index, std::string_view chunk_hash);
std::string code_nft_source_node_hash(std::string_view left, std::string_view right);

// The two hash operations and the empty-content text of one kind of tree.
struct MerkleShape {
  std::string (*leaf)(std::uint32_t index, std::string_view chunk_hash);
  std::string (*node)(std::string_view left, std::string_view right);
  std::string_view empty_root_text;
};
extern const MerkleShape kFileNftTree;
extern const MerkleShape kCodeNftSourceTree;

std::string merkle_root_hex(std::span<const std::string> chunk_hashes, const MerkleShape& shape);

// The whole root of a content: chunking, chunk hashes with `id`, the tree.
std::string file_nft_merkle_root(std::string_view asset_id, ByteView content);
std::string code_nft_source_root(std::string_view code_id, ByteView source);

// The file NFT's asset id (its NFT id); the name is trimmed of surrounding white space.
std::string file_nft_asset_id(std::string_view creator_address, std::string_view name,
                              std::string_view created_at, std::string_view content_hash);

// Every identifier of a code NFT, in the order they are derived.
struct CodeNftIds {
  std::string source_hash;
  std::string provisional_source_root;  // chunk hashes made with the code id "pending"
  std::string code_id;
  std::string source_root;
  std::string params_hash;
  std::string content_id;
  std::string nft_id;
};
CodeNftIds code_nft_ids(ByteView source, std::string_view generation_seed,
                        std::string_view creator_address, std::string_view created_at);

// The signed creator texts.
std::string code_nft_creator_text(const CodeNftIds& ids, std::string_view creator_address,
                                  std::string_view creator_pubkey, std::string_view created_at);
std::string file_nft_creator_text(std::string_view asset_id, std::string_view merkle_root,
                                  std::string_view content_hash, std::string_view creator_address,
                                  std::string_view creator_pubkey, std::string_view created_at);

// A code or file NFT mint prepared on the client.
struct PreparedNftMint {
  std::string nft_id;
  std::string creator_qip;
  std::string created_at;
  std::string creator_pubkey;     // Ed25519, base58
  std::string creator_signature;  // Ed25519 over the creator text, base58
  std::string creator_dilithium_pubkey;  // ML-DSA-65, hex
  std::string creator_dilithium_sig;     // ML-DSA-65 over the creator text, hex
  std::string content_hash;  // source_hash_blake3 of a code NFT, content_hash_blake3 of a file NFT
  std::string root;          // source_root of a code NFT, merkle_root of a file NFT
  std::optional<std::string> code_id;
  std::optional<std::string> content_id;
};

// Largest file a file NFT mint reads.
inline constexpr std::uint64_t kFileNftReadLimit = 64ull * 1024 * 1024;

Result<PreparedNftMint> prepare_code_nft_mint(const profile::MainProfile& profile, ByteView source,
                                              std::string_view generation_seed);
// Errors: "cannot read: {path}" around the read error; the profile's key and signing errors.
Result<PreparedNftMint> prepare_file_nft_mint(const profile::MainProfile& profile,
                                              std::string_view path, std::string_view name);

}  // namespace zub::nft_menu
