// A writer killed (SIGKILL) at arbitrary points while it stores files, rewrites the table,
// changes the password or compacts: the next open finishes or undoes the interrupted change, the
// sidecar matches, the seal holds, every live file reads back with its own bytes, and the pending
// anchor is the one of the container as it is (signed by the vault), never that of the other state.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "local_vault/anchor_files.hpp"
#include "local_vault/digests.hpp"
#include "local_vault/journal.hpp"
#include "local_vault/seal.hpp"
#include "support/looping_child.hpp"
#include "vault_fixture.hpp"

namespace zub::local_vault {
namespace {

namespace fs = std::filesystem;

// File contents follow from their names, so any live entry can be checked after a crash.
Bytes content_for(const std::string& name) {
  const std::size_t seed = std::hash<std::string>{}(name);
  Bytes b(40000 + seed % 900000);
  std::uint32_t x = static_cast<std::uint32_t>(seed) | 1;
  for (auto& byte : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<std::uint8_t>(x);
  }
  return b;
}

std::optional<VaultSession> open_vault(const fs::path& path) {
  auto session = vault_unlock(path, testkit::created_vault().master, true);
  if (!session) {
    ADD_FAILURE() << session.error().render();
    return std::nullopt;
  }
  return std::move(*session);
}

// Every live entry reads back with the bytes its name stands for; `must_live` are all there.
void expect_intact(const VaultSession& s, const std::vector<std::string>& must_live, int round) {
  std::vector<std::string> live;
  for (const VaultFileEntry& e : s.metadata.files) {
    if (e.deleted) continue;
    live.push_back(e.name);
    auto bytes = vault_read_file_verified(s, e);
    ASSERT_TRUE(bytes) << "round " << round << " " << e.name << ": " << bytes.error().render();
    const Bytes expected = content_for(e.name);
    ASSERT_TRUE(bytes->size() == expected.size() &&
                std::equal(expected.begin(), expected.end(), bytes->data()))
        << "round " << round << ": " << e.name << " changed";
  }
  for (const std::string& name : must_live)
    EXPECT_NE(std::find(live.begin(), live.end(), name), live.end())
        << "round " << round << ": " << name << " lost";
  EXPECT_TRUE(vault_verify_self_seal(s.header)) << "round " << round;
}

struct CrashScenario {
  const char* what;
  // Runs in the child, step i of its loop, on an open session.
  std::function<bool(VaultSession&, unsigned)> step;
  int rounds;
  int max_delay_ms;
  // Every other round waits until the change has begun (its journal is on disk) and kills a
  // few microseconds later; the slow changes (key derivation first) use only this.
  bool journal_triggered_only = false;
  // Some rounds wait for the compaction copy to appear instead of the journal.
  bool copy_triggered_too = false;
};

// Waits until `file` exists (at most `limit`), then a random short moment.
void wait_for_file(const fs::path& file, std::mt19937& rng, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // Polled every 100 µs, not spun: the writer gets the processor, and the wait after it is random
  // over 4 ms anyway.
  while (!fs::exists(file) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  std::uniform_int_distribution<int> micros(0, 4000);
  std::this_thread::sleep_for(std::chrono::microseconds(micros(rng)));
}

bool add_step(VaultSession& s, unsigned i) {
  const std::string name = "added-" + std::to_string(::getpid()) + "-" + std::to_string(i);
  return static_cast<bool>(vault_add_blob(s, name, content_for(name)));
}

bool compact_step(VaultSession& s, unsigned i) {
  // Something to move each time: a file added and deleted before the stable ones' new place.
  const std::string name = "gap-" + std::to_string(::getpid()) + "-" + std::to_string(i);
  if (!vault_add_blob(s, name, content_for(name))) return false;
  std::size_t index = 0;
  for (std::size_t k = 0; k < s.metadata.files.size(); ++k)
    if (!s.metadata.files[k].deleted && s.metadata.files[k].name.starts_with("gap-")) index = k;
  if (!vault_delete_entry(s, index)) return false;
  return static_cast<bool>(vault_compact(s));
}

TEST(VaultCrashSafety, KilledWriterLeavesAWholeVault) {
  const std::vector<CrashScenario> scenarios = {
      {"add", add_step, 14, 120},
      {"save", [](VaultSession& s, unsigned) { return static_cast<bool>(vault_save_metadata(s)); },
       14, 60},
      {"delete",
       [](VaultSession& s, unsigned i) {
         const std::string name = "tmp-" + std::to_string(i);
         if (!vault_add_blob(s, name, content_for(name))) return false;
         return static_cast<bool>(vault_delete_entry(s, s.metadata.files.size() - 1));
       },
       10, 120},
      {"compact", compact_step, 16, 200, false, true},
      {"password change",
       [](VaultSession& s, unsigned i) {
         return static_cast<bool>(
             vault_change_password(s, i % 2 ? "first password" : "second password"));
       },
       6, 0, true},
  };
  test::SandboxDataDir sandbox;
  std::mt19937 rng(20261213);
  for (const CrashScenario& sc : scenarios) {
    SCOPED_TRACE(sc.what);
    test::TempDir dir;
    const fs::path path = testkit::copy_vault(dir);
    const std::vector<std::string> stable = {"stable-a", "stable-b", "stable-c"};
    {
      auto s = open_vault(path);
      ASSERT_TRUE(s);
      for (const std::string& name : stable)
        ASSERT_TRUE(vault_add_blob(*s, name, content_for(name)));
      ASSERT_TRUE(pending_anchor_create(*s));  // the vault as an offline change leaves it
    }
    std::uniform_int_distribution<int> delay_ms(1, std::max(1, sc.max_delay_ms));
    int interrupted = 0;
    for (int round = 0; round < sc.rounds; ++round) {
      auto s = open_vault(path);
      ASSERT_TRUE(s) << "round " << round;
      const pid_t child = test::start_looping_child([&](unsigned i) { return sc.step(*s, i); });
      ASSERT_GT(child, 0);
      if (sc.copy_triggered_too && round % 4 == 3)
        wait_for_file(vault_compact_path(path), rng, std::chrono::seconds(20));
      else if (sc.journal_triggered_only || round % 2)
        wait_for_file(vault_journal_path(path), rng, std::chrono::seconds(20));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
      ASSERT_TRUE(test::kill_child(child)) << "round " << round << ": the writer failed on its own";
      if (fs::exists(vault_journal_path(path)) || fs::exists(vault_compact_path(path)))
        ++interrupted;

      auto after = open_vault(path);  // finishes the journal, then the strict sidecar check
      ASSERT_TRUE(after) << "round " << round;
      EXPECT_FALSE(fs::exists(vault_journal_path(path))) << "round " << round;
      EXPECT_FALSE(fs::exists(vault_compact_path(path))) << "round " << round;
      expect_intact(*after, stable, round);
      const auto pending = pending_anchor_load(path);
      ASSERT_TRUE(pending) << "round " << round;
      EXPECT_EQ(pending->vault_sha256, *vault_file_sha256_hex(path)) << "round " << round;
      EXPECT_TRUE(vault_verify_pending_anchor(*pending, after->header.self_seal)) << "round " << round;
      EXPECT_EQ(fs::file_size(path),
                std::max<std::uint64_t>(after->metadata.next_offset, kHeaderAreaSize))
          << "round " << round;
    }
    // The kills must really have landed inside changes, or this proves nothing.
    EXPECT_GT(interrupted, 0);
  }
}

}  // namespace
}  // namespace zub::local_vault
