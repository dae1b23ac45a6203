#include <gtest/gtest.h>

#include <fstream>

#include "storage/server/history.hpp"
#include "support/env.hpp"

namespace zub::storage {
namespace {

std::string hist_slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
void hist_spill(const std::filesystem::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

TEST(StorageHistory, KeepsTheNewestFiftyFirst) {
  test::SandboxDataDir data;
  EXPECT_TRUE(storage_history_load().empty());
  for (int i = 1; i <= 51; ++i)
    storage_history_append(i % 2 ? "upload" : "download", "cid" + std::to_string(i),
                           "n" + std::to_string(i), static_cast<std::uint64_t>(i));
  auto entries = storage_history_load();
  ASSERT_EQ(entries.size(), 50u);
  EXPECT_EQ(entries.front().id, "cid51");
  EXPECT_EQ(entries.front().kind, "upload");
  EXPECT_EQ(entries.back().id, "cid2");
  EXPECT_EQ(entries.front().timestamp.size(), 19u);
  EXPECT_EQ(entries.front().timestamp[10], ' ');
  const std::string text = hist_slurp(storage_history_path());
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"kind\": \"upload\",\n    \"id\": \"cid51\",")) << text.substr(0, 80);
  EXPECT_TRUE(text.ends_with("]"));
}

TEST(StorageHistory, UnreadableFilesReadAsEmptyAndAreReplacedOnAppend) {
  test::SandboxDataDir data;
  const std::string valid =
      R"([{"kind":"upload","id":"c","name":"n","size":1,"timestamp":"2026-03-01 14:05:09"}])";
  std::string oversize = valid;
  oversize.insert(oversize.size() - 1, std::string(kHistoryFileCap + 1 - valid.size(), ' '));
  ASSERT_EQ(oversize.size(), kHistoryFileCap + 1);
  std::string at_cap = oversize;
  at_cap.erase(at_cap.size() - 2, 1);
  struct Case {
    const char* what;
    std::string content;
    std::size_t entries;
  } cases[] = {
      {"valid", valid, 1},
      {"exactly 1 MiB", at_cap, 1},
      {"one byte over 1 MiB", oversize, 0},
      {"no timestamp", R"([{"kind":"upload","id":"c","name":"n","size":1}])", 0},
      {"not an array", R"({"kind":"upload"})", 0},
      {"empty", "", 0},
      {"bad utf-8", "[\"\xff\"]", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hist_spill(storage_history_path(), c.content);
    EXPECT_EQ(storage_history_load().size(), c.entries);
  }
  storage_history_append("download", "x", "y", 2);
  auto entries = storage_history_load();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, "download");
}

}  // namespace
}  // namespace zub::storage
