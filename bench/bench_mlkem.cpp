/*
 * Times ML-KEM-768 key generation, encapsulation and decapsulation on fixed inputs, so each round
 * repeats the same work. Keys and ciphertexts are prepared before the timed loops, except that the
 * last benchmark derives its key pair again inside the loop. The gap between the two decapsulation
 * rows is therefore roughly the cost of one key generation.
 */
#include <benchmark/benchmark.h>

#include "crypto/mlkem768.hpp"

namespace {

using namespace zub::crypto;

zub::Bytes fixed_seed() {
  zub::Bytes seed(mlkem768::kSeedSize);
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 37 + 1);
  return seed;
}

void BM_MlKem768_Keygen(benchmark::State& state) {
  const auto seed = fixed_seed();
  for (auto _ : state) benchmark::DoNotOptimize(mlkem768::keygen(seed));
}
BENCHMARK(BM_MlKem768_Keygen);

void BM_MlKem768_Encaps(benchmark::State& state) {
  const auto keys = mlkem768::keygen(fixed_seed());
  // A fixed message passed in by the caller, so drawing randomness is not part of the figure.
  const zub::Bytes m(mlkem768::kMessageSize, 0x5a);
  for (auto _ : state) benchmark::DoNotOptimize(mlkem768::encaps(keys.encaps_key, m));
}
BENCHMARK(BM_MlKem768_Encaps);

void BM_MlKem768_Decaps(benchmark::State& state) {
  const auto keys = mlkem768::keygen(fixed_seed());
  const auto enc = mlkem768::encaps(keys.encaps_key, zub::Bytes(mlkem768::kMessageSize, 0x5a));
  for (auto _ : state) benchmark::DoNotOptimize(mlkem768::decaps(keys.decaps_key, enc->ciphertext));
}
BENCHMARK(BM_MlKem768_Decaps);

// The key wrapper stores only the seed, so each decapsulation in use costs a key generation too.
void BM_MlKem768_DecapsFromSeed(benchmark::State& state) {
  const auto seed = fixed_seed();
  const auto keys = mlkem768::keygen(seed);
  const auto enc = mlkem768::encaps(keys.encaps_key, zub::Bytes(mlkem768::kMessageSize, 0x5a));
  for (auto _ : state) {
    // Same seed as the pair that produced the ciphertext, so the derived key matches it.
    const auto k = mlkem768::keygen(seed);
    benchmark::DoNotOptimize(mlkem768::decaps(k.decaps_key, enc->ciphertext));
  }
}
BENCHMARK(BM_MlKem768_DecapsFromSeed);

}  // namespace
