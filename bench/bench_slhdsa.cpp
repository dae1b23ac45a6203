// SLH-DSA-SHA2-128s signing and verification with the release context.

#include <benchmark/benchmark.h>

#include "core/bytes.hpp"
#include "crypto/slhdsa_sha2_128s.hpp"

namespace {

namespace slh = zub::crypto::slhdsa_sha2_128s;

// The seeds are constant, so each call rebuilds the same key pair and runs stay comparable.
slh::KeyPair fixture_keys() {
  const zub::Bytes sk_seed(16, 1), sk_prf(16, 2), pk_seed(16, 3);
  return slh::keygen(sk_seed, sk_prf, pk_seed);
}

// Signing and verifying must pass the same context, since it is bound into the signature. The view
// points at a string literal, which lives as long as the program.
const zub::ByteView kContext = zub::as_bytes("zub-slh-dsa-v1");

void bm_slhdsa_keygen(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fixture_keys());
}

void bm_slhdsa_sign(benchmark::State& state) {
  const slh::KeyPair keys = fixture_keys();
  const zub::Bytes message(1000, 0x61);
  for (auto _ : state) benchmark::DoNotOptimize(slh::sign(keys.secret_key, message, kContext, {}));
}

void bm_slhdsa_verify(benchmark::State& state) {
  const slh::KeyPair keys = fixture_keys();
  const zub::Bytes message(1000, 0x61);
  // Signed once before the loop, so the timing covers verification alone.
  const zub::Bytes signature = slh::sign(keys.secret_key, message, kContext, {}).value();
  for (auto _ : state) {
    if (!slh::verify(keys.public_key, message, signature, kContext)) state.SkipWithError("bad");
  }
}

BENCHMARK(bm_slhdsa_keygen)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_slhdsa_sign)->Unit(benchmark::kMillisecond);
// This parameter set signs slowly but verifies quickly, hence the finer unit here.
BENCHMARK(bm_slhdsa_verify)->Unit(benchmark::kMicrosecond);

}  // namespace
