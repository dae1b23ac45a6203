/*
 * Loads and saves the mining profile as one JSON file, both through the same path, so a save is
 * what the next load reads.
 */
#include "mining/profile.hpp"

#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::mining {

std::filesystem::path mining_profile_path() { return secure_fs::data_dir() / "mining_profile.json"; }

MiningProfile load_mining_profile() {
  auto text = secure_fs::read_text_capped(mining_profile_path(), kMiningProfileCap);
  if (!text) return MiningProfile{};
  auto profile = json::read<MiningProfile>(*text);
  // A text that does not parse is dropped as a whole; no field of it is kept.
  return profile ? std::move(*profile) : MiningProfile{};
}

Status save_mining_profile(const MiningProfile& profile) {
  const std::string text = json::write_pretty(profile);
  return secure_fs::write_atomic_owner_only(mining_profile_path(), as_bytes(text));
}

}  // namespace zub::mining
