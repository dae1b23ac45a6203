// The headers every test precompiles once: the modules' set, GoogleTest and cpp-httplib (the
// loopback servers' handlers use its types).
#pragma GCC system_header

#include "modules.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
