/*
 * Pins the text made from Unix seconds in two RFC 3339 forms, one of whole seconds ending in Z and
 * one with a fraction and a numeric offset, and the conversion to civil time and back. Times
 * before 1970 are included, where the seconds are negative.
 */
#include "core/time_format.hpp"

#include <gtest/gtest.h>

namespace zub {
namespace {

TEST(TimeFormat, Rfc3339WholeSecondsWithZ) {
  EXPECT_EQ(rfc3339_utc_seconds(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(rfc3339_utc_seconds(1769846709), "2026-01-31T08:05:09Z");
  EXPECT_EQ(rfc3339_utc_seconds(951782400), "2000-02-29T00:00:00Z");  // leap day
  EXPECT_EQ(rfc3339_utc_seconds(4102444799), "2099-12-31T23:59:59Z");
  EXPECT_EQ(rfc3339_utc_seconds(-1), "1969-12-31T23:59:59Z");
}

// The fraction has 0, 3, 6 or 9 digits, the shortest that loses nothing: 100000000 ns gives .100,
// not .1, and 123456700 ns needs all nine.
TEST(TimeFormat, Rfc3339FractionUsesFewestOf369Digits) {
  const std::int64_t t = 1767323045;  // 2026-01-02T03:04:05Z
  struct Case {
    std::uint32_t nanos;
    const char* expected;
  };
  const Case cases[] = {
      {0, "2026-01-02T03:04:05+00:00"},
      {123000000, "2026-01-02T03:04:05.123+00:00"},
      {100000000, "2026-01-02T03:04:05.100+00:00"},
      {123456000, "2026-01-02T03:04:05.123456+00:00"},
      {123456700, "2026-01-02T03:04:05.123456700+00:00"},
      {1, "2026-01-02T03:04:05.000000001+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339_utc_auto(t, c.nanos), c.expected) << c.nanos;
}

TEST(TimeFormat, CivilRoundTripAndPattern) {
  // -86401 is 1969-12-30T23:59:59Z, so days must round down, not towards zero; the last value is
  // the final second of the year 9999.
  for (std::int64_t secs : {std::int64_t{0}, std::int64_t{-86401}, std::int64_t{1709210096},
                            std::int64_t{253402300799}}) {
    EXPECT_EQ(unix_from_civil(civil_from_unix(secs)), secs) << secs;
  }
  CivilTime t = civil_from_unix(1709210096);  // 2024-02-29T12:34:56Z
  EXPECT_EQ(format_civil(t, "%Y-%m-%d %H:%M"), "2024-02-29 12:34");
  EXPECT_EQ(format_civil(t, "%Y-%m-%d %H:%M:%S 100%%"), "2024-02-29 12:34:56 100%");
}

}  // namespace
}  // namespace zub
