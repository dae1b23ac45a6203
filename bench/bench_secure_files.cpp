// Secure file bundles as the console flows run them: sealing reads the file, seals it and writes
// the ".zubf" file (XChaCha20-Poly1305, base64, compact JSON, gzip level 9); opening reads the
// bundle, opens it and writes the plaintext file (a one-time bundle is then re-checked and
// deleted). Symmetric, post-quantum and one-time bundles, at 1 MiB and at the largest file a
// bundle of every mode holds (48 MiB less 4 KiB: the JSON, post-quantum members included, must
// stay within the 64 MiB the reader accepts).
// Counters: wall time per MiB of file, and the peak resident memory of the run (Linux: the
// high-water mark is reset through /proc/self/clear_refs before it) as MiB, as a multiple of the
// file size, and over the resident memory just before the run. The relay blob form is timed too.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/bytes.hpp"
#include "peak_memory.hpp"
#include "secure_files/bundle.hpp"
#include "secure_files/network.hpp"
#include "secure_files/one_time.hpp"
#include "secure_files/post_quantum.hpp"
#include "secure_files/seal.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/owner_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace sf = zub::secure_files;

enum class SfMode { symmetric, post_quantum, one_time };
constexpr std::int64_t kMiB = 1 << 20;
constexpr std::int64_t kLargest = 48 * kMiB - 4096;

// The inputs and outputs of the run, in a fresh temporary folder that goes at exit.
struct SfFolder {
  fs::path path;
  SfFolder() {
    std::string pattern = (fs::temp_directory_path() / "zub-bench-sf-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~SfFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  SfFolder(const SfFolder&) = delete;
  SfFolder& operator=(const SfFolder&) = delete;
};

const fs::path& sf_folder() {
  static const SfFolder folder;
  return folder.path;
}

// The input file of `size` bytes (incompressible, like most files people protect).
fs::path sf_input(std::size_t size) {
  const fs::path path = sf_folder() / ("input-" + std::to_string(size) + ".bin");
  if (fs::exists(path)) return path;
  zub::Bytes data(size);
  std::uint64_t x = 0x9e3779b97f4a7c15ull ^ size;
  for (auto& b : data) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    b = static_cast<std::uint8_t>(x);
  }
  if (!zub::secure_fs::write_new_owner_only(path, data)) std::abort();
  return path;
}

struct SfSealed {
  std::string key;  // the key text, or the post-quantum key file path
};

// Reads, seals and writes, as the encrypt flows do.
zub::Result<SfSealed> sf_seal_file(SfMode mode, const fs::path& input, const fs::path& bundle_path) {
  zub::SecretBytes content(ZUB_TRY(zub::secure_fs::read_file_capped(input, sf::kSealInputCap)));
  if (mode == SfMode::post_quantum) {
    sf::PostQuantumSeal sealed = ZUB_TRY(sf::secure_file_seal_pq(content.view(), input.string(), std::nullopt, false));
    content.wipe();
    const fs::path key_path = bundle_path.string() + ".key";
    ZUB_TRY(sf::secure_file_write_pq(sealed, bundle_path, key_path));
    return SfSealed{key_path.string()};
  }
  sf::SymmetricSeal sealed = ZUB_TRY(
      sf::secure_file_seal_symmetric(content.view(), input.string(), std::nullopt, mode == SfMode::one_time));
  content.wipe();
  ZUB_TRY(sf::secure_file_bundle_write(sealed.bundle, bundle_path));
  return SfSealed{std::string(sealed.key_text.text())};
}

// Reads, opens and writes the plaintext, as the open flow does (a one-time bundle is deleted).
zub::Status sf_open_file(SfMode mode, const fs::path& bundle_path, const SfSealed& key, const fs::path& output) {
  sf::SecureFileBundle bundle = ZUB_TRY(sf::secure_file_bundle_read(bundle_path));
  sf::OpenConsole console;
  console.ask_key = [&key](bool) -> zub::Result<std::string> { return key.key; };
  console.say = [](std::string_view) {};
  const std::string pq_key = mode == SfMode::post_quantum ? key.key : std::string();
  sf::OpenResult result =
      ZUB_TRY(sf::secure_file_one_time_open(bundle_path.string(), bundle, nullptr, output.string(), pq_key, console));
  const bool deleted = result.outcome == sf::OpenOutcome::opened_and_deleted;
  if (deleted != (mode == SfMode::one_time)) return zub::fail("unexpected open outcome");
  return {};
}

double sf_now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sf_report(benchmark::State& state, double spent_ms, double peak, double base) {
  const double file_mib = static_cast<double>(state.range(1)) / kMiB;
  state.counters["ms_per_MiB"] = spent_ms / static_cast<double>(state.iterations()) / file_mib;
  state.counters["peak_MiB"] = peak;
  state.counters["peak_x_file"] = peak / file_mib;
  state.counters["extra_x_file"] = (peak - base) / file_mib;
}

void bm_sf_seal(benchmark::State& state) {
  const auto mode = static_cast<SfMode>(state.range(0));
  const fs::path input = sf_input(static_cast<std::size_t>(state.range(1)));
  const fs::path bundle = sf_folder() / "seal.zubf";
  double peak = 0, base = 0, spent = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(bundle);
    fs::remove(bundle.string() + ".key");
    base = std::max(base, zub::bench::reset_peak());
    state.ResumeTiming();
    const double start = sf_now_ms();
    auto sealed = sf_seal_file(mode, input, bundle);
    spent += sf_now_ms() - start;
    state.PauseTiming();
    if (!sealed) {
      state.SkipWithError(sealed.error().render().c_str());
      break;
    }
    peak = std::max(peak, zub::bench::status_mib("VmHWM:"));
    state.ResumeTiming();
  }
  sf_report(state, spent, peak, base);
}

