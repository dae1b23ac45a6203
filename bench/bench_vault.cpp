// Storing a file in the vault, verifying and extracting it, file to file as the vault screens do, beside the
// floor for the same file: one pass that reads it, hashes it with SHA-256, encrypts it with
// AES-256-GCM and writes it. Each run reports its peak resident memory above what the process held
// when the run began (Linux: the high-water mark is reset through /proc/self/clear_refs first).
// The files live in a folder under the temporary folder (TMPDIR), removed at exit.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/bytes.hpp"
#include "crypto/aead_stream.hpp"
#include "peak_memory.hpp"
#include "crypto/sha2.hpp"
#include "local_vault/digests.hpp"
#include "local_vault/session.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace {

namespace fs = std::filesystem;
namespace lv = zub::local_vault;

constexpr std::size_t kBlock = std::size_t{1} << 20;

std::string zero_phrase() {
  std::string p;
  for (int i = 0; i < 23; ++i) p += "abandon ";
  return p + "art";
}

// The vault files and the data folder of the run (unlocking appends to the vault audit log
// there), in a fresh temporary folder that goes at exit: the user's own data stays untouched.
struct BenchFolder {
  fs::path folder;
  std::array<std::uint8_t, 32> master{};
  BenchFolder() {
    std::string pattern = (fs::temp_directory_path() / "zub-bench-vault-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    if (!zub::platform::set_env("ZUB_DATA_DIR", zub::platform::path_text(folder / "data")) ||
        !zub::platform::set_env("ZUB_VAULT_DIR", std::nullopt))
      std::abort();
    // Room for the largest file below.
    if (!lv::vault_create(folder / "base.bin", "bench", 3, "bench password", zero_phrase()))
      std::abort();
    auto file = zub::platform::open_read_nofollow(folder / "base.bin");
    auto header = lv::vault_read_header(*file);
    auto key = lv::vault_unwrap_recovery(*header, zero_phrase());
    std::copy(key->data(), key->data() + 32, master.begin());
  }
  ~BenchFolder() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
};

const BenchFolder& bench_folder() {
  static BenchFolder b;
  return b;
}

fs::path fresh_copy(const std::string& name) {
  const fs::path to = bench_folder().folder / name;
  fs::copy_file(bench_folder().folder / "base.bin", to, fs::copy_options::overwrite_existing);
  (void)lv::vault_write_sha256_sidecar(to);
  return to;
}

// The input file of `size` bytes, written once per size.
fs::path input_of(std::int64_t size) {
  const fs::path path = bench_folder().folder / ("input-" + std::to_string(size));
  if (fs::exists(path)) return path;
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(kBlock);
  for (std::int64_t done = 0; done < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, size - done));
    for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<char>((done + i) * 131 + 7);
    out.write(block.data(), static_cast<std::streamsize>(n));
    done += static_cast<std::int64_t>(n);
  }
  return path;
}

using zub::bench::peak_over;
using zub::bench::reset_peak;

void report(benchmark::State& state, double peak) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["peak_over_base_MiB"] = peak;
}

void bm_vault_add(benchmark::State& state) {
  const fs::path input = input_of(state.range(0));
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path path = fresh_copy("add.bin");
    auto session = lv::vault_unlock(path, bench_folder().master, false);
    if (!session) std::abort();
    const double base = reset_peak();
    state.ResumeTiming();
    if (!lv::vault_add_file(*session, "file.bin", input)) std::abort();
    state.PauseTiming();
    peak = std::max(peak, peak_over(base));
    state.ResumeTiming();
  }
  report(state, peak);
}

void bm_vault_extract(benchmark::State& state) {
  const fs::path input = input_of(state.range(0));
  const fs::path path = fresh_copy("extract.bin");
  auto session = lv::vault_unlock(path, bench_folder().master, false);
  if (!session || !lv::vault_add_file(*session, "file.bin", input)) std::abort();
  const lv::VaultFileEntry entry = session->metadata.files[0];
  const fs::path output = bench_folder().folder / "extracted";
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(output);
    const double base = reset_peak();
    state.ResumeTiming();
    if (!lv::vault_extract_to(*session, entry, output)) std::abort();
    state.PauseTiming();
    peak = std::max(peak, peak_over(base));
    state.ResumeTiming();
  }
  fs::remove(output);
  report(state, peak);
}

// "Verify vault" of one entry: decrypted and checked block by block, nothing kept.
void bm_vault_verify(benchmark::State& state) {
  const fs::path input = input_of(state.range(0));
  const fs::path path = fresh_copy("verify.bin");
  auto session = lv::vault_unlock(path, bench_folder().master, false);
  if (!session || !lv::vault_add_file(*session, "file.bin", input)) std::abort();
  const lv::VaultFileEntry entry = session->metadata.files[0];
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double base = reset_peak();
    state.ResumeTiming();
    if (!lv::vault_verify_entry(*session, entry)) std::abort();
    state.PauseTiming();
    peak = std::max(peak, peak_over(base));
    state.ResumeTiming();
  }
  report(state, peak);
}

// The floor: read, SHA-256, AES-256-GCM and write of the same file, one block at a time.
void bm_floor(benchmark::State& state) {
  const fs::path input = input_of(state.range(0));
  const fs::path output = bench_folder().folder / "floor";
  const zub::Bytes key(32, 1), nonce(12, 2);
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(output);
    const double base = reset_peak();
    state.ResumeTiming();
    auto in = zub::platform::open_read_nofollow(input);
    auto out = zub::platform::create_new_owner_only(output);
    auto gcm = zub::crypto::Aes256GcmStream::seal(key, nonce);
    zub::crypto::Sha256 hasher;
    zub::SecretBytes block(kBlock);
    std::uint64_t at = 0;
    for (;;) {
      const std::size_t n = in->read_some(block.span()).value();
      if (n == 0) break;
      const zub::MutableByteView part(block.data(), n);
      hasher.update(part);
      gcm->update_in_place(part);
      if (!out->write_all_at(part, at)) std::abort();
      at += n;
    }
    const auto tag = gcm->seal_finish();
    if (!out->write_all_at(tag, at) || !out->sync()) std::abort();
    benchmark::DoNotOptimize(hasher.finish());
    state.PauseTiming();
    peak = std::max(peak, peak_over(base));
    state.ResumeTiming();
  }
  fs::remove(output);
  report(state, peak);
}

constexpr std::int64_t kOneMiB = 1 << 20;
constexpr std::int64_t k256MiB = 256 << 20;
constexpr std::int64_t k1GiB = std::int64_t{1} << 30;
constexpr std::int64_t k2GiB = std::int64_t{2} << 30;

// One size at a time, the floor first: a run does not meet the write-back of a larger file.
BENCHMARK(bm_floor)->Arg(kOneMiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bm_vault_add)->Arg(kOneMiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bm_vault_extract)->Arg(kOneMiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bm_floor)->Arg(k256MiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bm_vault_add)->Arg(k256MiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bm_vault_extract)->Arg(k256MiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bm_vault_verify)->Arg(k1GiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bm_floor)->Arg(k2GiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bm_vault_add)->Arg(k2GiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bm_vault_extract)->Arg(k2GiB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
