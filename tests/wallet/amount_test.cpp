/*
 * Pins down how decimal text becomes a whole number of micro-ZUB and how such a number is printed
 * back. The two parsing tests run tables through wallet_parse_amount, first accepted spellings,
 * then refused ones with their texts in both languages. The formatter is tested on its own, up to
 * the largest 128-bit value, which the parser would refuse.
 */
#include "wallet/amount.hpp"

#include <gtest/gtest.h>

namespace zub::wallet {
namespace {

TEST(Amount, ParsesDecimalZubIntoMicroZub) {
  // Digits past the sixth decimal are dropped, not rounded: 1.1234567 gives 1123456 although the
  // next digit is 7. The last row is 2^64 - 1, the largest amount accepted.
  struct Case {
    const char* text;
    std::uint64_t micro;
  } cases[] = {{"1.5", 1500000},   {"0.000001", 1},      {"1.", 1000000},
               {"+2", 2000000},    {"007.5", 7500000},   {"1.1234567", 1123456},
               {" 3 ", 3000000},   {"0", 0},             {"18446744073709.551615", 18446744073709551615u}};
  for (const Case& c : cases) {
    auto r = wallet_parse_amount(c.text, true);
    ASSERT_TRUE(r) << c.text << ": " << r.error().render();
    EXPECT_EQ(static_cast<std::uint64_t>(*r), c.micro) << c.text;
  }
}

TEST(Amount, RefusesWithTheReadersTexts) {
  // The whole part is read before the points are counted, so x.2.3 is a bad digit while 1.2.3 is
  // an invalid decimal. Thirty-nine nines exceed 128 bits by themselves; the row ending in 769
  // does so once multiplied by 1000000.
  struct Case {
    std::string text;
    const char* english;
    const char* russian;
  } cases[] = {
      {".5", "cannot parse integer from empty string", "cannot parse integer from empty string"},
      {"-1", "invalid digit found in string", "invalid digit found in string"},
      {"1,5", "invalid digit found in string", "invalid digit found in string"},
      {"+", "invalid digit found in string", "invalid digit found in string"},
      {"1.2.3", "invalid decimal", "неверный десятичный формат"},
      {"x.2.3", "invalid digit found in string", "invalid digit found in string"},
      {"1.2x", "invalid digit found in string", "invalid digit found in string"},
      {"1.+5", "invalid digit found in string", "invalid digit found in string"},
      {"  \t", "empty amount", "сумма не указана"},
      {"340282366920938463463374607431769", "amount overflow", "сумма слишком большая"},
      {std::string(39, '9'), "number too large to fit in target type",
       "number too large to fit in target type"},
      // The transfer body carries a 64-bit integer: 2^64 micro-ZUB is refused at once.
      {"18446744073709.551616", "amount overflow", "сумма слишком большая"},
  };
  for (const Case& c : cases) {
    auto en = wallet_parse_amount(c.text, true);
    ASSERT_FALSE(en) << c.text;
    EXPECT_EQ(en.error().render(), c.english) << c.text;
    auto ru = wallet_parse_amount(c.text, false);
    ASSERT_FALSE(ru) << c.text;
    EXPECT_EQ(ru.error().render(), c.russian) << c.text;
  }
}

TEST(Amount, FormatsWithSixDecimals) {
  EXPECT_EQ(format_micro_zub(1500000), "1.500000 ZUB");
  EXPECT_EQ(format_micro_zub(5), "0.000005 ZUB");
  EXPECT_EQ(format_micro_zub(0), "0.000000 ZUB");
  EXPECT_EQ(format_micro_zub(~MicroZub(0)), "340282366920938463463374607431768.211455 ZUB");
  EXPECT_EQ(u128_to_string(~MicroZub(0)), "340282366920938463463374607431768211455");
}

}  // namespace
}  // namespace zub::wallet
