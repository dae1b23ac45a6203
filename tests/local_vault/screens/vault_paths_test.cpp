// The vault's path cleaning, vault file check, file names and the file selector.
#include "local_vault/screens/vault_paths.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "local_vault/screens/vault_menu.hpp"
#include "support/env.hpp"

namespace zub::local_vault {
namespace {

// Blanks, quotes and brackets come off in layers: the third case loses its double quotes, then the
// single ones, then the brackets. A path with .. as a component comes back empty, as does input
// with nothing inside its quotes. Dots within a name, as in a..b, are kept.
TEST(VaultPaths, Unquote) {
  const struct {
    std::string_view typed;
    std::string_view cleaned;
  } cases[] = {
      {"  \"/tmp/a b/v.bin\"  ", "/tmp/a b/v.bin"},
      {"'/tmp/v.bin'", "/tmp/v.bin"},
      {"\"'[/tmp/v.bin]'\"", "/tmp/v.bin"},
      {"[ ./v.bin ]", "./v.bin"},
      {"/tmp/../etc/v.bin", ""},
      {"..", ""},
      {"\"\"''", ""},
      {"a..b/v.bin", "a..b/v.bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(input_path_unquote(c.typed), c.cleaned) << c.typed;
}

TEST(VaultPaths, RequireBinPath) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "folder.bin");
  std::ofstream(dir.path() / "v.BIN") << "x";
  std::ofstream(dir.path() / "v.zip") << "x";
  std::ofstream(dir.path() / "v.bin.bak") << "x";
  // std::filesystem::path takes a leading dot as part of the stem, so this name has an empty
  // extension and is refused although its text ends in .bin.
  std::ofstream(dir.path() / ".bin") << "x";
  const struct {
    std::string_view name;
    std::string_view error;
  } cases[] = {
      {"missing.bin", "vault file not found"},
      {"folder.bin", "path must point to a .bin vault file"},
      {"v.zip", "a .bin file is required"},
      {"v.bin.bak", "a .bin file is required"},
      {".bin", "a .bin file is required"},
      {"v.BIN", ""},
  };
  for (const auto& c : cases) {
    const Status checked = vault_require_bin_path(dir.path() / c.name);
    // An empty error marks the path that must be accepted: v.BIN, since the extension is compared
    // without regard to case.
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error().render();
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error().render(), c.error) << c.name;
    }
  }
}

TEST(VaultPaths, RandomNameAndFileName) {
  // 6 is padded to 06 and 200 comes out as 00, so both names keep a two-digit number.
  EXPECT_EQ(vault_random_name(6, 4), "Amber-Cache-06");
  EXPECT_EQ(vault_random_name(200, 15), "Silent-Keep-00");
  // The colon and the blank each become an underscore, but the question mark at the end adds none,
  // so a single underscore stands before vault.bin.
  EXPECT_EQ(vault_default_file_name("/v", "My: Vault?"), std::filesystem::path("/v/My__Vault_vault.bin"));
  EXPECT_EQ(vault_default_file_name("/v", " \t*|"), std::filesystem::path("/v/vault_vault.bin"));
  EXPECT_EQ(vault_default_file_name("/v", "Сейф\x7f"), std::filesystem::path("/v/Сейф_vault.bin"));
}

// Entry 0 is deleted, so neither its number, its name nor its hash finds it. Text after a number
// is ignored, as in "2) c.txt". An exact name goes before one in another case: b.txt gives 1, not
// B.TXT at 3. Of the two live files named c.txt the later one, 4, wins.
TEST(VaultPaths, SelectFile) {
  const std::string sha_b(64, 'b');
  std::string sha_c = "abcdef01" + std::string(56, '0');
  // Shares eight characters with sha_c, so abcdef01 is ambiguous, and the ninth character in
  // abcdef010 settles it on entry 2. Eight is also the shortest prefix accepted: seven b's find
  // nothing.
  std::string sha_d = "abcdef01" + std::string(56, '1');
  std::vector<VaultFileEntry> files(5);
  files[0].name = "a.txt";
  files[0].deleted = true;
  files[0].sha256 = std::string(64, 'a');
  files[1].name = "b.txt";
  files[1].sha256 = sha_b;
  files[2].name = "c.txt";
  files[2].sha256 = sha_c;
  files[3].name = "B.TXT";
  files[3].sha256 = sha_d;
  files[4].name = "c.txt";
  files[4].sha256 = std::string(63, 'e') + "f";
  const struct {
    std::string_view selector;
    long index;  // -1: an error
    std::string_view error;
  } cases[] = {
      {"1", 1, ""},
      {" 2 ", 2, ""},
      {"2) c.txt", 2, ""},
      {"#2", 2, ""},
      {"2 | anything", 2, ""},
      {"2. c.txt | 5 bytes", 2, ""},
      {"5", -1, "file not found: '5'; use number, exact file name, or sha256 prefix"},
      {"0", -1, "file not found: '0'; use number, exact file name, or sha256 prefix"},
      {"c.txt", 4, ""},
      {"b.txt", 1, ""},
      {"C.TXT", 4, ""},
      {"a.txt", -1, "file not found: 'a.txt'; use number, exact file name, or sha256 prefix"},
      {"BBBBBBBB", 1, ""},
      {"bbbbbbb", -1, "file not found: 'bbbbbbb'; use number, exact file name, or sha256 prefix"},
      {"abcdef01", -1, "sha256 prefix matches multiple vault files"},
      {"abcdef010", 2, ""},
      {"aaaaaaaa", -1, "file not found: 'aaaaaaaa'; use number, exact file name, or sha256 prefix"},
      {"   ", -1, "file selector is required"},
  };
  for (const auto& c : cases) {
    auto chosen = vault_select_file(files, c.selector);
    if (c.index >= 0) {
      ASSERT_TRUE(chosen) << c.selector << ": " << chosen.error().render();
      EXPECT_EQ(*chosen, static_cast<std::size_t>(c.index)) << c.selector;
    } else {
      ASSERT_FALSE(chosen) << c.selector;
      EXPECT_EQ(chosen.error().render(), c.error) << c.selector;
    }
  }
}

}  // namespace
}  // namespace zub::local_vault
