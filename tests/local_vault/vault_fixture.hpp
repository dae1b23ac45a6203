#pragma once
// One vault created once per test binary (creation costs three Argon2id runs and a 10626-entry
// table), copied into a fresh folder for each test, with its master key recovered once.

#include <array>
#include <filesystem>
#include <string>

#include "local_vault/session.hpp"
#include "support/env.hpp"

namespace zub::local_vault::testkit {

inline constexpr std::string_view kPassword = "  correct horse battery  ";

std::string zero_phrase();

struct CreatedVault {
  std::filesystem::path folder;  // holds v.bin and v.bin.sha256
  std::array<std::uint8_t, 32> master{};
};
const CreatedVault& created_vault();

// Copies the created vault into `dir` as "v.bin" (with its sidecar) and returns the path.
std::filesystem::path copy_vault(const test::TempDir& dir);

}  // namespace zub::local_vault::testkit
