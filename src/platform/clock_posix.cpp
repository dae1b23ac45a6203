/*
 * Reads the system's clocks and converts Unix times to local calendar time. A replacement clock,
 * shared under one mutex, takes precedence for wall time and so for the whole seconds derived from
 * it; the monotonic clock is not affected by it.
 */
#include <time.h>

#include <mutex>

#include "platform/clock.hpp"

namespace zub::platform {
namespace {

std::mutex g_clock_mutex;
std::function<WallTime()> g_test_clock;

}  // namespace

WallTime wall_clock_now() {
  {
    std::lock_guard lock(g_clock_mutex);
    // Called with the mutex held, so a replacement clock must not itself read the wall clock or
    // replace it: that would deadlock.
    if (g_test_clock) return g_test_clock();
  }
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // Nanoseconds count forward even before 1970: half a second before the epoch is secs -1, nanos
  // 500000000.
  return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

std::uint64_t unix_now_secs() {
  WallTime now = wall_clock_now();
  return now.secs < 0 ? 0 : static_cast<std::uint64_t>(now.secs);
}

std::uint64_t monotonic_nanos() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

CivilTime local_time(std::int64_t secs) {
  time_t t = static_cast<time_t>(secs);
  tm parts{};
  // A time the system cannot convert still gets a calendar date, computed without the zone.
  if (::localtime_r(&t, &parts) == nullptr) return civil_from_unix(secs);
  CivilTime c;
  // The system counts years from 1900 and months from 0: tm_year 124 and tm_mon 0 mean January
  // 2024.
  c.year = static_cast<std::int64_t>(parts.tm_year) + 1900;
  c.month = static_cast<unsigned>(parts.tm_mon + 1);
  c.day = static_cast<unsigned>(parts.tm_mday);
  c.hour = static_cast<unsigned>(parts.tm_hour);
  c.minute = static_cast<unsigned>(parts.tm_min);
  c.second = static_cast<unsigned>(parts.tm_sec);
  c.utc_offset_secs = static_cast<std::int32_t>(parts.tm_gmtoff);
  return c;
}

void set_wall_clock_for_tests(std::function<WallTime()> clock) {
  std::lock_guard lock(g_clock_mutex);
  g_test_clock = std::move(clock);
}

}  // namespace zub::platform
