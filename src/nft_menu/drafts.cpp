/*
 * Builds the JSON record of a prepared mint and writes it as one file named after the NFT id. Both
 * public writers start from common_members, add the members of their own kind and pass the object
 * to write_draft. Nearly all values are stored as the caller gave them; the time of saving and the
 * size of the source are looked up while the draft is built.
 */
#include "nft_menu/drafts.hpp"

#include <nlohmann/json.hpp>

#include "codec/text.hpp"
#include "core/time_format.hpp"
#include "json/writer.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::nft_menu {

std::filesystem::path nft_drafts_folder() { return secure_fs::data_dir() / "nft" / "drafts"; }

namespace nft_drafts_detail {

namespace fs = std::filesystem;

// An absent value becomes null instead of a left-out key, so code drafts have the same keys either
// way.
nlohmann::json optional_text(const std::optional<std::string>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

// The members both kinds of draft share.
nlohmann::json common_members(std::string_view node_url, const fs::path& source_path,
                              std::string_view name, std::string_view description,
                              std::uint16_t royalty_bps, const PreparedNftMint& m) {
  // nlohmann::json sorts an object's members by key, so the order of these assignments, and of
  // those the two writers add later, has no effect on the object.
  nlohmann::json d = nlohmann::json::object();
  d["created_at"] = m.created_at;
  d["creator_dilithium_pubkey"] = m.creator_dilithium_pubkey;
  d["creator_dilithium_sig"] = m.creator_dilithium_sig;
  d["creator_pubkey"] = m.creator_pubkey;
  d["creator_qip"] = m.creator_qip;
  d["creator_signature"] = m.creator_signature;
  d["description"] = std::string(description);
  d["name"] = std::string(name);
  d["nft_id"] = m.nft_id;
  d["node_api_url"] = std::string(node_url);
  d["royalty_bps"] = royalty_bps;
  d["saved_at"] = rfc3339_utc_seconds(static_cast<std::int64_t>(platform::unix_now_secs()));
  // A path need not be valid UTF-8 but JSON text must be. Bytes that do not fit are replaced, so
  // the stored text may then differ from the real name.
  d["source_file_path"] = codec::utf8_lossy(source_path.native());
  d["source_file_required_for_retry"] = true;
  auto info = platform::stat_path(source_path);
  // The size at the time of saving, not of preparing: if the source changed in between, this
  // number belongs to the new content while the hashes belong to the old.
  d["source_file_size"] = info ? nlohmann::json(info->size) : nlohmann::json(nullptr);
  // Nothing here rewrites a draft once the mint went through, so this text does not show whether
  // the node accepted it later.
  d["status"] = "local_draft_not_minted";
  return d;
}

Result<fs::path> write_draft(const nlohmann::json& draft, const std::string& nft_id) {
  // The id becomes the file name as it stands, so it must be a plain name without separators. A
  // second draft for the same id replaces the first.
  const fs::path target = nft_drafts_folder() / (nft_id + ".json");
  // The writer never fails: text that is not valid UTF-8 is written as U+FFFD.
  const std::string text = json::write_generic(draft, json::Style::pretty);
  auto written = secure_fs::write_atomic_owner_only(target, as_bytes(text));
  if (!written) return fail_with(std::move(written).error(), "write NFT draft {}", secure_fs::quoted_path(target));
  return target;
}

}  // namespace nft_drafts_detail

Result<std::filesystem::path> code_nft_draft_write(std::string_view node_url,
                                                   const std::filesystem::path& source_path,
                                                   std::string_view name,
                                                   std::string_view description,
                                                   std::string_view generation_seed,
                                                   std::uint16_t royalty_bps,
                                                   const PreparedNftMint& mint) {
  namespace d = nft_drafts_detail;
  nlohmann::json draft =
      d::common_members(node_url, source_path, name, description, royalty_bps, mint);
  draft["code_id"] = d::optional_text(mint.code_id);
  draft["content_id"] = d::optional_text(mint.content_id);
  // Kept because the mint was prepared from it, and a seed drawn at random by the mint screen
  // could not be worked out again.
  draft["generation_seed"] = std::string(generation_seed);
  draft["note"] =
      "This local draft is not an on-chain/network NFT until the node accepts /nft/code/mint.";
  draft["renderer_id"] = "zub_svg_sanitizer";
  draft["renderer_version"] = "1.0.0";
  draft["schema"] = "zub-code-nft-draft-v1";
  // The same two fields of PreparedNftMint go under other keys in a file draft
  // (content_hash_blake3 and merkle_root), so a reader has to look at `schema` first.
  draft["source_hash_blake3"] = mint.content_hash;
  draft["source_root"] = mint.root;
  return d::write_draft(draft, mint.nft_id);
}

Result<std::filesystem::path> file_nft_draft_write(std::string_view node_url,
                                                   const std::filesystem::path& source_path,
                                                   std::string_view name,
                                                   std::string_view description,
                                                   std::string_view mime, std::uint16_t royalty_bps,
                                                   const PreparedNftMint& mint) {
  namespace d = nft_drafts_detail;
  nlohmann::json draft =
      d::common_members(node_url, source_path, name, description, royalty_bps, mint);
  draft["content_hash_blake3"] = mint.content_hash;
  draft["merkle_root"] = mint.root;
  draft["mime"] = std::string(mime);
  draft["note"] = "This local draft is not an on-chain/network NFT until the node accepts /nft/mint.";
  // Both kinds share one folder and one naming pattern; this member is what tells them apart.
  draft["schema"] = "zub-file-nft-draft-v1";
  return d::write_draft(draft, mint.nft_id);
}

}  // namespace zub::nft_menu
