// The library-backed primitives beside the in-house post-quantum ones, in one run, so the
// ratios (ML-KEM-768 vs one X25519 multiplication, ML-DSA-65 key generation, signing and
// verification vs Ed25519 verify) can be read straight off the table.

#include <cstdint>

#include <benchmark/benchmark.h>

#include "crypto/argon2.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/mldsa65.hpp"
#include "crypto/mlkem768.hpp"
#include "crypto/pq.hpp"
#include "crypto/sha2.hpp"
#include "crypto/x25519.hpp"

namespace {

using namespace zub;
using namespace zub::crypto;

Bytes pattern(std::size_t size, std::uint8_t salt) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + salt);
  return out;
}

void BM_X25519_ScalarMult(benchmark::State& state) {
  const Bytes secret = pattern(32, 1);
  const auto peer = *x25519_public_key(pattern(32, 2));
  for (auto _ : state) benchmark::DoNotOptimize(x25519(secret, peer));
}
BENCHMARK(BM_X25519_ScalarMult);

void BM_Ed25519_Sign(benchmark::State& state) {
  const auto pair = *ed25519_keypair_from_seed(pattern(32, 3));
  const Bytes message = pattern(64, 4);
  for (auto _ : state) benchmark::DoNotOptimize(ed25519_sign(pair.secret_key, message));
}
BENCHMARK(BM_Ed25519_Sign);

// The 32-byte seed form: the key pair is derived at every call.
void BM_Ed25519_SignFromSeed(benchmark::State& state) {
  const Bytes seed = pattern(32, 3);
  const Bytes message = pattern(64, 4);
  for (auto _ : state) benchmark::DoNotOptimize(ed25519_sign(seed, message));
}
BENCHMARK(BM_Ed25519_SignFromSeed);

void BM_Ed25519_Verify(benchmark::State& state) {
  const auto pair = *ed25519_keypair_from_seed(pattern(32, 3));
  const Bytes message = pattern(64, 4);
  const auto signature = *ed25519_sign(pair.secret_key, message);
  for (auto _ : state) benchmark::DoNotOptimize(ed25519_verify(pair.public_key, message, signature));
}
BENCHMARK(BM_Ed25519_Verify);

void BM_Ed25519_VerifyRfc8032(benchmark::State& state) {
  const auto pair = *ed25519_keypair_from_seed(pattern(32, 3));
  const Bytes message = pattern(64, 4);
  const auto signature = *ed25519_sign(pair.secret_key, message);
  for (auto _ : state)
    benchmark::DoNotOptimize(ed25519_verify_rfc8032(pair.public_key, message, signature));
}
BENCHMARK(BM_Ed25519_VerifyRfc8032);

void BM_MlKem768_Encaps(benchmark::State& state) {
  const auto keys = mlkem768::keygen(pattern(64, 5));
  const Bytes m = pattern(32, 6);
  for (auto _ : state) benchmark::DoNotOptimize(mlkem768::encaps(keys.encaps_key, m));
}
BENCHMARK(BM_MlKem768_Encaps);

void BM_MlKem768_Decaps(benchmark::State& state) {
  const auto keys = mlkem768::keygen(pattern(64, 5));
  const auto sealed = *mlkem768::encaps(keys.encaps_key, pattern(32, 6));
  for (auto _ : state) benchmark::DoNotOptimize(mlkem768::decaps(keys.decaps_key, sealed.ciphertext));
}
BENCHMARK(BM_MlKem768_Decaps);

// What callers pay: OS randomness plus the key check for encapsulation; key re-derivation from
// the seed for decapsulation.
void BM_Wrapper_MlkemEncapsulate(benchmark::State& state) {
  const auto keys = *mlkem_keys_from_seed(pattern(64, 5));
  for (auto _ : state) benchmark::DoNotOptimize(mlkem_encapsulate(keys.public_key));
}
BENCHMARK(BM_Wrapper_MlkemEncapsulate);

void BM_Wrapper_MlkemDecapsulate(benchmark::State& state) {
  const Bytes seed = pattern(64, 5);
  const auto keys = *mlkem_keys_from_seed(seed);
  const auto sealed = *mlkem_encapsulate(keys.public_key);
  for (auto _ : state) benchmark::DoNotOptimize(mlkem_decapsulate(sealed.ciphertext, seed));
}
BENCHMARK(BM_Wrapper_MlkemDecapsulate);

void BM_MlDsa65_Keygen(benchmark::State& state) {
  const Bytes seed = pattern(32, 7);
  for (auto _ : state) benchmark::DoNotOptimize(mldsa65::keygen(seed));
}
BENCHMARK(BM_MlDsa65_Keygen);

void BM_MlDsa65_Verify(benchmark::State& state) {
  const auto pair = mldsa65::keygen(pattern(32, 7));
  const Bytes message = pattern(64, 4);
  const auto signature = *mldsa65::sign(pair.secret_key, message, {}, pattern(32, 8));
  for (auto _ : state)
    benchmark::DoNotOptimize(mldsa65::verify(pair.public_key, message, signature, {}));
}
BENCHMARK(BM_MlDsa65_Verify);

// Signing alone, the message varied each round so the figure is the mean over the rejection
// loop's attempts.
void BM_MlDsa65_Sign(benchmark::State& state) {
  const auto pair = mldsa65::keygen(pattern(32, 7));
  Bytes message = pattern(64, 4);
  const Bytes rnd = pattern(32, 8);
  std::uint64_t counter = 0;
  for (auto _ : state) {
    for (int i = 0; i < 8; ++i) message[i] = static_cast<std::uint8_t>(counter >> (8 * i));
    ++counter;
    benchmark::DoNotOptimize(mldsa65::sign(pair.secret_key, message, {}, rnd));
  }
}
BENCHMARK(BM_MlDsa65_Sign);

// One hedged signature plus its self-check.
void BM_Wrapper_MldsaSignChecked(benchmark::State& state) {
  const auto pair = mldsa65::keygen(pattern(32, 7));
  const Bytes message = pattern(64, 4);
  for (auto _ : state)
    benchmark::DoNotOptimize(mldsa_sign_checked(message, pair.secret_key, pair.public_key));
}
BENCHMARK(BM_Wrapper_MldsaSignChecked);

void BM_Sha256(benchmark::State& state) {
  const Bytes data = pattern(static_cast<std::size_t>(state.range(0)), 9);
  for (auto _ : state) benchmark::DoNotOptimize(sha256(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(1 << 10)->Arg(1 << 20)->Arg(64 << 20);

// The two parameter sets the vaults use: standard (64 MiB, 4 passes, 4 lanes) and the flash
// vault (64 MiB, 3 passes, 1 lane).
void BM_Argon2id_Vault(benchmark::State& state) {
  const Argon2idParams params{65536, static_cast<std::uint32_t>(state.range(0)),
                              static_cast<std::uint32_t>(state.range(1)), 32};
  const Bytes password = pattern(20, 10), salt = pattern(16, 11);
  for (auto _ : state) benchmark::DoNotOptimize(argon2id(password, salt, params));
}
BENCHMARK(BM_Argon2id_Vault)->Args({4, 4})->Args({3, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
