// Secure file bundles: sealing a file in memory and encoding the ".zubf" container (XChaCha20-
// Poly1305, base64, compact JSON, gzip level 9), and decoding and opening it again, in the
// symmetric and post-quantum modes; and the relay blob form (gzip level 6). 47 MiB is about the
// largest file a bundle holds (its JSON stays under the 64 MiB the reader accepts).

#include <benchmark/benchmark.h>

#include <string>

#include "core/bytes.hpp"
#include "secure_files/bundle.hpp"
#include "secure_files/network.hpp"
#include "secure_files/post_quantum.hpp"
#include "secure_files/seal.hpp"

namespace {

zub::Bytes sf_bench_input(std::size_t size) {
  zub::Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return data;
}

void bm_seal_symmetric(benchmark::State& state) {
  const zub::Bytes input = sf_bench_input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto sealed = zub::secure_files::secure_file_seal_symmetric(input, "input.bin", std::nullopt, false);
    auto file = zub::secure_files::secure_file_bundle_encode(sealed->bundle);
    if (!file) {
      state.SkipWithError(file.error().render().c_str());
      break;
    }
    benchmark::DoNotOptimize(file->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void bm_open_symmetric(benchmark::State& state) {
  const zub::Bytes input = sf_bench_input(static_cast<std::size_t>(state.range(0)));
  auto sealed = zub::secure_files::secure_file_seal_symmetric(input, "input.bin", std::nullopt, false);
  auto encoded = zub::secure_files::secure_file_bundle_encode(sealed->bundle);
  if (!encoded) {
    state.SkipWithError(encoded.error().render().c_str());
    return;
  }
  const zub::Bytes file = std::move(*encoded);
  const std::string key(sealed->key_text.text());
  for (auto _ : state) {
    auto bundle = zub::secure_files::secure_file_bundle_decode(file);
    auto plain = zub::secure_files::secure_file_open_symmetric(*bundle, key);
    benchmark::DoNotOptimize(plain->view().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void bm_seal_post_quantum(benchmark::State& state) {
  const zub::Bytes input = sf_bench_input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto sealed = zub::secure_files::secure_file_seal_pq(input, "input.bin", std::nullopt, false);
    auto file = zub::secure_files::secure_file_bundle_encode(sealed->bundle);
    benchmark::DoNotOptimize(file->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void bm_relay_blob(benchmark::State& state) {
  const zub::Bytes input = sf_bench_input(static_cast<std::size_t>(state.range(0)));
  auto sealed = zub::secure_files::secure_file_seal_symmetric(input, "input.bin", std::nullopt, false);
  for (auto _ : state) {
    auto blob = zub::secure_files::secure_file_bundle_to_blob(sealed->bundle);
    auto back = zub::secure_files::secure_file_bundle_from_blob(*blob);
    benchmark::DoNotOptimize(back->ciphertext_b64.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

constexpr std::int64_t kMiB = 1 << 20;
BENCHMARK(bm_seal_symmetric)->Arg(kMiB)->Arg(47 * kMiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bm_open_symmetric)->Arg(kMiB)->Arg(47 * kMiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bm_seal_post_quantum)->Arg(kMiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bm_relay_blob)->Arg(kMiB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
