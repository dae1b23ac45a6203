// Vault share content: sealing a file into 256 KiB chunks on disk (XChaCha20-Poly1305, BLAKE3 of
// every chunk, the file and the root, owner-only atomic writes), and restoring it from the chunk
// cache (every check, then the decrypted file written new).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/bytes.hpp"
#include "commands/share/chunks.hpp"

namespace {

namespace fs = std::filesystem;

struct ShareBenchDir {
  fs::path root;
  ShareBenchDir() {
    root = fs::temp_directory_path() / ("zub_bench_share_" + std::to_string(std::random_device{}()));
    fs::create_directories(root / "chunks");
  }
  ~ShareBenchDir() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

fs::path write_input(const fs::path& dir, std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 + 7);
  const fs::path path = dir / "input.bin";
  std::ofstream(path, std::ios::binary) << data;
  return path;
}

const zub::Bytes kKey(32, 0x5a);

void bm_share_seal(benchmark::State& state) {
  ShareBenchDir dir;
  const fs::path input = write_input(dir.root, std::size_t(state.range(0)));
  for (auto _ : state) {
    auto set = zub::share::share_encrypt_files({input}, kKey, dir.root / "chunks");
    if (!set) state.SkipWithError("seal failed");
    benchmark::DoNotOptimize(set);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

void bm_share_restore(benchmark::State& state) {
  ShareBenchDir dir;
  const fs::path input = write_input(dir.root, std::size_t(state.range(0)));
  auto set = zub::share::share_encrypt_files({input}, kKey, dir.root / "chunks");
  if (!set) {
    state.SkipWithError("seal failed");
    return;
  }
  zub::share::LocalShareManifest manifest{"zub-local-share-transport-v1", "t", "s", "zub:",
                                          set->ciphertext_root_blake3, set->chunks};
  int round = 0;
  for (auto _ : state) {
    const fs::path out = dir.root / ("out" + std::to_string(round++));
    fs::create_directories(out);
    auto written = zub::share::share_decrypt_from_cache(manifest, kKey, dir.root / "chunks", out);
    if (!written) state.SkipWithError("restore failed");
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(bm_share_seal)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_share_restore)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
