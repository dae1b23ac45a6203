// The vault's own lists in the vault state folder (trusted issuers, the registry of vaults): a
// file that cannot be read is set aside under a name of its own and the user is told, never
// replaced by a list holding only the new entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "local_vault/receipt.hpp"
#include "local_vault/registry.hpp"
#include "local_vault/session.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/set_aside.hpp"
#include "support/env.hpp"

namespace zub::local_vault {
namespace {

namespace fs = std::filesystem;

std::string whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::pair<fs::path, fs::path>> told_aside;

TEST(VaultTrustFiles, AnUnreadableListIsSetAsideAndTold) {
  test::SandboxDataDir sandbox;
  secure_fs::set_set_aside_notice(
      [](const fs::path& from, const fs::path& to) { told_aside.emplace_back(from, to); });
  VaultNodeReceipt receipt;
  receipt.issuer_node_id = "node-7";
  receipt.issuer_pubkey = "issuer-key";
  struct Case {
    std::string file;
    std::function<void()> save;
    std::function<std::size_t()> entries;
  };
  const std::vector<Case> cases = {
      {"trusted_vault_issuers.json",
       [&] { ASSERT_TRUE(trusted_issuers_save(receipt, "http://127.0.0.1:1")); },
       [] { return trusted_issuers_load().size(); }},
      {"vault_registry.json",
       [] { vault_registry_add("vzub-00000001", "n", std::nullopt, "standard", 1, "/v/n_vault.bin"); },
       [] {
         auto list = json::read<std::vector<VaultRecord>>(whole_file(vault_state_dir() / "vault_registry.json"));
         return list ? list->size() : 0;
       }},
  };
  const std::vector<std::string> damage = {R"([{"issuer_node_id":)", R"({"not":"a list"})"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = vault_state_dir() / c.file;
    told_aside.clear();
    for (const std::string& bad : damage) {
      ASSERT_TRUE(secure_fs::write_atomic_owner_only(path, as_bytes(bad)));
      c.save();
      EXPECT_EQ(c.entries(), 1u);
    }
    // Each damaged file is kept, under its own name, and the user was told where.
    ASSERT_EQ(told_aside.size(), damage.size());
    for (std::size_t i = 0; i < damage.size(); ++i) {
      EXPECT_EQ(told_aside[i].first, path);
      EXPECT_TRUE(told_aside[i].second.filename().string().starts_with(c.file + ".unreadable-"));
      EXPECT_EQ(whole_file(told_aside[i].second), damage[i]);
    }
    // A readable list is extended, not set aside.
    c.save();
    EXPECT_EQ(told_aside.size(), damage.size());
  }
  secure_fs::set_set_aside_notice(nullptr);
}

}  // namespace
}  // namespace zub::local_vault
