#pragma once
// The operating system's random source: every key, nonce and identifier comes from here.

#include <functional>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::platform {

// Fills `out` with random bytes. The error text is the source's own (for example "Function not
// implemented"); callers add their context.
Status random_fill(MutableByteView out);

// Tests may replace the source to exercise failure paths; pass an empty function to restore it.
using RandomSource = std::function<Status(MutableByteView)>;
void set_random_source_for_tests(RandomSource source);

}  // namespace zub::platform
