// The branch-free arithmetic checked against plain reference formulas: rounding over the whole
// field, the hint identity, and transform-based multiplication against schoolbook products.

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/mldsa65_internal.hpp"
#include "crypto/pq_simd.hpp"

namespace zub::crypto::mldsa65::detail {
namespace {

// r mod+- alpha in (-alpha/2, alpha/2], alpha even.
std::int32_t mod_pm(std::int32_t r, std::int32_t alpha) {
  std::int32_t m = r % alpha;
  if (m > alpha / 2) m -= alpha;
  return m;
}

Split reference_decompose(std::int32_t r) {
  std::int32_t r0 = mod_pm(r, 2 * kGamma2);
  if (r - r0 == kQ - 1) return {0, r0 - 1};
  return {(r - r0) / (2 * kGamma2), r0};
}

TEST(Mldsa65Rounding, DecomposeAndPower2RoundMatchTheDefinitionsOnEveryFieldElement) {
  for (std::int32_t r = 0; r < kQ; ++r) {
    const Split d = decompose(r);
    const Split want = reference_decompose(r);
    ASSERT_EQ(d.high, want.high) << r;
    ASSERT_EQ(d.low, want.low) << r;

    const Split p = power2round(r);
    const std::int32_t r0 = mod_pm(r, 1 << kD);
    ASSERT_EQ(p.low, r0) << r;
    ASSERT_EQ(p.high, (r - r0) >> kD) << r;
  }
}

// UseHint(MakeHint(z, r), r) = HighBits(r + z) whenever |z| <= gamma2.
TEST(Mldsa65Rounding, HintRecoversHighBitsOfTheSum) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int32_t> field(0, kQ - 1);
  std::uniform_int_distribution<std::int32_t> small(-kGamma2, kGamma2);
  int hints = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    std::int32_t r = field(rng);
    const std::int32_t z = small(rng);
    if (i < 2000) r = (i % 2 == 0) ? kQ - 1 - i / 2 : i / 2;  // both ends of the field
    const std::int32_t sum = ((r + z) % kQ + kQ) % kQ;
    const std::int32_t h = make_hint(sum, r);
    hints += h;
    ASSERT_EQ(use_hint(h, r), decompose(sum).high) << r << " " << z;
  }
  EXPECT_GT(hints, 0);
}

TEST(Mldsa65Arithmetic, ReductionsKeepTheResidueAndRange) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 200000; ++i) {
    const std::int64_t a = static_cast<std::int64_t>(rng() % (std::uint64_t{1} << 54)) - (std::int64_t{1} << 53);
    const std::int32_t m = montgomery_reduce(a);
    ASSERT_LT(m, kQ);
    ASSERT_GT(m, -kQ);
    // m * 2^32 == a (mod q)
    const __int128 diff = static_cast<__int128>(m) * (std::int64_t{1} << 32) - a;
    ASSERT_EQ(static_cast<std::int64_t>(diff % kQ), 0);

    const auto b = static_cast<std::int32_t>(rng() % (2u * kQ - 1)) - (kQ - 1);  // (-q, q)
    const std::int32_t c = centered(b);
    ASSERT_LE(c, (kQ - 1) / 2);
    ASSERT_GE(c, -(kQ - 1) / 2);
    ASSERT_EQ(((b - c) % kQ), 0);
    const std::int32_t f = freeze(b + (i % 2) * kQ);
    ASSERT_GE(f, 0);
    ASSERT_LT(f, kQ);
    ASSERT_EQ(((b - f) % kQ), 0);
  }
  EXPECT_EQ(reduce32(kQ), 0);
  EXPECT_EQ(reduce32(-kQ), 0);
}

TEST(Mldsa65Arithmetic, TransformMultiplicationMatchesSchoolbookNegacyclicProduct) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<std::int32_t> coeff(-(kQ - 1), kQ - 1);
  for (int round = 0; round < 4; ++round) {
    Poly a, b;
    for (int i = 0; i < kN; ++i) {
      a.c[i] = coeff(rng);
      b.c[i] = round == 0 ? (i == 1 ? 1 : 0) : coeff(rng);  // first round: multiply by X
    }
    std::array<std::int64_t, kN> want{};
    for (int i = 0; i < kN; ++i) {
      for (int j = 0; j < kN; ++j) {
        const std::int64_t prod = std::int64_t{a.c[i]} * b.c[j] % kQ;
        if (i + j < kN) want[i + j] = (want[i + j] + prod) % kQ;
        else want[i + j - kN] = (want[i + j - kN] - prod) % kQ;  // X^256 = -1
      }
    }
    ntt(a);
    ntt(b);
    Poly c;
    pointwise_montgomery(c, a, b);
    inv_ntt_mont(c);
    for (int i = 0; i < kN; ++i) {
      ASSERT_GT(c.c[i], -kQ);
      ASSERT_LT(c.c[i], kQ);
      ASSERT_EQ(freeze(c.c[i]), (want[i] % kQ + kQ) % kQ) << "round " << round << " coefficient " << i;
    }
  }
}

TEST(Mldsa65Arithmetic, NormCheckIsStrictAtTheBound) {
  constexpr std::int32_t bound = kGamma1 - kBeta;
  const struct {
    std::int32_t value;
    std::int32_t expected;
  } cases[] = {{0, 0}, {bound - 1, 0}, {-(bound - 1), 0}, {bound, 1}, {-bound, 1}, {(kQ - 1) / 2, 1}};
  for (const auto& tc : cases) {
    for (const int at : {0, 137, kN - 1}) {
      Poly p;
      p.c[at] = tc.value;
      EXPECT_EQ(exceeds_norm(p, bound), tc.expected) << tc.value << " at " << at;
    }
  }
}

