// The vault's console prompts on a scripted terminal: the new password asked twice, the 24 seed
// words in every way they can be typed, the disk probe and the compaction screen's texts.
#include "local_vault/screens/vault_screens.hpp"

#include <gtest/gtest.h>

#include "platform/disk.hpp"
#include "support/env.hpp"
#include "support/fake_terminal.hpp"

namespace zub::local_vault {
namespace {

constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "abandon art";

TEST(VaultPrompts, PasswordTwiceRules) {
  test::SandboxDataDir sandbox;
  test::FakeTerminal term;
  // Nine letters with blanks: too short. Then a pair that differs. Then a pair that differs
  // only by blanks around it: accepted, returned as typed.
  term.pause().line("  ninechars ").pause().line(" short9ch ");
  term.pause().line("ten letters").pause().line("ten letterz");
  term.pause().line("  ten letters").pause().line("ten letters ");
  auto password = vault_prompt_password_twice("Vault password: ");
  ASSERT_TRUE(password) << password.error().render();
  EXPECT_EQ(password->text(), "  ten letters");
  const std::string shown = term.plain();
  EXPECT_NE(shown.find("minimum 10 characters"), std::string::npos) << shown;
  EXPECT_NE(shown.find("passwords do not match"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Repeat vault password: "), std::string::npos);
  EXPECT_EQ(shown.find("ten letters"), std::string::npos) << "the password was echoed";
}

TEST(VaultPrompts, TenCyrillicLettersAndEsc) {
  test::SandboxDataDir sandbox;
  {
    test::FakeTerminal term;
    term.pause().line("пароль1234").pause().line("пароль1234");
    auto password = vault_prompt_password_twice("p: ");
    ASSERT_TRUE(password);
    EXPECT_EQ(password->text(), "пароль1234");
  }
  test::FakeTerminal term;
  term.pause().line("long enough pw").pause().esc();
  auto cancelled = vault_prompt_password_twice("p: ");
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().render(), "cancelled");
}

TEST(VaultPrompts, SeedWords) {
  test::SandboxDataDir sandbox;
  {  // the whole phrase at the first prompt
    test::FakeTerminal term;
    term.pause().line(std::string("  ") + std::string(kPhrase) + " ");
    auto phrase = vault_enter_seed_words();
    ASSERT_TRUE(phrase) << phrase.error().render();
    EXPECT_EQ(phrase->text(), kPhrase);
    EXPECT_NE(term.screen_text().find("Word # 1: ✓ seed phrase"), std::string::npos)
        << term.screen_text();
  }
  {  // one word at a time with a wrong word on the way, then three at word 22, and "too many"
    test::FakeTerminal term;
    for (int i = 0; i < 20; ++i) term.pause().line(i == 3 ? "ABANDON" : "abandon");
    term.pause().line("abandnn");                      // word 21: invalid, asked again
    term.pause().line("abandon");                      // word 21
    term.pause().line("abandon abandon art abandon");  // 4 words at 22: too many
    term.pause().line("abandon abandon art");          // 22..24
    auto phrase = vault_enter_seed_words();
    ASSERT_TRUE(phrase) << phrase.error().render();
    EXPECT_EQ(phrase->text(), kPhrase);
    const std::string screen = term.screen_text();
    EXPECT_NE(screen.find("Word #21: ✗ invalid"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Word #22: ✗ too many words"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Word #24: ✓"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("abandon"), std::string::npos) << "a seed word was echoed";
  }
  {  // 24 listed words with a wrong checksum
    test::FakeTerminal term;
    for (int i = 0; i < 24; ++i) term.pause().line("abandon");
    auto phrase = vault_enter_seed_words();
    ASSERT_FALSE(phrase);
    EXPECT_EQ(phrase.error().render(), "invalid 24-word seed phrase");
  }
}

TEST(VaultScreens, DiskProbeLines) {
  test::SandboxDataDir sandbox;
  test::TempDir work;
  const std::filesystem::path root = work.path();
  std::filesystem::create_directories(root / "vaults");
  std::filesystem::path asked;
  platform::set_free_space_for_tests([&asked](const std::filesystem::path& folder) -> Result<std::uint64_t> {
    asked = folder;
    return std::uint64_t{5} * 1073741824 + 536870912;  // 5.5 GiB
  });
  {
    test::FakeTerminal term;
    vault_disk_probe(root / "vaults" / "a.bin");
    const std::string shown = term.plain();
    EXPECT_NE(shown.find("disk probe:\n```zub\nvault_path    = \"" + (root / "vaults" / "a.bin").string() +
                         "\"\nprobe_root    = \"" + (root / "vaults").string() +
                         "\"\nfree_space_gb = 5.50\nfree_space_mb = 5632\n```\nESC < Back"),
              std::string::npos)
        << shown;
  }
  {
    // A folder not made yet (the creation makes it) is on the volume of its nearest folder that
    // exists: that one is asked, and named.
    test::FakeTerminal term;
    vault_disk_probe(root / "new folder" / "inner" / "a.bin");
    EXPECT_EQ(asked, root);
    const std::string shown = term.plain();
    EXPECT_EQ(shown.find("unavailable"), std::string::npos) << shown;
    EXPECT_NE(shown.find("probe_root    = \"" + root.string() + "\"\nfree_space_gb = 5.50\n"),
              std::string::npos)
        << shown;
  }
  platform::set_free_space_for_tests(
      [](const std::filesystem::path&) -> Result<std::uint64_t> { return fail("no such volume"); });
  // When the system can't say, the screen says why, and of which folder.
  test::FakeTerminal term;
  vault_disk_probe(root / "new folder" / "a.bin");
  EXPECT_NE(term.plain().find("disk probe unavailable: no such volume\n"
                              "probe_root    = " + root.string() + "\nESC < Back"),
            std::string::npos)
      << term.plain();
  platform::set_free_space_for_tests({});
}

}  // namespace
}  // namespace zub::local_vault
