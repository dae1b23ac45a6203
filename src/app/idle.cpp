/*
 * Holds one process-wide instant of last activity behind a mutex and measures it against a limit
 * read from the environment anew at each check. Nothing expires until the first touch starts the
 * clock. A caller has to check before it touches, since a touch discards the time already elapsed.
 */
#include "app/idle.hpp"

#include <limits>
#include <mutex>
#include <optional>

#include "app/console.hpp"
#include "codec/text.hpp"
#include "platform/env.hpp"

namespace zub::app {
namespace {

constexpr std::uint64_t kDefaultTimeoutSecs = 600;

std::mutex g_idle_mutex;
std::optional<std::uint64_t> g_last_activity;  // monotonic nanoseconds

}  // namespace

void idle_touch() {
  std::uint64_t now = term().monotonic_nanos();
  std::lock_guard lock(g_idle_mutex);
  g_last_activity = now;
}

bool idle_expired() {
  std::optional<std::uint64_t> last;
  {
    // Copied out under the lock, so the clock and the environment are read without holding it.
    std::lock_guard lock(g_idle_mutex);
    last = g_last_activity;
  }
  if (!last) return false;
  std::uint64_t now = term().monotonic_nanos();
  // Clamped at 0, because an unsigned difference below zero would wrap and look like a very long
  // idle time.
  std::uint64_t elapsed = now > *last ? now - *last : 0;
  std::uint64_t limit = idle_timeout_secs();
  // Compared as durations in nanoseconds; a limit beyond that range never expires.
  if (limit > std::numeric_limits<std::uint64_t>::max() / 1000000000u) return false;
  return elapsed > limit * 1000000000u;
}

void idle_reset_for_tests() {
  std::lock_guard lock(g_idle_mutex);
  g_last_activity.reset();
}

std::uint64_t idle_timeout_secs() {
  auto value = platform::env_text("ZUB_SESSION_TIMEOUT_SECS");
  if (!value) return kDefaultTimeoutSecs;
  std::string_view text = codec::trim(*value);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return kDefaultTimeoutSecs;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefaultTimeoutSecs;
    unsigned digit = static_cast<unsigned>(c - '0');
    // Tested before multiplying, so n cannot wrap: after 1844674407370955161 a digit 5 still fits
    // 64 bits, while a 6 gives the default.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return kDefaultTimeoutSecs;
    n = n * 10 + digit;
  }
  return n == 0 ? kDefaultTimeoutSecs : n;
}

}  // namespace zub::app
