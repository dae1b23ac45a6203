// Vault share content: sealing a file into 256 KiB chunks on disk (XChaCha20-Poly1305, BLAKE3 of
// every chunk, the file and the root, owner-only atomic writes), and restoring it from the chunk
// cache (every check, then the decrypted file written new). And `share create` and `get` of a share
// at its 1 GiB cap against the fake subspace service of the test kit, with the peak resident
// memory each adds to the process (Linux: the high-water mark is reset through /proc/self/clear_refs first).

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include <nlohmann/json.hpp>

#include "core/bytes.hpp"
#include "peak_memory.hpp"
#include "commands/share/chunks.hpp"
#include "commands/share/commands.hpp"
#include "platform/env.hpp"
#include "profile/keys.hpp"
#include "secure_fs/owner_files.hpp"
#include "support/fake_subspace.hpp"
#include "wallet/recovery_key.hpp"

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
    auto set = zub::share::share_encrypt_files({input}, kKey, dir.root / "chunks",
                                               zub::secure_fs::write_atomic_owner_only);
    if (!set) state.SkipWithError("seal failed");
    benchmark::DoNotOptimize(set);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

// The resident memory now, with the high-water mark brought down to it (and freed heap given back
// first, so that a run cannot hide in memory an earlier step left behind).
double reset_peak() {
  ::malloc_trim(0);
  return zub::bench::reset_peak();
}

void bm_share_restore(benchmark::State& state) {
  ShareBenchDir dir;
  const fs::path input = write_input(dir.root, std::size_t(state.range(0)));
  auto set = zub::share::share_encrypt_files({input}, kKey, dir.root / "chunks",
                                             zub::secure_fs::write_atomic_owner_only);
  if (!set) {
    state.SkipWithError("seal failed");
    return;
  }
  zub::share::LocalShareManifest manifest{"zub-local-share-transport-v1", "t", "s", "zub:",
                                          set->ciphertext_root_blake3, set->chunks};
  int round = 0;
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path out = dir.root / ("out" + std::to_string(round++));
    fs::create_directories(out);
    const double base = reset_peak();
    state.ResumeTiming();
    auto written = zub::share::share_decrypt_from_cache(manifest, kKey, dir.root / "chunks", out);
    if (!written) state.SkipWithError("restore failed");
    state.PauseTiming();
    peak = std::max(peak, zub::bench::peak_over(base));
    fs::remove_all(out);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
  state.counters["peak_over_base_MiB"] = peak;
}

// One side of the share: its own data folder with a main profile.
struct ShareSide {
  fs::path data;
  std::string password;
  ShareSide(const fs::path& root, std::uint8_t fill, std::string pw) : data(root), password(std::move(pw)) {
    use();
    std::array<std::uint8_t, 32> secret{};
    secret.fill(fill);
    auto key = zub::wallet::recovery_key_encode(zub::wallet::RecoveryKeyKind::profile, secret);
    if (!key || !zub::profile::profile_derive_and_save(key->text(), password)) std::abort();
  }
  void use() const {
    if (!zub::platform::set_env("ZUB_DATA_DIR", data.string()) || !zub::platform::set_env("ZUB_PROFILE_DIR", std::nullopt))
      std::abort();
  }
  zub::share::PasswordPrompt prompt() const {
    return [this](std::string_view) -> zub::Result<zub::SecretBytes> { return zub::SecretBytes(zub::as_bytes(password)); };
  }
};

// Four files of a quarter of the share less their tags (the argument is the share in bytes, so the
// quick run of every benchmark leaves out the large case): at 1 GiB a share of exactly 1 GiB of
// ciphertext, the most `get` restores. Downloaded, checked and decrypted, then written as four new
// files. The peak includes the profile unlock (Argon2id with 64 MiB), which every share command
// does whatever the size: the 1 MiB share shows that floor.
// The folder shared by the share benchmarks: four files of a quarter of `share_size` less their
// tags.
void write_share_folder(const fs::path& folder, std::size_t share_size) {
  const std::size_t file_size = share_size / 4 - 16;
  std::string block(std::size_t{1} << 20, '\0');
  fs::create_directories(folder);
  for (int f = 0; f < 4; ++f) {
    std::ofstream out(folder / ("part" + std::to_string(f) + ".bin"), std::ios::binary);
    for (std::size_t done = 0; done < file_size; done += block.size()) {
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((done + i) * 131 + f);
      out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), file_size - done)));
    }
  }
}

