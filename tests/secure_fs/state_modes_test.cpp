// State files and folders found open to other users are narrowed when the client writes there.
#include "secure_fs/state_modes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/env.hpp"
#include "platform/temp_folder.hpp"
#include "support/files.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::secure_fs {
namespace {

std::vector<fs::path> g_told;
void record(const fs::path& path) { g_told.push_back(path); }

class StateModes : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)platform::set_env("ZUB_DATA_DIR", data.string());
    (void)platform::set_env("ZUB_VAULT_DIR", std::nullopt);
    (void)platform::set_env("ZUB_PROFILE_DIR", std::nullopt);
    g_told.clear();
    set_narrowed_notice(record);
  }
  void TearDown() override {
    set_narrowed_notice(nullptr);
    (void)platform::set_env("ZUB_DATA_DIR", std::nullopt);
  }
  testing::TempFolder dir;
  fs::path data = dir / "data";
};

TEST_F(StateModes, WideFoldersAndFileUnderTheDataFolderAreNarrowedAndToldOnce) {
  fs::create_directories(data / "wallet");
  ::chmod(data.c_str(), 0755);
  ::chmod((data / "wallet").c_str(), 0777);
  const fs::path wallet = data / "wallet" / "zub_wallet.json";
  std::ofstream(wallet) << "old";
  ::chmod(wallet.c_str(), 0644);

  ASSERT_TRUE(write_atomic_owner_only(wallet, as_bytes(std::string("new"))));
  EXPECT_EQ(test::mode_of(data), 0700u);
  EXPECT_EQ(test::mode_of(data / "wallet"), 0700u);
  EXPECT_EQ(test::mode_of(wallet), 0600u);
  EXPECT_EQ(g_told, (std::vector<fs::path>{data, data / "wallet", wallet}));

  // Widened again by someone: narrowed again, but the user has been told already.
  ::chmod((data / "wallet").c_str(), 0777);
  ASSERT_TRUE(write_atomic_owner_only(wallet, as_bytes(std::string("newer"))));
  EXPECT_EQ(test::mode_of(data / "wallet"), 0700u);
  EXPECT_EQ(g_told.size(), 3u);
}

TEST_F(StateModes, OwnerOnlyAndOutsidePathsAreLeftAsTheyAre) {
  // Already owner-only: nothing to tell. Execute bits of the owner stay.
  fs::create_directories(data / "session");
  ::chmod(data.c_str(), 0700);
  ::chmod((data / "session").c_str(), 0700);
  ASSERT_TRUE(write_atomic_owner_only(data / "session" / "x", as_bytes(std::string("x"))));
  EXPECT_TRUE(g_told.empty());

  // A file the user chose outside the client's folders: its folder is the user's business.
  const fs::path outside = dir / "shared";
  fs::create_directories(outside);
  ::chmod(outside.c_str(), 0755);
  ASSERT_TRUE(write_atomic_owner_only(outside / "qip.json", as_bytes(std::string("{}"))));
  EXPECT_EQ(test::mode_of(outside), 0755u);
  EXPECT_TRUE(g_told.empty());

  // A path that only starts with the same letters is not inside the data folder.
  const fs::path sibling = dir / "database";
  fs::create_directories(sibling);
  ::chmod(sibling.c_str(), 0777);
  narrow_state_path(data, sibling / "f");
  EXPECT_EQ(test::mode_of(sibling), 0777u);
}

TEST_F(StateModes, NarrowFoundModeCases) {
  struct Row {
    const char* name;
    unsigned mode;
    bool directory;
    unsigned expected;
    bool narrowed;
  };
  const Row rows[] = {
      {"f644", 0644, false, 0600, true}, {"f600", 0600, false, 0600, false},
      {"f755", 0755, false, 0700, true}, {"f640", 0640, false, 0600, true},
      {"f602", 0602, false, 0600, true}, {"d777", 0777, true, 0700, true},
      {"d711", 0711, true, 0700, true},  {"d700", 0700, true, 0700, false},
  };
  for (const Row& row : rows) {
    const fs::path path = dir / row.name;
    if (row.directory)
      fs::create_directory(path);
    else
      std::ofstream(path) << "x";
    ::chmod(path.c_str(), row.mode);
    EXPECT_EQ(narrow_found_mode(path), row.narrowed) << row.name;
    EXPECT_EQ(test::mode_of(path), row.expected) << row.name;
  }
  // A link is never followed, and a missing path is nothing to narrow.
  fs::create_symlink(dir / "f644", dir / "link");
  ::chmod((dir / "f644").c_str(), 0644);
  EXPECT_FALSE(narrow_found_mode(dir / "link"));
  EXPECT_EQ(test::mode_of(dir / "f644"), 0644u);
  EXPECT_FALSE(narrow_found_mode(dir / "missing"));
}

}  // namespace
}  // namespace zub::secure_fs
