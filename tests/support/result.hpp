#pragma once
// The rendered error of a result, or "" when it succeeded: lets a table of cases compare both
// outcomes with one EXPECT_EQ.

#include <string>

#include "core/error.hpp"

namespace zub::test {

template <class T>
std::string error_of(const Result<T>& r) {
  return r ? std::string() : r.error().render();
}

}  // namespace zub::test
