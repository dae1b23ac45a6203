// The branch-free arithmetic checked against plain reference formulas: rounding over the whole
// field, the hint identity, transform-based multiplication against schoolbook products, the
// encodings and the mask sampler; and every vector kernel against the portable code.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "crypto/keccak.hpp"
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

// The inverse transform takes inputs up to this bound in magnitude: it reduces them once and
// then adds without reducing.
constexpr std::int32_t kInverseInputLimit =
    std::numeric_limits<std::int32_t>::max() - (1 << 22) + 1;

std::vector<pq_simd::Backend> available_backends() {
  std::vector<pq_simd::Backend> out;
  for (const auto b :
       {pq_simd::Backend::kPortable, pq_simd::Backend::kAvx2, pq_simd::Backend::kAvx512}) {
    pq_simd::set_backend(b);
    if (pq_simd::active_backend() == b) out.push_back(b);
  }
  pq_simd::set_backend(pq_simd::best_backend());
  return out;
}

// inverse(forward(a)) = a * 2^32 mod q, also when each input of the inverse is moved by a
// multiple of q out to its limit (as a sum of products or a difference of two may lie): the
// inverse's unreduced sums must not overflow, and its outputs stay within (-q, q).
TEST(Mldsa65Arithmetic, InverseTransformUndoesTheForwardOneForInputsUpToItsLimit) {
  std::mt19937 rng(23);
  std::uniform_int_distribution<std::int32_t> coeff(-(kQ - 1), kQ - 1);
  for (const auto backend : available_backends()) {
    SCOPED_TRACE(pq_simd::backend_name(backend));
    pq_simd::set_backend(backend);
    for (int round = 0; round < 8; ++round) {
      Poly a, f;
      for (auto& c : a.c) c = coeff(rng);
      f = a;
      ntt(f);
      for (int i = 0; i < kN; ++i) {
        // The multiple of q that takes the value nearest to +-limit, the sign alternating.
        const std::int64_t target =
            (i + round) % 2 == 0 ? kInverseInputLimit - 1 : -(kInverseInputLimit - 1);
        f.c[i] = static_cast<std::int32_t>(f.c[i] + (target - f.c[i]) / kQ * kQ);
      }
      inv_ntt_mont(f);
      for (int i = 0; i < kN; ++i) {
        ASSERT_GT(f.c[i], -kQ) << i;
        ASSERT_LT(f.c[i], kQ) << i;
        const std::int64_t want = (std::int64_t{a.c[i]} % kQ + kQ) % kQ * ntt_constants::kR % kQ;
        ASSERT_EQ(freeze(f.c[i]), want) << "round " << round << " coefficient " << i;
      }
    }
  }
  pq_simd::set_backend(pq_simd::best_backend());
}

// The vector encodings that signing and verification use give the portable bytes and
// coefficients, on arbitrary bytes as well as on the values a signature holds.
TEST(Mldsa65Arithmetic, VectorPackingMatchesThePortableCode) {
  std::mt19937 rng(29);
  std::uniform_int_distribution<int> byte(0, 255), nibble(0, 15);
  for (int round = 0; round < 50; ++round) {
    std::array<std::uint8_t, kZPackedBytes> z_bytes;
    for (auto& b : z_bytes)
      b = static_cast<std::uint8_t>(round == 0 ? 0xff : round == 1 ? 0 : byte(rng));
    Poly w1;
    for (auto& c : w1.c) c = round == 0 ? 15 : nibble(rng);
    std::array<std::uint8_t, kW1PackedBytes> w1_want{};
    for (int i = 0; i < kN; i += 2)
      w1_want[i / 2] = static_cast<std::uint8_t>(w1.c[i] | (w1.c[i + 1] << 4));
    Poly z_want;
    for (int i = 0; i < kN; ++i) {  // bits 20 i .. 20 i + 19, least significant first
      std::int32_t field = 0;
      for (int bit = 0; bit < 20; ++bit)
        field |= ((z_bytes[(20 * i + bit) / 8] >> ((20 * i + bit) % 8)) & 1) << bit;
      z_want.c[i] = kGamma1 - field;
    }
    for (const auto backend : available_backends()) {
      SCOPED_TRACE(::testing::Message() << pq_simd::backend_name(backend) << " round " << round);
      pq_simd::set_backend(backend);
      Poly z;
      unpack_z(z, z_bytes.data());
      EXPECT_EQ(z.c, z_want.c);
      std::array<std::uint8_t, kZPackedBytes> repacked;
      pack_z(repacked.data(), z);
      EXPECT_EQ(repacked, z_bytes);
      std::array<std::uint8_t, kW1PackedBytes> w1_bytes{};
      pack_w1(w1_bytes.data(), w1);
      EXPECT_EQ(w1_bytes, w1_want);
    }
  }
  pq_simd::set_backend(pq_simd::best_backend());
}

