#pragma once
// The environment words of a pane's program run on a sick disk: the fault library (support/fault/)
// preloaded, with the system calls `fault` names made to fail.

#include <cstdlib>
#include <string>

#include "e2e/pane.hpp"

namespace zub::test {

inline std::string with_fault(const std::string& fault) {
  // A client built with the sanitizers wants their library first; the fault library is built
  // without them and calls through to whatever comes next.
  const char* asan = std::getenv("ASAN_OPTIONS");
  return "LD_PRELOAD=" + shell_quote(ZUB_TEST_FAULT_LIB) + " ZUB_TEST_FAULT=" + shell_quote(fault) +
         " ASAN_OPTIONS=" +
         shell_quote(std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0") + " ";
}

}  // namespace zub::test
