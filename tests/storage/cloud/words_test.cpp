// The words of `storage upload` and `storage download`, case by case.

#include <gtest/gtest.h>

#include "storage/cloud/commands.hpp"

namespace zub::storage {
namespace {

// Expected whenever the words hold no path, even if they hold valid options with their values.
constexpr std::string_view kUsage =
    "usage: zub_cli storage upload <path...> [--key-scheme local|pq|classic] [--recipient <pubkey-hex>]";

TEST(StorageUploadWords, OptionsValuesAndRefusals) {
  struct Case {
    std::vector<std::string> words;
    std::string error;  // "" when the parse succeeds
    // The days expected when --days is not given; cases that end in an error never look at it.
    std::uint32_t days = 30;
    std::string first_path = "";
  } cases[] = {
      {{}, std::string(kUsage)},
      {{"--days", "5"}, std::string(kUsage)},
      {{"--key-scheme", "pq"}, std::string(kUsage)},
      {{"a", "--days", "0"}, "", 1, "a"},
      {{"a", "--days", "+7"}, "", 7, "a"},
      {{"a", "--days", "-1"}, "--days '-1': -1 is out of range (0..=4294967295)"},
      {{"a", "--days", "+"}, "--days '+': invalid digit found in string"},
      {{"a", "--days", ""}, "--days '': cannot parse integer from empty string"},
      {{"a", "--days", "4294967296"}, "--days '4294967296': number too large to fit in target type"},
      {{"a", "--days", "abc"}, "--days 'abc': invalid digit found in string"},
      {{"a", "--days", "4294967295"}, "", 4294967295u, "a"},
      {{"a", "--days"}, "--days requires value"},
      {{"a", "--days=5"}, "unknown upload option '--days=5'"},
      {{"a", "--key-scheme", "PQ"}, "--key-scheme 'PQ': must be local, pq or classic"},
      {{"a", "--recipient", "ab"}, "--recipient needs --key-scheme pq or classic (local = the key stays with you)"},
      {{"a", "--recipient"}, "--recipient requires pubkey hex"},
      {{"a", "--key-out"}, "--key-out requires path"},
      {{"a", "--key-scheme"}, "--key-scheme requires value"},
      {{"\"quoted path\""}, "", 30, "quoted path"},
      {{"-v"}, "", 30, "-v"},
      {{"a", "--owner", "--days"}, "", 30, "a"},  // the value is the next word, whatever it is
  };
  for (const auto& c : cases) {
    auto r = parse_upload_options(c.words);
    // A refused case has no options to look at, so it ends here; a parse that wrongly succeeds
    // reads "ok" against the expected error.
    if (!c.error.empty()) {
      EXPECT_EQ(r ? std::string("ok") : r.error().render(), c.error) << ::testing::PrintToString(c.words);
      continue;
    }
    ASSERT_TRUE(r) << r.error().render();
    EXPECT_EQ(r->days, c.days);
    // Quotes around a path word are stripped, so "quoted path" is expected without them.
    EXPECT_EQ(r->paths.at(0).string(), c.first_path);
  }
  // A last --owner with no value is not an error, unlike --days or --key-out: it clears the "x"
  // given before it.
  auto owner_last = parse_upload_options({"a", "--owner", "x", "--owner"});
  ASSERT_TRUE(owner_last);
  EXPECT_FALSE(owner_last->owner);
  auto key_out = parse_upload_options({"a", "--key-out", "\"k\"", "--key-scheme", "classic", "--recipient", "00"});
  ASSERT_TRUE(key_out);
  // The value of --key-out keeps its quotes, unlike a path word.
  EXPECT_EQ(key_out->key_out, "\"k\"");
  EXPECT_EQ(key_out->key_scheme, "classic");
}

// The bare --key is refused although a value follows it, so a key never gets in by the command
// line.
TEST(StorageDownloadWords, OptionsValuesAndRefusals) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{}, "usage: zub_cli storage download <upload_id> [--key-file <path>] [--unwrap-pq] [--out <dir>]"},
      {{"u", "--key", "k"}, "--key is disabled: secrets in command-line args leak; use --key-file or hidden prompt"},
      {{"u", "--out=dir"}, "unknown download option '--out=dir'"},
      {{"u", "--out"}, "--out requires path"},
      {{"u", "--key-file"}, "--key-file requires path"},
  };
  for (const auto& c : cases) {
    auto r = cloud_download_parse_args(c.words);
    EXPECT_EQ(r ? std::string("ok") : r.error().render(), c.error);
  }
  // The first word is the id even when it starts with dashes, and --out takes the next word
  // whatever it looks like. Given twice, the later one wins: "one" is replaced by "--two", which
  // is not refused as an unknown option.
  auto args = cloud_download_parse_args({"--odd-id", "--out", "one", "--unwrap-pq", "--out", "--two"});
  ASSERT_TRUE(args);
  EXPECT_EQ(args->upload_id, "--odd-id");
  EXPECT_EQ(args->out, "--two");
  EXPECT_TRUE(args->unwrap_pq);
}

}  // namespace
}  // namespace zub::storage
