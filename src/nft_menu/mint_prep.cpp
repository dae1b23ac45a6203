/*
 * Computes the identifiers, content roots and signed texts for a file or code NFT mint. Content
 * flows from chunk hashes to leaves to one root, and each stage hashes text starting with its own
 * tag, so a hash from one stage cannot stand in for another. The two prepare functions take the
 * time once, fetch the creator's address and public key, derive ids and root, build the creator
 * text from them and sign it. That order is forced: the root needs the id, and the signature needs
 * both. Nothing is stored between calls.
 */
#include "nft_menu/mint_prep.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "core/time_format.hpp"
#include "crypto/blake3.hpp"
#include "platform/clock.hpp"
#include "profile/keys.hpp"
#include "profile/main_profile.hpp"
#include "secure_fs/capped_read.hpp"

namespace zub::nft_menu {

namespace mint_prep_detail {

// The hasher yields 32 bytes, so the result is 64 hex digits. Later stages feed this text, not the
// raw bytes, into their own hashes.
std::string finish_hex(const crypto::Blake3& hasher) {
  std::array<std::uint8_t, 32> out{};
  hasher.finalize(out);
  return codec::hex_encode(out);
}

// Hex of BLAKE3(tag text || chunk).
std::string tagged_chunk_hash(const std::string& tag, ByteView chunk) {
  // Two updates hash the same bytes as one joined input, so the chunk need not be copied behind
  // its tag.
  auto hasher = crypto::Blake3::hasher();
  hasher.update(as_bytes(tag));
  hasher.update(chunk);
  return finish_hex(hasher);
}

using ChunkHashFn = std::string (*)(std::string_view id, std::uint32_t index, ByteView chunk);

// The hash function passed in decides which tag is used. Empty content gives an empty list, which
// merkle_root_hex handles on its own.
std::vector<std::string> chunk_hashes(std::string_view id, ByteView content, ChunkHashFn hash) {
  std::vector<std::string> out;
  // Division rounded up: 65537 bytes give (65537 + 65535) / 65536 = 2 chunks.
  out.reserve((content.size() + kNftChunkSize - 1) / kNftChunkSize);
  std::uint32_t index = 0;
  for (std::size_t at = 0; at < content.size(); at += kNftChunkSize, ++index) {
    // The last chunk may be short and is hashed at its real length, without padding: 65537 bytes
    // are cut into 65536 and 1.
    const std::size_t len = std::min(kNftChunkSize, content.size() - at);
    out.push_back(hash(id, index, content.subspan(at, len)));
  }
  return out;
}

std::string now_rfc3339() { return rfc3339_utc_seconds(platform::wall_clock_now().secs); }

// The pieces shared by both kinds: the creator's address, public key and the hybrid signature.
struct CreatorKeys {
  std::string address;
  std::string pubkey_b58;
};

// The address is taken from the profile as it stands; only the public key comes from the root key
// pair.
Result<CreatorKeys> creator_keys(const profile::MainProfile& profile) {
  auto pair = ZUB_TRY(profile::profile_root_key(profile));
  return CreatorKeys{profile.zub_address, codec::base58_encode(pair.public_key)};
}

Status sign_into(const profile::MainProfile& profile, std::string_view creator_text,
                 PreparedNftMint& out) {
  // One call gives both signatures over the same text. If it fails, the function returns before
  // any field of the output is written.
  auto sig = ZUB_TRY(profile::profile_signer_check(profile, as_bytes(creator_text)));
  out.creator_signature = codec::base58_encode(sig.ed25519_signature);
  out.creator_dilithium_pubkey = sig.mldsa_public_key_hex;
  out.creator_dilithium_sig = std::move(sig.mldsa_signature_hex);
  return {};
}

}  // namespace mint_prep_detail

// Each tree kind has its own leaf, node and empty-root texts, so equal chunk hashes still give
// different roots for a file and for a code source.
const MerkleShape kFileNftTree{&nft_leaf_hash, &nft_node_hash, "zub_nft_empty_root_v1"};
const MerkleShape kCodeNftSourceTree{&code_nft_source_leaf_hash, &code_nft_source_node_hash,
                                     "zub_code_nft_empty_source_root_v1"};

std::string blake3_hex(ByteView bytes) {
  auto hasher = crypto::Blake3::hasher();
  hasher.update(bytes);
  return mint_prep_detail::finish_hex(hasher);
}

std::string blake3_hex(std::string_view text) { return blake3_hex(as_bytes(text)); }

std::string nft_chunk_leaf_hash(std::string_view asset_id, std::uint32_t index, ByteView chunk) {
  // The tag holds the id and the decimal index, each closed by a line feed, and the raw chunk
  // bytes follow. Equal chunks at different positions, or under different ids, therefore hash
  // differently.
  return mint_prep_detail::tagged_chunk_hash(
      fmt::format("zub_nft_chunk_v1\n{}\n{}\n", asset_id, index), chunk);
}

std::string code_nft_source_chunk_leaf_hash(std::string_view code_id, std::uint32_t index,
                                            ByteView chunk) {
  return mint_prep_detail::tagged_chunk_hash(
      fmt::format("zub_code_nft_source_chunk_v1\n{}\n{}\n", code_id, index), chunk);
}

std::string nft_leaf_hash(std::uint32_t index, std::string_view chunk_hash) {
  return blake3_hex(fmt::format("zub_nft_leaf_v1\n{}\n{}", index, chunk_hash));
}

std::string nft_node_hash(std::string_view left, std::string_view right) {
  // The order of the children matters: swapping left and right gives another hash.
  return blake3_hex(fmt::format("zub_nft_node_v1\n{}\n{}", left, right));
}

std::string code_nft_source_leaf_hash(std::uint32_t index, std::string_view chunk_hash) {
  return blake3_hex(fmt::format("zub_code_nft_source_leaf_v1\n{}\n{}", index, chunk_hash));
}

std::string code_nft_source_node_hash(std::string_view left, std::string_view right) {
  return blake3_hex(fmt::format("zub_code_nft_source_node_v1\n{}\n{}", left, right));
}

std::string merkle_root_hex(std::span<const std::string> chunk_hashes, const MerkleShape& shape) {
  // Without chunks there is no leaf to return, and the code below would read the front of an empty
  // vector, so the root is the hash of a fixed text.
  if (chunk_hashes.empty()) return blake3_hex(shape.empty_root_text);
  std::vector<std::string> level;
  // Room for the padded level: 5 hashes reserve 8 slots. The padding copies finished leaf hashes,
  // so leaves 5 to 7 repeat leaf 4 together with its index 4, and are not hashed again under their
  // own positions.
  level.reserve(std::bit_ceil(chunk_hashes.size()));
  for (std::size_t i = 0; i < chunk_hashes.size(); ++i) {
    level.push_back(shape.leaf(static_cast<std::uint32_t>(i), chunk_hashes[i]));
  }
  while (level.size() > 1 && !std::has_single_bit(level.size())) level.push_back(level.back());
  // The size is now a power of two, so each pass halves it exactly and no node lacks a partner: 8,
  // 4, 2, 1. A single chunk skips the loop, and its leaf hash is the root.
  while (level.size() > 1) {
    std::vector<std::string> up;
    up.reserve(level.size() / 2);
    for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
      up.push_back(shape.node(level[i], level[i + 1]));
    }
    level = std::move(up);
  }
  return std::move(level.front());
}

