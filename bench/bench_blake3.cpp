// BLAKE3 throughput beside OpenSSL SHA-256 (SHA extensions) at the same sizes.

#include <benchmark/benchmark.h>

#include "core/bytes.hpp"
#include "crypto/blake3.hpp"
#include "crypto/sha2.hpp"

namespace {

// Fills the buffer with a fixed pattern, so every run hashes the same bytes. The cast keeps the
// low 8 bits: index 0 gives 7, index 1 gives 138, and index 2 gives 269, stored as 13.
zub::Bytes input_of(std::size_t size) {
  zub::Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = std::uint8_t(i * 131 + 7);
  return data;
}

void bm_blake3(benchmark::State& state) {
  const zub::Bytes data = input_of(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(zub::crypto::blake3_hash(data));
  // Total bytes over all rounds, from which the library derives bytes per second. The count is
  // widened to 64 bits before the multiplication.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

void bm_sha256(benchmark::State& state) {
  const zub::Bytes data = input_of(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(zub::crypto::sha256(data));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

// Throughput when the data arrives in 64 KiB reads, as when hashing a file.
void bm_blake3_streamed(benchmark::State& state) {
  const zub::Bytes data = input_of(std::size_t(state.range(0)));
  for (auto _ : state) {
    // A new hasher each round, so no state carries over from the finalized one; its setup is part
    // of the timed work.
    auto hasher = zub::crypto::Blake3::hasher();
    // The min clips the last piece when the size is no multiple of 65536. At the registered 64 MiB
    // there are 1024 full updates.
    for (std::size_t at = 0; at < data.size(); at += 65536) {
      hasher.update(zub::ByteView(data).subspan(at, std::min<std::size_t>(65536, data.size() - at)));
    }
    std::array<std::uint8_t, 32> out;
    hasher.finalize(out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(bm_blake3)->Arg(1 << 10)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(bm_sha256)->Arg(1 << 10)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(bm_blake3_streamed)->Arg(64 << 20);

}  // namespace
