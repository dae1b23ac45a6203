// Cloud storage round trip of one folder through the real zub_cli against the fake node storage
// API: upload (pack, seal, hash, multipart) and download (fetch, open, check, extract). Counters:
// throughput of each direction over the folder's bytes, and the client's peak resident memory,
// whole and above the idle client's, as a multiple of the stored object's size.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/fake_storage_node.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using zub::test::CliSandbox;
using zub::test::FakeStorageNode;

// Runs zub_cli under GNU time, which reports the peak resident memory of the client alone (a child
// forked from this process would also count this process's memory at the fork).
struct TimedRun {
  zub::test::ProcessResult result;
  long peak_kib = 0;
};
TimedRun run_measured(const fs::path& cli, const std::vector<std::string>& words, const zub::test::EnvMap& env) {
  std::vector<std::string> args{"-f", "zub-peak-kib=%M", cli.string()};
  args.insert(args.end(), words.begin(), words.end());
  TimedRun run{zub::test::run_process("/usr/bin/time", args, env, "", std::chrono::minutes(5))};
  const std::size_t at = run.result.err.rfind("zub-peak-kib=");
  if (at != std::string::npos) {
    run.peak_kib = std::stol(run.result.err.substr(at + 13));
    run.result.err.erase(at);
  }
  return run;
}

// `mib` MiB in eight files of pseudo-random bytes (incompressible, like photos).
void make_bench_folder(const fs::path& root, std::size_t mib) {
  fs::create_directories(root / "sub");
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  const std::size_t per_file = mib * 1024 * 1024 / 8;
  for (int f = 0; f < 8; ++f) {
    std::string data(per_file, '\0');
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(data.data() + i, &x, 8);
    }
    zub::test::write_file(root / (f % 2 ? "sub" : ".") / ("part" + std::to_string(f) + ".bin"), data);
  }
}

void BM_CloudFolderRoundTrip(benchmark::State& state) {
  const std::size_t mib = static_cast<std::size_t>(state.range(0));
  FakeStorageNode node;
  node.keep_bodies(false);
  CliSandbox box;
  box.env()["ZUB_NODE_URL"] = node.base_url();
  const fs::path folder = box.root() / "folder";
  make_bench_folder(folder, mib);
  const auto cli = zub::test::zub_cli_binary();
  const long idle_kib = run_measured(cli, {"storage"}, box.env()).peak_kib;

  double up_seconds = 0, down_seconds = 0, object_bytes = 0;
  long up_peak = 0, down_peak = 0;
  int round = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto [up, up_kib] = run_measured(cli, {"--json", "storage", "upload", folder.string()}, box.env());
    auto t1 = std::chrono::steady_clock::now();
    if (up.exit_code != 0) {
      state.SkipWithError(("upload failed: " + up.err).c_str());
      return;
    }
    const auto doc = nlohmann::json::parse(up.out);
    object_bytes = static_cast<double>(doc["archive_size"].get<std::uint64_t>());
    const fs::path out = box.root() / ("out" + std::to_string(round++));
    const std::string upload_id = doc["upload_id"].get<std::string>();
    const std::string key_file = doc["recovery_key_file"].get<std::string>();
    auto [down, down_kib] =
        run_measured(cli, {"storage", "download", upload_id, "--out", out.string(), "--key-file", key_file}, box.env());
    auto t2 = std::chrono::steady_clock::now();
    if (down.exit_code != 0) {
      state.SkipWithError(("download failed: " + down.err).c_str());
      return;
    }
    up_seconds += std::chrono::duration<double>(t1 - t0).count();
    down_seconds += std::chrono::duration<double>(t2 - t1).count();
    up_peak = std::max(up_peak, up_kib);
    down_peak = std::max(down_peak, down_kib);
  }
  const double mib_moved = static_cast<double>(mib) * static_cast<double>(state.iterations());
  state.counters["upload_MiB_per_s"] = mib_moved / up_seconds;
  state.counters["download_MiB_per_s"] = mib_moved / down_seconds;
  state.counters["idle_client_MiB"] = static_cast<double>(idle_kib) / 1024;
  state.counters["upload_peak_MiB"] = static_cast<double>(up_peak) / 1024;
  state.counters["download_peak_MiB"] = static_cast<double>(down_peak) / 1024;
  state.counters["upload_peak_x_object"] = static_cast<double>(up_peak) * 1024 / object_bytes;
  state.counters["download_peak_x_object"] = static_cast<double>(down_peak) * 1024 / object_bytes;
  state.counters["upload_extra_x_object"] = static_cast<double>(up_peak - idle_kib) * 1024 / object_bytes;
  state.counters["download_extra_x_object"] = static_cast<double>(down_peak - idle_kib) * 1024 / object_bytes;
}
// 48 MiB is the largest folder a download may unpack again (and so the largest an upload takes).
BENCHMARK(BM_CloudFolderRoundTrip)->Arg(16)->Arg(48)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
