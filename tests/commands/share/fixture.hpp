#pragma once
// Profiles and small helpers for the vault share tests. Opening a profile runs Argon2id with
// 64 MiB, so suites make their profiles once and reuse them.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "profile/keys.hpp"
#include "profile/main_profile.hpp"
#include "wallet/recovery_key.hpp"

namespace zub::share::testing {

// The recovery key of 32 bytes all equal to `fill`.
inline std::string recovery_key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> secret{};
  secret.fill(fill);
  auto key = wallet::recovery_key_encode(wallet::RecoveryKeyKind::profile, secret);
  EXPECT_TRUE(key.has_value());
  return std::string(key->text());
}

inline profile::MainProfile derived(std::uint8_t fill) {
  auto p = profile::profile_derive(recovery_key_of(fill));
  EXPECT_TRUE(p.has_value()) << p.error().render();
  return std::move(*p);
}

template <class T>
std::string error_of(const Result<T>& r) {
  return r ? std::string("<ok>") : r.error().render();
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// `n` bytes of a fixed pseudo-random pattern.
inline std::string pattern_bytes(std::size_t n, std::uint32_t seed = 7) {
  std::string out(n, '\0');
  std::uint32_t x = seed;
  for (auto& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

}  // namespace zub::share::testing