std::string file_nft_merkle_root(std::string_view asset_id, ByteView content) {
  const auto hashes = mint_prep_detail::chunk_hashes(asset_id, content, &nft_chunk_leaf_hash);
  return merkle_root_hex(hashes, kFileNftTree);
}

std::string code_nft_source_root(std::string_view code_id, ByteView source) {
  const auto hashes =
      mint_prep_detail::chunk_hashes(code_id, source, &code_nft_source_chunk_leaf_hash);
  return merkle_root_hex(hashes, kCodeNftSourceTree);
}

std::string file_nft_asset_id(std::string_view creator_address, std::string_view name,
                              std::string_view created_at, std::string_view content_hash) {
  // Trimming makes " cat " and "cat" give the same id. The time has whole seconds, so the same
  // creator, name and content within one second also repeat the id.
  return blake3_hex(fmt::format("zub_nft_asset_id_v1\n{}\n{}\n{}\n{}", creator_address,
                                codec::trim(name), created_at, content_hash));
}

// The steps must keep this order, as each id is hashed into later ones. The code id depends on the
// source alone, so the same SVG has the same code id for every creator; the creator and the time
// enter only with the NFT id.
CodeNftIds code_nft_ids(ByteView source, std::string_view generation_seed,
                        std::string_view creator_address, std::string_view created_at) {
  CodeNftIds ids;
  ids.source_hash = blake3_hex(source);
  // The final root needs the code id, and the code id needs a root. The fixed word "pending"
  // breaks this circle by standing in for the id in a first pass.
  ids.provisional_source_root = code_nft_source_root("pending", source);
  ids.code_id = blake3_hex(fmt::format("zub_code_nft_code_id_v1\n{}\n{}\n{}\n{}\n{}", "svg",
                                       "zub_svg_sanitizer", "1.0.0", ids.provisional_source_root,
                                       ids.source_hash));
  // Second pass over the same chunks, now tagged with the real code id. This is the root that the
  // prepared mint carries; the provisional one serves only to derive the code id.
  ids.source_root = code_nft_source_root(ids.code_id, source);
  // The braces are part of the hashed text: no value is filled in.
  ids.params_hash = blake3_hex(std::string_view("zub_code_nft_params_v1\n{}"));
  ids.content_id = blake3_hex(fmt::format("zub_code_nft_content_v1\n{}\n{}\n{}", ids.code_id,
                                          generation_seed, ids.params_hash));
  ids.nft_id = blake3_hex(fmt::format("zub_code_nft_id_v1\n{}\n{}\n{}\n{}", ids.code_id,
                                      ids.content_id, creator_address, created_at));
  return ids;
}

