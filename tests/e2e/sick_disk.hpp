#pragma once
// The environment of a run on a sick disk: the sandbox's own, with the fault library
// (support/fault/) preloaded to make the system calls `fault` names fail.

#include <cstdlib>
#include <string>

#include "support/process.hpp"

namespace zub::test {

inline EnvMap with_fault_library(EnvMap env, const std::string& fault) {
  env["LD_PRELOAD"] = ZUB_TEST_FAULT_LIB;
  env["ZUB_TEST_FAULT"] = fault;
  // A client built with the sanitizers wants their library first; the fault library is built
  // without them and calls through to whatever comes next.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
  return env;
}

}  // namespace zub::test
