/*
 * Tests the export of a subnet's public metadata to a JSON file. The export reads the guard's
 * info, status and dashboard in that order, merges chosen fields under the names of the backup
 * format, writes the file and returns the same document with its path. Info and status are
 * required, while the dashboard may fail.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixture.hpp"
#include "guard_client/backup.hpp"
#include "json/record.hpp"

namespace zub::guard_client {
namespace {

class GuardBackup : public testing::GuardFixture {
 protected:
  std::filesystem::path out() const { return sandbox_.root().path() / "exports" / "backup.json"; }
  std::string file_text() const {
    std::stringstream s;
    s << std::ifstream(out()).rdbuf();
    return s.str();
  }
};

TEST_F(GuardBackup, GathersThePublicMetadataIntoAnOwnerOnlyFile) {
  // The session token stands in for a field that has no place in a backup: fields are picked by
  // name, so it must be left behind.
  guard().set_info({{"genesis_hash", "g1"}, {"node_url", "https://node"}, {"owner_qip", "Q"},
                    {"profile_hash", nullptr}, {"subnet_id", "s-1"}, {"session_token", "secret"}});
  guard().set_status({{"network_profile", "mainnet"}, {"reward_wallet", "zub1r"}});
  guard().set_dashboard({{"epoch_root", "e-root"}, {"members", {{{"member", "m1"}}}},
                         {"miners", {"x"}}});
  // The blanks around the path are trimmed, and the result reports the trimmed path.
  auto result = guard_export_subnet_backup("  " + out().string() + " ");
  ASSERT_TRUE(result.has_value()) << result.error().render();
  EXPECT_EQ((*result)["backup_path"], out().string());
  EXPECT_EQ((*result)["status"], "backup_exported");

  auto written = json::parse(file_text());
  ASSERT_TRUE(written.has_value());
  // The names change on the way: node_url becomes last_known_node_url, and network_profile becomes
  // last_recovery_trust_level. The creation time is copied from the file itself, because the clock
  // cannot be predicted, and gets its own check below.
  nlohmann::json want = {
      {"contains_install_tokens", false}, {"contains_private_keys", false},
      {"contains_session_tokens", false}, {"created_at", (*written)["created_at"]},
      {"genesis_hash", "g1"},             {"kind", "zub_public_subnet_backup"},
      {"last_epoch_root", "e-root"},      {"last_known_node_url", "https://node"},
      {"last_recovery_trust_level", "mainnet"},
      {"members", {{{"member", "m1"}}}},  {"miners", {"x"}},
      {"owner_qip", "Q"},                 {"profile_hash", nullptr},
      {"reward_wallet", "zub1r"},         {"schema", 1},
      {"subnet_id", "s-1"}};
  // The whole documents are compared, so an extra field in the backup fails the test as surely as
  // a missing one.
  EXPECT_EQ(*written, want);
  EXPECT_EQ((*result)["backup"], want);
  EXPECT_GT((*written)["created_at"].get<std::uint64_t>(), 1700000000u);
  EXPECT_EQ(file_text().find("secret"), std::string::npos);
  // The layout is fixed too: two-space indentation, sorted keys and no newline after the closing
  // brace.
  EXPECT_EQ(file_text().substr(0, 31), "{\n  \"contains_install_tokens\": ");
  EXPECT_EQ(file_text().back(), '}');
  // The mask compares the full mode, so the file must be readable and writable by its owner and
  // have no other permission.
  EXPECT_EQ(std::filesystem::status(out()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  auto calls = guard().calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].path, "/guard/info");
  EXPECT_EQ(calls[1].path, "/guard/status");
  EXPECT_EQ(calls[2].path, "/guard/subnet/dashboard");
}

TEST_F(GuardBackup, AFailedDashboardLeavesItsDataOutAndNullInInfoIsNotReplaced) {
  guard().fix("GET", "/guard/subnet/dashboard", 404, "no subnet");
  // The key is present but null. That null wins over the wallet in status, which is used only when
  // info lacks the key, as in the test above.
  guard().set_info({{"reward_wallet", nullptr}});
  guard().set_status({{"reward_wallet", "zub1r"}, {"network_profile", "test"}});
  ASSERT_TRUE(guard_export_subnet_backup(out().string()));
  auto written = *json::parse(file_text());
  EXPECT_EQ(written["last_epoch_root"], nullptr);
  EXPECT_EQ(written["members"], nlohmann::json::array());
  EXPECT_EQ(written["miners"], nlohmann::json::array());
  EXPECT_EQ(written["reward_wallet"], nullptr);
  EXPECT_EQ(written["last_recovery_trust_level"], "test");
  EXPECT_EQ(written["subnet_id"], nullptr);
}

// Three failures at different depths: a blank path stops before any request, a missing API key
// stops at the first one, and a failing status request ends the export, unlike a failing
// dashboard.
TEST_F(GuardBackup, FailuresBeforeTheWriteLeaveNothing) {
  EXPECT_EQ(guard_export_subnet_backup("  \t").error().render(), "--out must not be empty");
  EXPECT_TRUE(guard().calls().empty());

  std::filesystem::remove(key_path());
  EXPECT_EQ(guard_export_subnet_backup(out().string()).error().render(),
            "guard_api.key is required for /guard/info");
  write_key(testing::kApiKey);
  guard().fix("GET", "/guard/status", 500, "broken");
  EXPECT_EQ(guard_export_subnet_backup(out().string()).error().render(),
            "guard HTTP 500 Internal Server Error: broken");
  EXPECT_FALSE(std::filesystem::exists(out()));
}

}  // namespace
}  // namespace zub::guard_client
