// The post-quantum code on each kernel set the processor has: the Keccak permutations (one state,
// four states), the transforms of both schemes and the whole operations. The portable rows are
// the code as it was before the vector kernels; bench_crypto puts the defaults beside X25519 and
// Ed25519. Rows for a kernel set the processor lacks are skipped.

#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "crypto/keccak.hpp"
#include "crypto/keccak_x4.hpp"
#include "crypto/mldsa65.hpp"
#include "crypto/mldsa65_internal.hpp"
#include "crypto/mlkem768.hpp"
#include "crypto/mlkem768_internal.hpp"
#include "crypto/pq_simd.hpp"

namespace {

using namespace zub;
using namespace zub::crypto;

// Selects the kernel set of the row; false (and the row skipped) when the processor lacks it.
bool select(benchmark::State& state) {
  const auto wanted = static_cast<pq_simd::Backend>(state.range(0));
  pq_simd::set_backend(wanted);
  if (pq_simd::active_backend() != wanted) {
    state.SkipWithError("processor lacks this kernel set");
    return false;
  }
  state.SetLabel(pq_simd::backend_name(wanted));
  return true;
}

void all_backends(benchmark::internal::Benchmark* b) {
  for (int k = 0; k <= 2; ++k) b->Arg(k);
}

Bytes pattern(std::size_t size, std::uint8_t salt) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + salt);
  return out;
}

void BM_KeccakF1600(benchmark::State& state) {
  if (!select(state)) return;
  std::array<std::uint64_t, 25> s{};
  for (auto _ : state) {
    keccak_f1600(s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_KeccakF1600)->Apply(all_backends);

// Four SHAKE128 streams of three blocks each, as the ML-KEM matrix sampler draws them.
void BM_Shake128x4_ThreeBlocks(benchmark::State& state) {
  if (!select(state)) return;
  const Bytes seed = pattern(34, 1);
  const std::uint8_t* in[4] = {seed.data(), seed.data(), seed.data(), seed.data()};
  std::array<std::uint8_t, 4 * 3 * 168> buf;
  std::uint8_t* out[4] = {buf.data(), buf.data() + 504, buf.data() + 1008, buf.data() + 1512};
  for (auto _ : state) {
    auto x4 = KeccakX4::shake128();
    x4.absorb_once(in, seed.size(), 4);
    x4.squeeze_blocks(out, 3);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_Shake128x4_ThreeBlocks)->Apply(all_backends);

void BM_MlKem768_Ntt(benchmark::State& state) {
  if (!select(state)) return;
  mlkem768::detail::Poly p;
  for (std::size_t i = 0; i < p.c.size(); ++i) p.c[i] = static_cast<std::uint16_t>(i * 13 % 3329);
  for (auto _ : state) {
    mlkem768::detail::ntt(p);
    mlkem768::detail::inverse_ntt(p);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_MlKem768_Ntt)->Apply(all_backends);

void BM_MlDsa65_Ntt(benchmark::State& state) {
  if (!select(state)) return;
  mldsa65::detail::Poly p;
  for (std::size_t i = 0; i < p.c.size(); ++i) p.c[i] = static_cast<std::int32_t>(i * 7919 % 8380417);
  for (auto _ : state) {
    mldsa65::detail::ntt(p);
    mldsa65::detail::inv_ntt_mont(p);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_MlDsa65_Ntt)->Apply(all_backends);

void BM_MlKem768_Keygen(benchmark::State& state) {
  if (!select(state)) return;
  const Bytes seed = pattern(64, 5);
  for (auto _ : state) benchmark::DoNotOptimize(mlkem768::keygen(seed));
}
BENCHMARK(BM_MlKem768_Keygen)->Apply(all_backends);

void BM_MlKem768_Encaps(benchmark::State& state) {
  if (!select(state)) return;
  const auto keys = mlkem768::keygen(pattern(64, 5));
  const Bytes m = pattern(32, 6);
  for (auto _ : state) benchmark::DoNotOptimize(mlkem768::encaps(keys.encaps_key, m));
}
BENCHMARK(BM_MlKem768_Encaps)->Apply(all_backends);

void BM_MlKem768_Decaps(benchmark::State& state) {
  if (!select(state)) return;
  const auto keys = mlkem768::keygen(pattern(64, 5));
  const auto sealed = *mlkem768::encaps(keys.encaps_key, pattern(32, 6));
  for (auto _ : state) benchmark::DoNotOptimize(mlkem768::decaps(keys.decaps_key, sealed.ciphertext));
}
BENCHMARK(BM_MlKem768_Decaps)->Apply(all_backends);

void BM_MlDsa65_Keygen(benchmark::State& state) {
  if (!select(state)) return;
  const Bytes seed = pattern(32, 7);
  for (auto _ : state) benchmark::DoNotOptimize(mldsa65::keygen(seed));
}
BENCHMARK(BM_MlDsa65_Keygen)->Apply(all_backends);

// Varies the message so the figure averages over the rejection loop's number of attempts.
void BM_MlDsa65_Sign(benchmark::State& state) {
  if (!select(state)) return;
  const auto keys = mldsa65::keygen(pattern(32, 7));
  const Bytes rnd(mldsa65::kRandomSize, 0);
  Bytes message = pattern(64, 8);
  std::uint64_t counter = 0;
  for (auto _ : state) {
    for (int i = 0; i < 8; ++i) message[i] = static_cast<std::uint8_t>(counter >> (8 * i));
    ++counter;
    benchmark::DoNotOptimize(mldsa65::sign(keys.secret_key, message, {}, rnd));
  }
}
BENCHMARK(BM_MlDsa65_Sign)->Apply(all_backends);

void BM_MlDsa65_Verify(benchmark::State& state) {
  if (!select(state)) return;
  const auto keys = mldsa65::keygen(pattern(32, 7));
  const Bytes message = pattern(64, 8);
  const auto sig = *mldsa65::sign(keys.secret_key, message, {}, Bytes(mldsa65::kRandomSize, 0));
  for (auto _ : state) benchmark::DoNotOptimize(mldsa65::verify(keys.public_key, message, sig, {}));
}
BENCHMARK(BM_MlDsa65_Verify)->Apply(all_backends);

}  // namespace
