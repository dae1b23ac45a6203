#pragma once
// Profiles derived from fixed recovery keys, and records made by the client, for the QIP tests.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "profile/keys.hpp"
#include "profile/main_profile.hpp"
#include "secure_fs/capped_read.hpp"
#include "wallet/recovery_key.hpp"

namespace zub::qip::testing {

inline std::string qip_recovery_key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> secret{};
  secret.fill(fill);
  auto key = wallet::recovery_key_encode(wallet::RecoveryKeyKind::profile, secret);
  EXPECT_TRUE(key.has_value());
  return std::string(key->text());
}

inline profile::MainProfile qip_profile_of(std::uint8_t fill) {
  auto p = profile::profile_derive(qip_recovery_key_of(fill));
  EXPECT_TRUE(p.has_value()) << p.error().render();
  return std::move(*p);
}

template <class T>
std::string qip_error_of(const Result<T>& r) {
  return r ? std::string("(no error)") : r.error().render();
}

inline std::string qip_read_text(const std::filesystem::path& path) {
  auto bytes = secure_fs::read_file_capped(path, 1u << 30);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::string(as_text(*bytes)) : std::string();
}

}  // namespace zub::qip::testing
