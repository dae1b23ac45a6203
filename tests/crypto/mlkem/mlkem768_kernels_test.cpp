// The vector transforms and product of ML-KEM-768 against the portable code: the same values for
// every input the callers may pass (canonical coefficients, extremes included), and the product
// of transforms against a schoolbook negacyclic product, so the portable code is checked too.

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/mlkem768_internal.hpp"
#include "crypto/pq_simd.hpp"

namespace zub::crypto::mlkem768::detail {
namespace {

std::vector<pq_simd::Backend> vector_backends() {
  std::vector<pq_simd::Backend> out;
  for (const auto b : {pq_simd::Backend::kAvx2, pq_simd::Backend::kAvx512}) {
    pq_simd::set_backend(b);
    if (pq_simd::active_backend() == b) out.push_back(b);
  }
  pq_simd::set_backend(pq_simd::best_backend());
  return out;
}

struct Outputs {
  Poly forward, inverse, product, product_back;
};

Outputs run_kernels(pq_simd::Backend backend, const PolyVec& a, const PolyVec& b, const Poly& w) {
  pq_simd::set_backend(backend);
  Outputs out;
  out.forward = a[0];
  ntt(out.forward);
  out.inverse = w;
  inverse_ntt(out.inverse);
  multiply_accumulate(out.product, a, b);
  out.product_back = out.product;
  inverse_ntt(out.product_back);
  pq_simd::set_backend(pq_simd::best_backend());
  return out;
}

TEST(MlKem768VectorKernels, VectorKernelsMatchThePortableCodeValueForValue) {
  const auto backends = vector_backends();
  if (backends.empty()) GTEST_SKIP() << "processor has no vector kernel set";
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::uint32_t> coeff(0, kQ - 1);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    PolyVec a, b;
    Poly w;
    for (std::size_t i = 0; i < kN; ++i) {
      for (std::size_t j = 0; j < kK; ++j) {
        // Rounds 0 and 1: every coefficient at an extreme (q - 1, then 0 and q - 1 alternating).
        a[j].c[i] = static_cast<std::uint16_t>(round == 0 ? kQ - 1 : round == 1 ? (i & 1) * (kQ - 1) : coeff(rng));
        b[j].c[i] = static_cast<std::uint16_t>(round <= 1 ? kQ - 1 : coeff(rng));
      }
      w.c[i] = static_cast<std::uint16_t>(round == 0 ? kQ - 1 : coeff(rng));
    }
    const Outputs want = run_kernels(pq_simd::Backend::kPortable, a, b, w);
    for (const auto backend : backends) {
      const Outputs got = run_kernels(backend, a, b, w);
      SCOPED_TRACE(pq_simd::backend_name(backend));
      EXPECT_EQ(got.forward.c, want.forward.c) << "ntt";
      EXPECT_EQ(got.inverse.c, want.inverse.c) << "inverse ntt";
      EXPECT_EQ(got.product.c, want.product.c) << "product";
      EXPECT_EQ(got.product_back.c, want.product_back.c) << "inverse of product";
    }
  }
}

// The vector forms of the element-wise steps and of the 12-bit decoding, on random inputs and
// on the extremes (all-ones bytes decode to 4095, above q: what the key checks must see).
TEST(MlKem768VectorKernels, ElementwiseStepsAndDecodingMatchThePortableCode) {
  const auto backends = vector_backends();
  if (backends.empty()) GTEST_SKIP() << "processor has no vector kernel set";
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::uint32_t> coeff(0, kQ - 1);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::array<std::uint8_t, kPolyBytes> bytes;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(round == 0 ? 0xff : rng());
    Poly a, b;
    for (std::size_t i = 0; i < kN; ++i) {
      a.c[i] = static_cast<std::uint16_t>(round == 1 ? kQ - 1 : coeff(rng));
      b.c[i] = static_cast<std::uint16_t>(round == 1 ? (i & 1) * (kQ - 1) : coeff(rng));
    }
    auto run = [&](pq_simd::Backend backend) {
      pq_simd::set_backend(backend);
      std::array<Poly, 4> out;
      byte_decode(out[0], 12, bytes);
      out[1] = out[0];
      reduce_once(out[1]);
      out[2] = a;
      poly_add(out[2], b);
      out[3] = a;
      poly_sub(out[3], b);
      pq_simd::set_backend(pq_simd::best_backend());
      return out;
    };
    const auto want = run(pq_simd::Backend::kPortable);
    for (const auto backend : backends) {
      const auto got = run(backend);
      const char* what[] = {"decode", "reduce once", "add", "subtract"};
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(got[k].c, want[k].c) << pq_simd::backend_name(backend) << " " << what[k];
    }
  }
}

// Whatever the kernel set: NTT^-1(sum NTT(a_j) * NTT(b_j)) is the negacyclic product sum.
TEST(MlKem768VectorKernels, TransformProductIsTheNegacyclicProductOnEveryKernelSet) {
  std::vector<pq_simd::Backend> backends = vector_backends();
  backends.insert(backends.begin(), pq_simd::Backend::kPortable);
  std::mt19937 rng(9);
  std::uniform_int_distribution<std::uint32_t> coeff(0, kQ - 1);
  PolyVec a, b;
  for (auto& p : a)
    for (auto& c : p.c) c = static_cast<std::uint16_t>(coeff(rng));
  for (auto& p : b)
    for (auto& c : p.c) c = static_cast<std::uint16_t>(coeff(rng));
  std::array<std::int64_t, kN> want{};
  for (std::size_t j = 0; j < kK; ++j)
    for (std::size_t x = 0; x < kN; ++x)
      for (std::size_t y = 0; y < kN; ++y) {
        const std::int64_t prod = std::int64_t{a[j].c[x]} * b[j].c[y];
        if (x + y < kN) want[x + y] += prod;
        else want[x + y - kN] -= prod;  // X^256 = -1
      }
  for (const auto backend : backends) {
    SCOPED_TRACE(pq_simd::backend_name(backend));
    pq_simd::set_backend(backend);
    PolyVec fa = a, fb = b;
    for (auto& p : fa) ntt(p);
    for (auto& p : fb) ntt(p);
    Poly r;
    multiply_accumulate(r, fa, fb);
    inverse_ntt(r);
    for (std::size_t i = 0; i < kN; ++i)
      ASSERT_EQ(r.c[i], ((want[i] % kQ) + kQ) % kQ) << "coefficient " << i;
  }
  pq_simd::set_backend(pq_simd::best_backend());
}

}  // namespace
}  // namespace zub::crypto::mlkem768::detail
