#include "mining/profile.hpp"

#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"

namespace zub::mining {

MiningProfile load_mining_profile() {
  auto text = secure_fs::read_text_capped(secure_fs::data_dir() / "mining_profile.json",
                                          kMiningProfileCap);
  if (!text) return MiningProfile{};
  auto profile = json::read<MiningProfile>(*text);
  return profile ? std::move(*profile) : MiningProfile{};
}

}  // namespace zub::mining
