/*
 * Checks that wallet passwords are trimmed at both ends before their bytes are counted against a
 * minimum of eight, or two entries are compared.
 */
#include "wallet/password_rules.hpp"

#include <gtest/gtest.h>

namespace zub::wallet {
namespace {

TEST(PasswordRules, LengthInBytesAfterTrimming) {
  EXPECT_FALSE(wallet_password_long_enough("1234567"));
  EXPECT_FALSE(wallet_password_long_enough("   1234567  \t"));
  EXPECT_TRUE(wallet_password_long_enough("12345678"));
  EXPECT_TRUE(wallet_password_long_enough("пароль"));  // six Cyrillic letters, 12 bytes
  EXPECT_TRUE(wallet_password_long_enough("абвг"));    // four letters are 8 bytes
  EXPECT_FALSE(wallet_password_long_enough("абв"));
  // Each U+3000 takes 3 bytes, so untrimmed this would count 9 and pass.
  EXPECT_FALSE(wallet_password_long_enough("\u3000\u3000\u3000"));  // white space only
  // Inner blanks count: 1 + 6 + 1 = 8 bytes.
  EXPECT_TRUE(wallet_password_long_enough("a      b"));
}

TEST(PasswordRules, ConfirmationComparesTrimmedEntries) {
  EXPECT_TRUE(wallet_passwords_match("  secret words ", "secret words"));
  EXPECT_FALSE(wallet_passwords_match("secret words", "secret  words"));
  EXPECT_FALSE(wallet_passwords_match("secret words", "Secret words"));
  EXPECT_EQ(wallet_password_trimmed("\u00a0pass word\n"), "pass word");
}

}  // namespace
}  // namespace zub::wallet
