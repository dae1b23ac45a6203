#pragma once
// The mining profile (mining_profile.json in the data folder): how the client reaches the node it
// mines with. Text only; the values are checked where they are used.

#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "json/record.hpp"

namespace zub::mining {

enum class MiningMode { Local, Server };

struct MiningProfile {
  std::string node_url = "http://127.0.0.1:9091";
  std::string admin_url = "http://127.0.0.1:9092";
  std::string cli_auth_key_path;
  std::string reward_address;
  MiningMode mode = MiningMode::Local;
};

inline constexpr std::uint64_t kMiningProfileCap = 64 * 1024;

// "mining_profile.json" in the data folder.
std::filesystem::path mining_profile_path();

// The stored profile, or the default one when the file is missing, unreadable or invalid (the
// reason is dropped). Never fails.
MiningProfile load_mining_profile();

// Writes the profile (two-space indented JSON, no final line feed) owner-only in one replace;
// the first error of the writer is returned and the previous file stays.
Status save_mining_profile(const MiningProfile& profile);

}  // namespace zub::mining

template <>
struct zub::json::Enum<zub::mining::MiningMode> {
  static constexpr std::pair<zub::mining::MiningMode, std::string_view> variants[] = {
      {zub::mining::MiningMode::Local, "Local"}, {zub::mining::MiningMode::Server, "Server"}};
};

template <>
struct zub::json::Record<zub::mining::MiningProfile> {
  using P = zub::mining::MiningProfile;
  static constexpr std::string_view name = "MiningProfile";
  static constexpr auto members = std::make_tuple(
      field("node_url", &P::node_url), field("admin_url", &P::admin_url),
      field("cli_auth_key_path", &P::cli_auth_key_path),
      field("reward_address", &P::reward_address), field("mode", &P::mode));
};
