#pragma once
// Calendar conversion and the time texts records and lock files use. Pure arithmetic: reading the
// clock and the local time zone belongs to the platform layer.

#include <cstdint>
#include <string>
#include <string_view>

namespace zub {

// A broken-down time. `utc_offset_secs` is 0 for UTC.
struct CivilTime {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  std::uint32_t nanos = 0;
  std::int32_t utc_offset_secs = 0;
};

// UTC calendar time of a Unix time (proleptic Gregorian, negative seconds allowed).
CivilTime civil_from_unix(std::int64_t secs, std::uint32_t nanos = 0);
// Unix seconds of a UTC calendar time (offset ignored).
std::int64_t unix_from_civil(const CivilTime& t);

// "2026-01-31T08:05:09Z": whole seconds, zone written as Z.
std::string rfc3339_utc_seconds(std::int64_t secs);
// "2026-01-02T03:04:05.123456700+00:00": the fraction is left out when zero, else written with
// 3, 6 or 9 digits, the fewest that hold it exactly; the zone is written +00:00.
std::string rfc3339_utc_auto(std::int64_t secs, std::uint32_t nanos);

// Formats with the conversions %Y %m %d %H %M %S and %%; any other character is copied.
std::string format_civil(const CivilTime& t, std::string_view pattern);

}  // namespace zub
