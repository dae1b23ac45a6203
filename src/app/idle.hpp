#pragma once
// The idle timeout of a login: the instant of the last user activity (monotonic clock of the
// console) and whether ZUB_SESSION_TIMEOUT_SECS (600 by default) has passed since.

#include <cstdint>

namespace zub::app {

void idle_touch();
// Strictly more than the limit since the last touch; false before the first touch.
bool idle_expired();
// ZUB_SESSION_TIMEOUT_SECS as an unsigned decimal (optional "+"); 600 when unset, malformed,
// too large or 0.
std::uint64_t idle_timeout_secs();

// Forgets the last activity (tests only).
void idle_reset_for_tests();

}  // namespace zub::app
