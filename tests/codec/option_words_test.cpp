/*
 * Checks how command-line words are searched for an option's value, for the --json switch and for
 * password options. A value may follow as the next word or be joined with "=", and the OptionRead
 * mode decides which forms count and which wins. A missing value is nullopt, which callers can
 * tell from the empty text that "--out=" gives.
 */
#include <gtest/gtest.h>

#include "codec/option_words.hpp"

namespace zub::cli {
namespace {

using Words = std::vector<std::string>;

TEST(ArgOptionValue, SharedReaderPrefersTheTwoWordForm) {
  struct Row {
    Words words;
    std::optional<std::string> expected;
  };
  // The joined form counts only when no two-word form is found, so "--out=a --out b" gives "b".
  // The next word is taken even if it looks like an option, and a joined value runs from the first
  // "=", so "--out=a=b" gives "a=b".
  const Row rows[] = {
      {{"--out", "a", "--out", "b"}, "a"},
      {{"--out=a", "--out", "b"}, "b"},
      {{"--out=a"}, "a"},
      {{"--out="}, ""},
      {{"--out"}, std::nullopt},
      {{"--outdir=x"}, std::nullopt},
      {{"--out", "--json"}, "--json"},
      {{"x", "--OUT", "a"}, std::nullopt},
      {{"--out=a=b"}, "a=b"},
      {{}, std::nullopt},
  };
  for (const Row& row : rows)
    EXPECT_EQ(arg_option_value(row.words, "--out"), row.expected)
        << testing::PrintToString(row.words);
}

TEST(ArgOptionValue, OtherModes) {
  // Two-word form only.
  EXPECT_EQ(arg_option_value({"--api=x", "--api", "y"}, "--api", OptionRead::next_only), "y");
  EXPECT_EQ(arg_option_value({"--api=x"}, "--api", OptionRead::next_only), std::nullopt);
  EXPECT_EQ(arg_option_value({"a", "--api"}, "--api", OptionRead::next_only), std::nullopt);
  // Whichever form comes first; an option standing last is skipped.
  EXPECT_EQ(arg_option_value({"--file=a", "--file", "b"}, "--file", OptionRead::first_of_either),
            "a");
  EXPECT_EQ(arg_option_value({"--file", "b", "--file=a"}, "--file", OptionRead::first_of_either),
            "b");
  EXPECT_EQ(arg_option_value({"x", "--file"}, "--file", OptionRead::first_of_either),
            std::nullopt);
  // The bare "--file" comes first and takes the whole next word, which is therefore not read as a
  // joined option.
  EXPECT_EQ(arg_option_value({"--file", "--file=c"}, "--file", OptionRead::first_of_either),
            "--file=c");
}

TEST(ArgsHaveJson, WholeWordOnly) {
  EXPECT_TRUE(args_have_json({"storage", "upload", "--json"}));
  EXPECT_FALSE(args_have_json({"--json=1"}));
  EXPECT_FALSE(args_have_json({"--JSON"}));
  EXPECT_FALSE(args_have_json({}));
}

// The result is the option's name in lower case without its "=" part, so a password typed there is
// not in it. A name must end at the word's end or at "=", which is why "--password-file" passes.
TEST(FindPasswordFlag, AnyCaseAloneOrJoined) {
  EXPECT_EQ(find_password_flag({"--PASSWORD=hunter2"}), "--password");
  EXPECT_EQ(find_password_flag({"storage", "upload", "--wallet-password", "x"}),
            "--wallet-password");
  EXPECT_EQ(find_password_flag({"--Key-Password"}), "--key-password");
  EXPECT_EQ(find_password_flag({"--node-key-password="}), "--node-key-password");
  EXPECT_EQ(find_password_flag({"--passphrase"}), "--passphrase");
  EXPECT_EQ(find_password_flag({"--passwordx", "--password-file", "password"}), std::nullopt);
  // The first refused word wins, whatever its position among the names.
  EXPECT_EQ(find_password_flag({"--key-password", "--password"}), "--key-password");
}

}  // namespace
}  // namespace zub::cli
