// The flash safe in portable mode on a scripted terminal: created on first use with the seed shown
// once and typed back, opened with its seed, refused with another seed, and the gate's refusals.
#include "local_vault/screens/vault_flash.hpp"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "core/columns.hpp"
#include "json/record.hpp"
#include "platform/disk.hpp"
#include "platform/random.hpp"
#include "seeds/bip39.hpp"
#include "support/env.hpp"
#include "support/fake_terminal.hpp"

namespace zub::local_vault {
namespace vault_flash_test_detail {

namespace fs = std::filesystem;

// Every random byte is 0x07, so the seed the gate generates is known in advance.
struct FixedRandom {
  FixedRandom() {
    platform::set_random_source_for_tests([](MutableByteView out) {
      std::fill(out.begin(), out.end(), std::uint8_t{7});
      return Status{};
    });
  }
  ~FixedRandom() { platform::set_random_source_for_tests({}); }
};

std::string fixed_seed() {
  return std::string(seeds::bip39_phrase_from_entropy(Bytes(32, 7))->text());
}

struct FreeSpace {
  explicit FreeSpace(std::uint64_t bytes) {
    platform::set_free_space_for_tests(
        [bytes](const fs::path&) -> Result<std::uint64_t> { return bytes; });
  }
  ~FreeSpace() { platform::set_free_space_for_tests({}); }
};

TEST(FlashSafe, OutsidePortableModeNothingIsCreated) {
  test::SandboxDataDir sandbox;
  test::ScopedEnv off("ZUB_PORTABLE_STRICT", std::nullopt);
  test::FakeTerminal term;
  term.pause().line("");
  flash_safe_screen(true);
  EXPECT_NE(term.plain().find("Flash safe is only available in portable (USB) mode."),
            std::string::npos);
  EXPECT_FALSE(fs::exists(flash_vault_paths().folder));
  EXPECT_FALSE(flash_vault_exists());
}

TEST(FlashSafe, CreateOpenAndRefuse) {
  test::SandboxDataDir sandbox;
  test::ScopedEnv on("ZUB_PORTABLE_STRICT", "1");
  FixedRandom fixed;
  const std::string seed = fixed_seed();
  const FlashVaultPaths paths = flash_vault_paths();
  EXPECT_EQ(paths.folder, sandbox.data_dir().parent_path() / "vaults" / "default");

  struct Refusal {
    std::string answer;
    std::uint64_t free;
    std::string error;
  };
  for (const Refusal& r : std::vector<Refusal>{
           {"n", kFlashFreeSpaceNeeded, "flash vault is required before CLI menu"},
           {"", kFlashFreeSpaceNeeded, "flash vault is required before CLI menu"},
           {"Д", kFlashFreeSpaceNeeded, "flash vault is required before CLI menu"},
           {"y", kFlashFreeSpaceNeeded - 1,
            "not enough free space for 1 GB flash vault: available=1207959551 required=1207959552"}}) {
    FreeSpace space(r.free);
    test::FakeTerminal term;
    term.pause().line(r.answer);
    auto gate = flash_vault_gate();
    ASSERT_FALSE(gate) << r.answer;
    EXPECT_EQ(gate.error().render(), r.error);
    EXPECT_FALSE(fs::exists(paths.meta));
  }
  {  // a confirmation that differs in one word writes nothing
    FreeSpace space(kFlashFreeSpaceNeeded);
    test::FakeTerminal term;
    std::string other = seed;
    other.replace(0, other.find(' '), "zoo");
    term.pause().line("yes").pause().line(other);
    auto gate = flash_vault_gate();
    ASSERT_FALSE(gate);
    EXPECT_FALSE(fs::exists(paths.container));
  }
  {  // " да " creates; the confirmation may be spread over extra spaces
    FreeSpace space(kFlashFreeSpaceNeeded);
    test::FakeTerminal term;
    std::string spaced;
    for (char c : seed) spaced += c == ' ' ? std::string("   ") : std::string(1, c);
    term.pause().line(" да ").pause().line(spaced).pause().line(seed).pause().line("");
    testing::internal::CaptureStderr();
    flash_safe_screen(true);
    const std::string err = testing::internal::GetCapturedStderr();
    // The seed is wrapped at its blanks to the window, every word on the screen.
    // (A row may end in the blank it was broken at: blanks are read as one.)
    std::string joined;
    for (char c : term.plain()) {
      const bool blank = c == '\n' || c == ' ';
      if (!blank || joined.empty() || joined.back() != ' ') joined += blank ? ' ' : c;
    }
    EXPECT_NE(joined.find(seed), std::string::npos) << term.plain();
    EXPECT_NE(term.plain().find("ZUB Security: flash vault opened."), std::string::npos) << term.plain();
    EXPECT_NE(term.plain().find("Flash safe locked."), std::string::npos);
    EXPECT_EQ(err, "[ZUB Security] flash vault locked\n");
  }
  EXPECT_EQ(fs::file_size(paths.container), kFlashContainerSize);
  std::ifstream in(paths.meta);
  const std::string meta_text((std::istreambuf_iterator<char>(in)), {});
  auto meta = json::read<FlashVaultMeta>(meta_text);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->schema, 1u);
  EXPECT_EQ(meta->kdf.salt_hex.size(), 32u);
  EXPECT_EQ(meta->seed_wrapped.nonce_hex.size(), 24u);
  EXPECT_EQ(meta->seed_wrapped.ciphertext_hex.size(), 96u);
  EXPECT_TRUE(flash_vault_exists());

  {  // the seed of another vault
    test::FakeTerminal term;
    std::string zoo;
    for (int i = 0; i < 23; ++i) zoo += "zoo ";
    term.pause().line(zoo + "vote");
    auto gate = flash_vault_gate();
    ASSERT_FALSE(gate);
    EXPECT_EQ(gate.error().message(), "wrong seed or corrupted vault");
  }
  {  // the right seed
    test::FakeTerminal term;
    term.pause().line(seed);
    auto gate = flash_vault_gate();
    ASSERT_TRUE(gate) << gate.error().render();
    EXPECT_EQ(gate->vault_id, meta->vault_id);
    testing::internal::CaptureStderr();
    flash_vault_lock(std::move(*gate));
    (void)testing::internal::GetCapturedStderr();
  }
  {  // the right seed copied from the rows it was shown on at 40 columns, a line end after each
    test::FakeTerminal term(40, 24);
    platform::KeyEvent copied = platform::key_named(platform::Key::kPaste);
    for (const std::string& row : wrap_words(seed, 40)) copied.text += row + "\n";
    ASSERT_GT(std::count(copied.text.begin(), copied.text.end(), '\n'), 2);
    term.pause().event(std::move(copied));
    auto gate = flash_vault_gate();
    ASSERT_TRUE(gate) << gate.error().render();
    testing::internal::CaptureStderr();
    flash_vault_lock(std::move(*gate));
    (void)testing::internal::GetCapturedStderr();
  }
  // Metadata with another KDF cost is refused before any seed is asked for.
  meta->kdf.time_cost = 4;
  std::ofstream(paths.meta, std::ios::trunc) << json::write_pretty(*meta);
  test::FakeTerminal term;
  auto gate = flash_vault_gate();
  ASSERT_FALSE(gate);
  EXPECT_EQ(gate.error().render(), "unsupported flash vault KDF parameters");
}

}  // namespace vault_flash_test_detail
}  // namespace zub::local_vault
