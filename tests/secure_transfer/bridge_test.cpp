// Temp keys: their form and check; the bridge counts and lists only ".json" entries.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "secure_transfer/bridge.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/result.hpp"

namespace zub::secure_transfer {
namespace {

using test::error_of;

namespace fs = std::filesystem;

// Two keys are made so that a constant result would be noticed.
TEST(TransferToken, NewKeysPassTheirOwnCheckAndDiffer) {
  const auto a = new_transfer_token();
  const auto b = new_transfer_token();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(a->starts_with("zubs-transfer-"));
  // 14 is the length of the prefix "zubs-transfer-"; the 22 after it is an upper bound, not a
  // fixed length.
  EXPECT_LE(a->size(), 14u + 22u);
  EXPECT_TRUE(validate_transfer_token(*a)) << error_of(validate_transfer_token(*a));
  EXPECT_EQ(transfer_key_hash(*a).size(), 64u);
  EXPECT_NE(transfer_key_hash(*a), transfer_key_hash(*b));
}

TEST(TransferToken, CheckTable) {
  const std::string p = "zubs-transfer-";
  const struct {
    std::string token;
    std::string error;  // empty: accepted
  } cases[] = {
      {p + std::string(16, '2'), ""},
      {p + std::string(64, 'z'), ""},
      {p + p + std::string(16, 'A'), ""},
      {p + std::string(15, '2'), "invalid transfer token length"},
      {p + std::string(65, '2'), "invalid transfer token length"},
      {p + p + std::string(15, '2'), "invalid transfer token length"},
      {p + "0" + std::string(15, '2'), "invalid transfer token encoding"},
      {p + "O" + std::string(15, '2'), "invalid transfer token encoding"},
      {p + "I" + std::string(15, '2'), "invalid transfer token encoding"},
      {p + "l" + std::string(15, '2'), "invalid transfer token encoding"},
      {"zubs-transfer", "invalid transfer token prefix"},
      {"ZUBS-TRANSFER-" + std::string(16, '2'), "invalid transfer token prefix"},
      {" " + p + std::string(16, '2'), "invalid transfer token prefix"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(error_of(validate_transfer_token(c.token)), c.error);
  }
}

TEST(TransferBridge, CountsAndListsOnlyJsonEntries) {
  test::SandboxDataDir sandbox;
  const fs::path outbox = sandbox.data_dir() / "bridge" / "outbox";
  // An empty outbox is a success with its own text, and the folder must exist after the call.
  EXPECT_EQ(*transfer_offer_list(false), "No active transfer offers.\n");
  EXPECT_TRUE(fs::is_directory(outbox));
  for (const char* name : {"a.json", "a.JSON", "a.zubtx", ".json", "b.c.json"}) test::write_file(outbox / name, "{}");
  // Only a.json and b.c.json count: the match is case-sensitive, and std::filesystem gives the
  // bare name ".json" no extension. The fallback 99 keeps an error from passing as a count.
  EXPECT_EQ(count_json_files(outbox).value_or(99), 2u);
  // A missing folder counts as 0, not as an error.
  EXPECT_EQ(count_json_files(sandbox.data_dir() / "missing").value_or(99), 0u);
  const std::string list = *transfer_offer_list(false);
  EXPECT_NE(list.find((outbox / "a.json").string() + "\n"), std::string::npos);
  EXPECT_NE(list.find((outbox / "b.c.json").string() + "\n"), std::string::npos);
  // Two line ends for two offers, which rules out a heading or a third entry that the searches
  // above would miss.
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2);
  EXPECT_EQ(*secure_transfer_status(false),
            "zub transfer: ready\n  outbox offers : 2\n  inbox requests: 0\n  payload size  : 1 KB .. 2 GB\n");
}

}  // namespace
}  // namespace zub::secure_transfer