// The masks of successive attempts are ExpandMask(rho'', kappa) for kappa = 0, 5, 10, ...: the
// polynomial of index kappa + r is read from SHAKE256(rho'' || kappa + r as two bytes).
TEST(Mldsa65Sampling, MaskStreamGivesExpandMaskOfEachAttemptInTurn) {
  std::array<std::uint8_t, 64> rho_pp;
  for (std::size_t i = 0; i < rho_pp.size(); ++i) rho_pp[i] = static_cast<std::uint8_t>(7 * i + 1);
  for (const auto backend : available_backends()) {
    SCOPED_TRACE(pq_simd::backend_name(backend));
    pq_simd::set_backend(backend);
    MaskStream masks;
    masks.start(rho_pp);
    for (int attempt = 0; attempt < 9; ++attempt) {
      PolyVecL y;
      masks.next(y);
      for (int r = 0; r < kL; ++r) {
        const int index = kL * attempt + r;
        std::array<std::uint8_t, 66> seed{};
        std::copy(rho_pp.begin(), rho_pp.end(), seed.begin());
        seed[64] = static_cast<std::uint8_t>(index & 0xff);
        seed[65] = static_cast<std::uint8_t>(index >> 8);
        std::array<std::uint8_t, kZPackedBytes> stream;
        shake256(seed, stream);
        for (int i = 0; i < kN; i += 2) {  // two 20-bit fields in every five bytes
          const std::uint8_t* b = stream.data() + 5 * (i / 2);
          const std::int32_t first = b[0] | (b[1] << 8) | ((b[2] & 15) << 16);
          const std::int32_t second = (b[2] >> 4) | (b[3] << 4) | (b[4] << 12);
          ASSERT_EQ(y[r].c[i], kGamma1 - first)
              << "attempt " << attempt << " r " << r << " i " << i;
          ASSERT_EQ(y[r].c[i + 1], kGamma1 - second)
              << "attempt " << attempt << " r " << r << " i " << i;
        }
      }
    }
    // Starting again gives the first attempt's mask again.
    PolyVecL first, again;
    masks.start(rho_pp);
    masks.next(first);
    masks.start(rho_pp);
    masks.next(again);
    EXPECT_EQ(first[4].c, again[4].c);
  }
  pq_simd::set_backend(pq_simd::best_backend());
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
  for (const Range& range :
       {Range{"small", 5, 5}, Range{"field", kQ, kQ}, Range{"sums", kQ, 6 * kQ},
        Range{"inverse's limit", kQ, kInverseInputLimit}}) {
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
      // A row of the matrix (entries in [0, q)) and a vector of transforms, for the dot product.
      PolyVecL row, vec;
      std::uniform_int_distribution<std::int32_t> entry(0, kQ - 1);
      for (int j = 0; j < kL; ++j) {
        for (int i = 0; i < kN; ++i) {
          row[j].c[i] = round == 0 ? kQ - 1 : entry(rng);
          vec[j].c[i] = fwd(rng);
        }
      }
      pq_simd::set_backend(pq_simd::Backend::kPortable);
      for (auto& p : vec) ntt(p);
      auto run = [&](pq_simd::Backend backend) {
        pq_simd::set_backend(backend);
        Poly fa = a, fb = b, prod, iw = w, dot;
        ntt(fa);
        ntt(fb);
        pointwise_montgomery(prod, fa, fb);
        inv_ntt_mont(iw);
        Poly iprod = prod;
        inv_ntt_mont(iprod);
        dot_montgomery(dot, row, vec);
        return std::array<Poly, 5>{fa, prod, iw, iprod, dot};
      };
      const auto want = run(pq_simd::Backend::kPortable);
      for (const auto backend : vector_sets) {
        const auto got = run(backend);
        const char* what[] = {"ntt", "pointwise", "inverse ntt", "inverse of product",
                              "dot product"};
        for (int k = 0; k < 5; ++k)
          EXPECT_EQ(got[k].c, want[k].c) << pq_simd::backend_name(backend) << " " << what[k];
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
