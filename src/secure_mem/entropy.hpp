#pragma once
// The start-up check that the system's random source delivers bytes.

#include "core/error.hpp"

namespace zub::secure_mem {

// Draws 32 bytes from the random source and wipes them. Error: "system CSPRNG unavailable: {}"
// with the source's own text.
Status entropy_self_test();

}  // namespace zub::secure_mem