void bm_sf_open(benchmark::State& state) {
  const auto mode = static_cast<SfMode>(state.range(0));
  const fs::path input = sf_input(static_cast<std::size_t>(state.range(1)));
  const fs::path bundle = sf_folder() / "open.zubf";
  const fs::path output = sf_folder() / "opened.bin";
  double peak = 0, base = 0, spent = 0;
  SfSealed key;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(output);
    if (!fs::exists(bundle)) {
      fs::remove(bundle.string() + ".key");
      auto sealed = sf_seal_file(mode, input, bundle);
      if (!sealed) {
        state.SkipWithError(sealed.error().render().c_str());
        break;
      }
      key = *sealed;
    }
    base = std::max(base, zub::bench::reset_peak());
    state.ResumeTiming();
    const double start = sf_now_ms();
    zub::Status opened = sf_open_file(mode, bundle, key, output);
    spent += sf_now_ms() - start;
    state.PauseTiming();
    if (!opened) {
      state.SkipWithError(opened.error().render().c_str());
      break;
    }
    peak = std::max(peak, zub::bench::status_mib("VmHWM:"));
    state.ResumeTiming();
  }
  fs::remove(bundle);
  fs::remove(bundle.string() + ".key");
  fs::remove(output);
  sf_report(state, spent, peak, base);
}

// The same steps in memory only (no files): seal and encode, decode and open.
zub::Bytes sf_memory_input(std::size_t size) {
  zub::Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return data;
}

void bm_seal_symmetric(benchmark::State& state) {
  const zub::Bytes input = sf_memory_input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto sealed = sf::secure_file_seal_symmetric(input, "input.bin", std::nullopt, false);
    auto file = sf::secure_file_bundle_encode(sealed->bundle);
    if (!file) {
      state.SkipWithError(file.error().render().c_str());
      break;
    }
    benchmark::DoNotOptimize(file->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void bm_open_symmetric(benchmark::State& state) {
  const zub::Bytes input = sf_memory_input(static_cast<std::size_t>(state.range(0)));
  auto sealed = sf::secure_file_seal_symmetric(input, "input.bin", std::nullopt, false);
  auto encoded = sf::secure_file_bundle_encode(sealed->bundle);
  if (!encoded) {
    state.SkipWithError(encoded.error().render().c_str());
    return;
  }
  const zub::Bytes file = std::move(*encoded);
  const std::string key(sealed->key_text.text());
  for (auto _ : state) {
    auto bundle = sf::secure_file_bundle_decode(file);
    auto plain = sf::secure_file_open_symmetric(*bundle, key);
    benchmark::DoNotOptimize(plain->view().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void bm_seal_post_quantum(benchmark::State& state) {
  const zub::Bytes input = sf_memory_input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto sealed = sf::secure_file_seal_pq(input, "input.bin", std::nullopt, false);
    auto file = sf::secure_file_bundle_encode(sealed->bundle);
    benchmark::DoNotOptimize(file->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void bm_relay_blob(benchmark::State& state) {
  zub::Bytes input(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 131 + 7);
  auto sealed = sf::secure_file_seal_symmetric(input, "input.bin", std::nullopt, false);
  for (auto _ : state) {
    auto blob = sf::secure_file_bundle_to_blob(sealed->bundle);
    auto back = sf::secure_file_bundle_from_blob(*blob);
    benchmark::DoNotOptimize(back->ciphertext_b64.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void sf_cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"mode", "bytes"});
  for (SfMode mode : {SfMode::symmetric, SfMode::post_quantum, SfMode::one_time})
    for (std::int64_t size : {kMiB, kLargest}) b->Args({static_cast<std::int64_t>(mode), size});
}

BENCHMARK(bm_sf_seal)->Apply(sf_cases)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(bm_sf_open)->Apply(sf_cases)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(bm_seal_symmetric)->Arg(kMiB)->Arg(47 * kMiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bm_open_symmetric)->Arg(kMiB)->Arg(47 * kMiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bm_seal_post_quantum)->Arg(kMiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bm_relay_blob)->Arg(kMiB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
