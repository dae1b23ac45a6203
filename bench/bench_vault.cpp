// Storing a file in the vault and extracting it, beside a plain AES-256-GCM pass over the same
// bytes; peak resident memory of each run is reported as a counter (Linux: the high-water mark
// is reset through /proc/self/clear_refs before the run).

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/bytes.hpp"
#include "crypto/aead.hpp"
#include "local_vault/digests.hpp"
#include "local_vault/session.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace {

namespace fs = std::filesystem;
namespace lv = zub::local_vault;

std::string zero_phrase() {
  std::string p;
  for (int i = 0; i < 23; ++i) p += "abandon ";
  return p + "art";
}

// The vault files and the data folder of the run (unlocking appends to the vault audit log
// there), in a fresh temporary folder that goes at exit: the user's own data stays untouched.
struct BenchVault {
  fs::path folder;
  std::array<std::uint8_t, 32> master{};

  BenchVault() {
    std::string pattern = (fs::temp_directory_path() / "zub-bench-vault-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    if (!zub::platform::set_env("ZUB_DATA_DIR", zub::platform::path_text(folder / "data")) ||
        !zub::platform::set_env("ZUB_VAULT_DIR", std::nullopt))
      std::abort();
    if (!lv::vault_create(folder / "base.bin", "bench", 1, "bench password", zero_phrase()))
      std::abort();
    auto file = zub::platform::open_read_nofollow(folder / "base.bin");
    auto header = lv::vault_read_header(*file);
    auto unwrapped = lv::vault_unwrap_recovery(*header, zero_phrase());
    std::copy(unwrapped->data(), unwrapped->data() + 32, master.begin());
  }
  ~BenchVault() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  BenchVault(const BenchVault&) = delete;
  BenchVault& operator=(const BenchVault&) = delete;
};

const BenchVault& bench_vault() {
  static const BenchVault v;
  return v;
}

fs::path fresh_copy() {
  const fs::path to = bench_vault().folder / "run.bin";
  fs::copy_file(bench_vault().folder / "base.bin", to, fs::copy_options::overwrite_existing);
  (void)lv::vault_write_sha256_sidecar(to);
  return to;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

zub::Bytes data_of(std::size_t size) {
  zub::Bytes d(size);
  for (std::size_t i = 0; i < size; ++i) d[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return d;
}

void bm_vault_add(benchmark::State& state) {
  const zub::Bytes data = data_of(static_cast<std::size_t>(state.range(0)));
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path path = fresh_copy();
    auto session = lv::vault_unlock(path, bench_vault().master, false);
    if (!session) std::abort();
    reset_peak_rss();
    state.ResumeTiming();
    if (!lv::vault_add_blob(*session, "file.bin", data)) std::abort();
    state.PauseTiming();
    peak = std::max(peak, peak_rss_mib());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["peak_rss_MiB"] = peak;
}

void bm_vault_extract(benchmark::State& state) {
  const zub::Bytes data = data_of(static_cast<std::size_t>(state.range(0)));
  const fs::path path = fresh_copy();
  auto session = lv::vault_unlock(path, bench_vault().master, false);
  if (!session || !lv::vault_add_blob(*session, "file.bin", data)) std::abort();
  const lv::VaultFileEntry entry = session->metadata.files[0];
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_peak_rss();
    state.ResumeTiming();
    auto bytes = lv::vault_read_file_verified(*session, entry);
    if (!bytes) std::abort();
    benchmark::DoNotOptimize(bytes->data());
    state.PauseTiming();
    peak = std::max(peak, peak_rss_mib());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["peak_rss_MiB"] = peak;
}

// The floor: one AES-256-GCM seal of the same bytes in memory.
void bm_plain_aes_gcm(benchmark::State& state) {
  const zub::Bytes data = data_of(static_cast<std::size_t>(state.range(0)));
  const zub::Bytes key(32, 1), nonce(12, 2);
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_peak_rss();
    state.ResumeTiming();
    auto sealed = zub::crypto::aes256gcm_seal(key, nonce, {}, data);
    benchmark::DoNotOptimize(sealed->data());
    state.PauseTiming();
    peak = std::max(peak, peak_rss_mib());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["peak_rss_MiB"] = peak;
}

constexpr std::int64_t kOneMiB = 1 << 20;
constexpr std::int64_t k256MiB = 256 << 20;

BENCHMARK(bm_vault_add)->Arg(kOneMiB)->Arg(k256MiB)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(bm_vault_extract)
    ->Arg(kOneMiB)
    ->Arg(k256MiB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK(bm_plain_aes_gcm)
    ->Arg(kOneMiB)
    ->Arg(k256MiB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

}  // namespace
