#pragma once
// Runs a test body once for every kernel set of the post-quantum code (portable, AVX2, AVX-512)
// that this processor has, and restores the default afterwards. The portable run needs no
// particular processor, so every machine checks at least it against the same known answers.

#include <string>

#include <gtest/gtest.h>

#include "crypto/pq_simd.hpp"

namespace zub::crypto::pq_testing {

class PqBackends : public ::testing::TestWithParam<pq_simd::Backend> {
 protected:
  void SetUp() override {
    pq_simd::set_backend(GetParam());
    if (pq_simd::active_backend() != GetParam()) GTEST_SKIP() << "processor lacks this kernel set";
  }
  void TearDown() override { pq_simd::set_backend(pq_simd::best_backend()); }
};

inline auto all_pq_backends() {
  return ::testing::Values(pq_simd::Backend::kPortable, pq_simd::Backend::kAvx2,
                           pq_simd::Backend::kAvx512);
}

inline std::string pq_backend_test_name(const ::testing::TestParamInfo<pq_simd::Backend>& info) {
  return pq_simd::backend_name(info.param);
}

}  // namespace zub::crypto::pq_testing

// Instantiates the PqBackends-derived suite SUITE for every kernel set.
#define ZUB_PQ_BACKEND_SUITE(SUITE)                                                            \
  INSTANTIATE_TEST_SUITE_P(Kernels, SUITE, ::zub::crypto::pq_testing::all_pq_backends(),         \
                           ::zub::crypto::pq_testing::pq_backend_test_name)
