/*
 * Turns Unix seconds into calendar fields and back with integer arithmetic, and prints such fields
 * as text. Both day conversions use years that begin on 1 March, so a leap day falls at the end of
 * its year, and split time into eras of 400 years, 146097 days each. The two RFC 3339 writers go
 * through civil_from_unix and share one date layout; format_civil prints the fields it is given
 * without converting or checking them.
 */
#include "core/time_format.hpp"

#include <fmt/format.h>

namespace zub {
namespace {

// Days since 1970-01-01 <-> civil date, after H. Hinnant's public-domain algorithms.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the last months of the year before: 2026-01-31 is handled as
  // year 2025, month index 10.
  y -= m <= 2;
  // Division truncates towards zero, so negative years are shifted by 399 first: year -1 falls in
  // era -1 and yoe stays within 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // The month term is the number of days before that month, counted from March: 0 for March, 31
  // for April, 61 for May.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing. The era's last day, 146096, gives 145999 / 365 = 399;
  // without the last term it would give year 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

std::string date_time_text(const CivilTime& t) {
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour,
                     t.minute, t.second);
}

}  // namespace

CivilTime civil_from_unix(std::int64_t secs, std::uint32_t nanos) {
  std::int64_t days = secs / 86400;
  std::int64_t rest = secs % 86400;
  // The remainder takes the sign of secs. For -1 it becomes 86399 on day -1, which is
  // 1969-12-31T23:59:59.
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  CivilTime t;
  civil_from_days(days, t.year, t.month, t.day);
  t.hour = static_cast<unsigned>(rest / 3600);
  t.minute = static_cast<unsigned>(rest % 3600 / 60);
  t.second = static_cast<unsigned>(rest % 60);
  t.nanos = nanos;
  return t;
}

std::int64_t unix_from_civil(const CivilTime& t) {
  return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

std::string rfc3339_utc_seconds(std::int64_t secs) {
  return date_time_text(civil_from_unix(secs)) + "Z";
}

std::string rfc3339_utc_auto(std::int64_t secs, std::uint32_t nanos) {
  std::string out = date_time_text(civil_from_unix(secs));
  if (nanos != 0) {
    // 500000000 gives ".500"; 123456700 is a multiple of neither step and gets nine digits.
    if (nanos % 1'000'000 == 0)
      out += fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0)
      out += fmt::format(".{:06}", nanos / 1'000);
    else
      out += fmt::format(".{:09}", nanos);
  }
  return out + "+00:00";
}

std::string format_civil(const CivilTime& t, std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A '%' that ends the pattern is copied as it is, since the switch below would read past the
    // end.
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    switch (pattern[++i]) {
      case 'Y':
        out += fmt::format("{:04}", t.year);
        break;
      case 'm':
        out += fmt::format("{:02}", t.month);
        break;
      case 'd':
        out += fmt::format("{:02}", t.day);
        break;
      case 'H':
        out += fmt::format("{:02}", t.hour);
        break;
      case 'M':
        out += fmt::format("{:02}", t.minute);
        break;
      case 'S':
        out += fmt::format("{:02}", t.second);
        break;
      case '%':
        out += '%';
        break;
      default:
        // An unknown conversion keeps both characters: "%q" stays "%q".
        out += '%';
        out += pattern[i];
    }
  }
  return out;
}

}  // namespace zub
