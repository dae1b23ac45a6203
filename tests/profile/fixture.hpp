#pragma once
// Shared profile material for the profile tests. Key derivation is cheap, but every save and load
// runs Argon2id with 64 MiB, so the tests that need a profile file write it once per suite and
// work on copies of its text.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "profile/keys.hpp"
#include "profile/main_profile.hpp"
#include "secure_fs/capped_read.hpp"
#include "support/env.hpp"
#include "wallet/recovery_key.hpp"

namespace zub::profile::testing {

// The recovery key of 32 bytes all equal to `fill`.
inline std::string recovery_key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> secret{};
  secret.fill(fill);
  auto key = wallet::recovery_key_encode(wallet::RecoveryKeyKind::profile, secret);
  EXPECT_TRUE(key.has_value());
  return std::string(key->text());
}

inline MainProfile derived(std::uint8_t fill) {
  auto p = profile_derive(recovery_key_of(fill));
  EXPECT_TRUE(p.has_value()) << p.error().render();
  return std::move(*p);
}

inline std::string render(const Error& e) { return e.render(); }

// A text of a fixed shape: in `pattern`, '%' is a lower-case hex digit, '^' an upper-case one,
// '#' a decimal digit, '*' one of a-z0-9; every other character stands for itself.
inline bool has_shape(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    bool ok = false;
    switch (pattern[i]) {
      case '%': ok = digit || (c >= 'a' && c <= 'f'); break;
      case '^': ok = digit || (c >= 'A' && c <= 'F'); break;
      case '#': ok = digit; break;
      case '*': ok = digit || (c >= 'a' && c <= 'z'); break;
      default: ok = c == pattern[i];
    }
    if (!ok) return false;
  }
  return true;
}
inline std::string rep(char c, std::size_t n) { return std::string(n, c); }

template <class T>
std::string error_of(const Result<T>& r) {
  return r ? std::string("<ok>") : r.error().render();
}

// A file's text as stored ("<missing>" when it cannot be read), and a raw overwrite (folders made)
// for damaging or planting files.
inline std::string read_raw(const std::filesystem::path& path) {
  auto bytes = secure_fs::read_file_capped(path, 1 << 22);
  return bytes ? std::string(as_text(*bytes)) : std::string("<missing>");
}
inline void write_raw(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace zub::profile::testing
