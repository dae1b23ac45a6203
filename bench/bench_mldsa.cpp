// ML-DSA-65 key generation, signing and verification. Signing varies the message each round so
// the figure averages over the rejection loop's varying number of attempts.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "crypto/mldsa65.hpp"

namespace {

using namespace zub::crypto;

zub::Bytes fixed_seed() {
  zub::Bytes seed(mldsa65::kSeedSize);
  // The cast wraps at 256: index 0 gives 3, index 8 gives 235, and index 9 gives 264, stored as 8.
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 29 + 3);
  return seed;
}

void BM_MlDsa65_Keygen(benchmark::State& state) {
  const auto seed = fixed_seed();
  for (auto _ : state) benchmark::DoNotOptimize(mldsa65::keygen(seed));
}
BENCHMARK(BM_MlDsa65_Keygen);

void BM_MlDsa65_Sign(benchmark::State& state) {
  const auto keys = mldsa65::keygen(fixed_seed());
  // Held constant across rounds, so the message is the only signing input that changes.
  const zub::Bytes rnd(mldsa65::kRandomSize, 0);
  zub::Bytes message(64, 0x11);
  std::uint64_t counter = 0;
  for (auto _ : state) {
    // Writes the counter low byte first into the first 8 bytes; 258 gives 2, 1, then zeros. The
    // other 56 bytes stay 0x11.
    for (int i = 0; i < 8; ++i) message[i] = static_cast<std::uint8_t>(counter >> (8 * i));
    ++counter;
    benchmark::DoNotOptimize(mldsa65::sign(keys.secret_key, message, {}, rnd));
  }
}
BENCHMARK(BM_MlDsa65_Sign);

void BM_MlDsa65_Verify(benchmark::State& state) {
  const auto keys = mldsa65::keygen(fixed_seed());
  const zub::Bytes message(64, 0x11);
  const auto sig = mldsa65::sign(keys.secret_key, message, {}, zub::Bytes(mldsa65::kRandomSize, 0));
  // The message and the empty context must match those passed to sign above, or the signature
  // would not verify.
  for (auto _ : state) benchmark::DoNotOptimize(mldsa65::verify(keys.public_key, message, *sig, {}));
}
BENCHMARK(BM_MlDsa65_Verify);

}  // namespace
