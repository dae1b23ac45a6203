#pragma once
// Wall clock, monotonic clock and the local time zone.

#include <cstdint>
#include <functional>

#include "core/time_format.hpp"

namespace zub::platform {

// Seconds and nanoseconds since 1970-01-01 00:00:00 UTC; negative seconds before it.
struct WallTime {
  std::int64_t secs = 0;
  std::uint32_t nanos = 0;
};

WallTime wall_clock_now();
// Whole seconds since the Unix epoch; 0 when the clock reads a time before 1970.
std::uint64_t unix_now_secs();
// Nanoseconds of a clock that never goes backwards (for durations only).
std::uint64_t monotonic_nanos();
// The local calendar time of a Unix time, with the zone's offset filled in.
CivilTime local_time(std::int64_t secs);

// Tests may replace the wall clock; pass an empty function to restore the system clock.
void set_wall_clock_for_tests(std::function<WallTime()> clock);

}  // namespace zub::platform