std::string code_nft_creator_text(const CodeNftIds& ids, std::string_view creator_address,
                                  std::string_view creator_pubkey, std::string_view created_at) {
  // Unlike the id texts, a creator text ends with a line feed after its last value. The signature
  // covers these exact bytes, so a changed separator, field order or ending makes it fail to
  // verify.
  return fmt::format("zub_code_nft_creator_v1\n{}\n{}\n{}\n{}\n{}\n{}\n", ids.nft_id, ids.code_id,
                     ids.content_id, creator_address, creator_pubkey, created_at);
}

std::string file_nft_creator_text(std::string_view asset_id, std::string_view merkle_root,
                                  std::string_view content_hash, std::string_view creator_address,
                                  std::string_view creator_pubkey, std::string_view created_at) {
  return fmt::format("zub_nft_creator_v1\n{}\n{}\n{}\n{}\n{}\n{}\n", asset_id, merkle_root,
                     content_hash, creator_address, creator_pubkey, created_at);
}

Result<PreparedNftMint> prepare_code_nft_mint(const profile::MainProfile& profile, ByteView source,
                                              std::string_view generation_seed) {
  // Read once and reused for the NFT id, the signed text and the output. A second reading could
  // fall in the next second, and the three would disagree.
  const std::string created_at = mint_prep_detail::now_rfc3339();
  auto creator = ZUB_TRY(mint_prep_detail::creator_keys(profile));
  auto ids = code_nft_ids(source, generation_seed, creator.address, created_at);
  PreparedNftMint out;
  const std::string text =
      code_nft_creator_text(ids, creator.address, creator.pubkey_b58, created_at);
  ZUB_TRY(mint_prep_detail::sign_into(profile, text, out));
  // The moves start only after the text is built and signed, because both the text and the ids
  // read these strings.
  out.nft_id = std::move(ids.nft_id);
  out.creator_qip = std::move(creator.address);
  out.created_at = created_at;
  out.creator_pubkey = std::move(creator.pubkey_b58);
  out.content_hash = std::move(ids.source_hash);
  out.root = std::move(ids.source_root);
  out.code_id = std::move(ids.code_id);
  out.content_id = std::move(ids.content_id);
  return out;
}

Result<PreparedNftMint> prepare_file_nft_mint(const profile::MainProfile& profile,
                                              std::string_view path, std::string_view name) {
  // The cap of 64 MiB also bounds the tree: at most 1024 chunks of 64 KiB, ten levels of pairing.
  auto bytes = secure_fs::read_file_capped(std::filesystem::path(std::string(path)),
                                           kFileNftReadLimit);
  if (!bytes) return fail_with(std::move(bytes).error(), "cannot read: {}", codec::quoted(path));
  const std::string created_at = mint_prep_detail::now_rfc3339();
  // A plain hash of the whole file, without tag or chunking, so it differs from the root. It comes
  // first because the asset id includes it.
  const std::string content_hash = blake3_hex(ByteView(*bytes));
  auto creator = ZUB_TRY(mint_prep_detail::creator_keys(profile));
  PreparedNftMint out;
  out.nft_id = file_nft_asset_id(creator.address, name, created_at, content_hash);
  // The asset id must be known here, since it is part of every chunk's tag.
  out.root = file_nft_merkle_root(out.nft_id, *bytes);
  const std::string text = file_nft_creator_text(out.nft_id, out.root, content_hash,
                                                 creator.address, creator.pubkey_b58, created_at);
  ZUB_TRY(mint_prep_detail::sign_into(profile, text, out));
  out.creator_qip = std::move(creator.address);
  out.created_at = created_at;
  out.creator_pubkey = std::move(creator.pubkey_b58);
  out.content_hash = content_hash;
  return out;
}

}  // namespace zub::nft_menu