// The vector transforms must give the portable code's values exactly (not merely the same
// residues): later steps bound, centre and compare them. Inputs span the ranges the signing and
// verification code feeds in, extremes included.
TEST(Mldsa65Arithmetic, VectorKernelsMatchThePortableCodeValueForValue) {
  std::vector<pq_simd::Backend> vector_sets;
  for (const auto b : {pq_simd::Backend::kAvx2, pq_simd::Backend::kAvx512}) {
    pq_simd::set_backend(b);
    if (pq_simd::active_backend() == b) vector_sets.push_back(b);
  }
  pq_simd::set_backend(pq_simd::best_backend());
  if (vector_sets.empty()) GTEST_SKIP() << "processor has no vector kernel set";

  std::mt19937 rng(11);
  struct Range {
    const char* name;
    std::int32_t forward;  // |input| below this for the forward transform
    std::int32_t inverse;  // and for the inverse
  };
  for (const Range& range : {Range{"small", 5, 5}, Range{"field", kQ, kQ}, Range{"sums", kQ, 6 * kQ}}) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(::testing::Message() << range.name << " round " << round);
      std::uniform_int_distribution<std::int32_t> fwd(-(range.forward - 1), range.forward - 1);
      std::uniform_int_distribution<std::int32_t> inv(-(range.inverse - 1), range.inverse - 1);
      Poly a, b, w;
      for (int i = 0; i < kN; ++i) {
        a.c[i] = fwd(rng);
        b.c[i] = fwd(rng);
        w.c[i] = inv(rng);
      }
      if (round == 0) {  // the extremes themselves
        for (int i = 0; i < kN; ++i) {
          a.c[i] = (i & 1) ? range.forward - 1 : -(range.forward - 1);
          w.c[i] = (i & 2) ? range.inverse - 1 : -(range.inverse - 1);
        }
      }
      auto run = [&](pq_simd::Backend backend) {
        pq_simd::set_backend(backend);
        Poly fa = a, fb = b, prod, iw = w;
        ntt(fa);
        ntt(fb);
        pointwise_montgomery(prod, fa, fb);
        inv_ntt_mont(iw);
        Poly iprod = prod;
        inv_ntt_mont(iprod);
        return std::array<Poly, 4>{fa, prod, iw, iprod};
      };
      const auto want = run(pq_simd::Backend::kPortable);
      for (const auto backend : vector_sets) {
        const auto got = run(backend);
        const char* what[] = {"ntt", "pointwise", "inverse ntt", "inverse of product"};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k].c, want[k].c) << pq_simd::backend_name(backend) << " " << what[k];
      }
      pq_simd::set_backend(pq_simd::best_backend());
    }
  }
}

// The per-coefficient steps of signing and verification on every value they can meet: each
// w in (-q, q) as the inverse transform leaves it, with both hint values and with added c*t0 and
// subtracted c*s2 terms across their ranges, and the norm checks at their bounds.
TEST(Mldsa65Arithmetic, VectorRoundingStepsMatchThePortableCodeOnEveryValue) {
  std::vector<pq_simd::Backend> vector_sets;
  for (const auto b : {pq_simd::Backend::kAvx2, pq_simd::Backend::kAvx512}) {
    pq_simd::set_backend(b);
    if (pq_simd::active_backend() == b) vector_sets.push_back(b);
  }
  pq_simd::set_backend(pq_simd::best_backend());
  if (vector_sets.empty()) GTEST_SKIP() << "processor has no vector kernel set";

  struct Steps {
    std::array<std::int32_t, kN> w_canonical, w1, used_hint0, used_hint1, r, h;
    std::int32_t low_exceeds = 0, hints = 0, z_exceeds = 0;
    bool operator==(const Steps&) const = default;
  };
  auto run = [](pq_simd::Backend backend, const Poly& w, const Poly& small) {
    pq_simd::set_backend(backend);
    Steps s;
    Poly canon = w, w1, zeros, ones, hint0 = w, hint1 = w, r, h;
    poly_high_bits(w1, canon);
    ones.c.fill(1);
    poly_use_hints(hint0, zeros);
    poly_use_hints(hint1, ones);
    s.low_exceeds = poly_low_bits_exceed(r, canon, small, kGamma2 - kBeta);
    s.hints = poly_make_hints(h, r, small);
    s.z_exceeds = exceeds_norm(small, kGamma2 / 2);
    s.w_canonical = canon.c;
    s.w1 = w1.c;
    s.used_hint0 = hint0.c;
    s.used_hint1 = hint1.c;
    s.r = r.c;
    s.h = h.c;
    pq_simd::set_backend(pq_simd::best_backend());
    return s;
  };
  std::mt19937 rng(17);
  std::uniform_int_distribution<std::int32_t> small_coeff(-kGamma2, kGamma2);
  for (std::int64_t start = -(kQ - 1); start < kQ; start += kN) {
    Poly w, small;
    for (int i = 0; i < kN; ++i) {
      w.c[i] = static_cast<std::int32_t>(std::min<std::int64_t>(start + i, kQ - 1));
      small.c[i] = small_coeff(rng);
    }
    const Steps want = run(pq_simd::Backend::kPortable, w, small);
    for (const auto backend : vector_sets) {
      if (!(run(backend, w, small) == want)) {
        FAIL() << pq_simd::backend_name(backend) << " differs for w from " << start;
      }
    }
  }
}

}  // namespace
}  // namespace zub::crypto::mldsa65::detail