// The fake subspace service in a process of its own: it keeps every uploaded chunk in its memory,
// which must not count as the memory of the command that uploads them.
struct ForkedSubspace {
  pid_t pid = -1;
  std::string url;
  ForkedSubspace() {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      zub::test::FakeSubspace node;
      const std::string line = node.base_url() + "\n";
      if (::write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(1);
      ::close(fds[1]);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') url += c;
    ::close(fds[0]);
  }
  ~ForkedSubspace() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

// `share create` of the same four files (sealed into chunks, uploaded, the share created) against
// the fake subspace service, with the peak it adds; the profile unlock is the same floor as in
// bm_share_get.
void bm_share_create(benchmark::State& state) {
  ShareBenchDir dir;
  write_share_folder(dir.root / "vault", static_cast<std::size_t>(state.range(0)));
  const ForkedSubspace node;
  if (node.url.empty()) {
    state.SkipWithError("fake subspace did not start");
    return;
  }
  ShareSide sender(dir.root / "sender", 0x41, "sender pass");
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double base = reset_peak();
    state.ResumeTiming();
    auto created = zub::share::share_create_command(
        {"--vault", (dir.root / "vault").string(), "--node", node.url}, false, sender.prompt());
    state.PauseTiming();
    if (!created) state.SkipWithError("share create failed");
    peak = std::max(peak, zub::bench::peak_over(base));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
  state.counters["peak_over_base_MiB"] = peak;
}

void bm_share_get(benchmark::State& state) {
  ShareBenchDir dir;
  write_share_folder(dir.root / "vault", static_cast<std::size_t>(state.range(0)));
  zub::test::FakeSubspace node;
  const std::vector<std::string> node_words{"--node", node.base_url()};
  const auto with_node = [&](std::vector<std::string> words) {
    words.insert(words.end(), node_words.begin(), node_words.end());
    return words;
  };
  ShareSide sender(dir.root / "sender", 0x41, "sender pass");
  ShareSide receiver(dir.root / "receiver", 0x42, "receiver pass");
  sender.use();
  auto created = zub::share::share_create_command(with_node({"--vault", (dir.root / "vault").string()}), false,
                                                  sender.prompt());
  std::smatch m;
  if (!created || !std::regex_search(created->text, m, std::regex(R"(Token:\s+(\S+))"))) {
    state.SkipWithError("share create failed");
    return;
  }
  const std::string token = m[1].str();
  receiver.use();
  const auto get_words = [&](const fs::path& out) {
    return with_node({"zub-invite:" + token, "--out", out.string()});
  };
  auto requested = zub::share::get_invite_command(token, get_words(dir.root / "first"), receiver.prompt());
  if (!requested) {
    state.SkipWithError("access request failed");
    return;
  }
  sender.use();
  if (!zub::share::share_grant_command(
          with_node({token, "--to", "zub-local-receiver", "--receiver-pub",
                     (*requested)["receiver_ephemeral_pubkey_b58"].get<std::string>()}),
          sender.prompt())) {
    state.SkipWithError("grant failed");
    return;
  }
  receiver.use();
  double peak = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path out = dir.root / ("out" + std::to_string(round++));
    const double base = reset_peak();
    state.ResumeTiming();
    auto got = zub::share::get_invite_command(token, get_words(out), receiver.prompt());
    state.PauseTiming();
    if (!got || (*got)["status"] != "downloaded") state.SkipWithError("get failed");
    peak = std::max(peak, zub::bench::peak_over(base));
    fs::remove_all(out);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
  state.counters["peak_over_base_MiB"] = peak;
}

BENCHMARK(bm_share_seal)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_share_restore)->Arg(1 << 20)->Arg(16 << 20)->Arg((256 << 20) - 16)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_share_create)->Arg(1 << 20)->Arg(1 << 30)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_share_get)->Arg(1 << 20)->Arg(1 << 30)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
