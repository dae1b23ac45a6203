// The vault file screens on a scripted terminal over a real container: where an extracted file
// goes for each kind of answer, that nothing is ever overwritten, and delete by number.
#include "local_vault/screens/vault_menu.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "support/env.hpp"
#include "support/fake_terminal.hpp"

namespace zub::local_vault {
namespace {

namespace fs = std::filesystem;

std::string vault_menu_test_phrase() {
  std::string p;
  for (int i = 0; i < 23; ++i) p += "abandon ";
  return p + "art";
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(VaultFileScreens, ExtractTargetsAndNoOverwrite) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path container = dir.path() / "v_vault.bin";
  ASSERT_TRUE(vault_create(container, "v", 1, "long enough password", vault_menu_test_phrase()));
  auto opened = vault_open_with_seed(container, vault_menu_test_phrase());
  ASSERT_TRUE(opened) << opened.error().render();
  VaultSession& session = *opened;
  const std::string body = "ledger line\n";
  ASSERT_TRUE(vault_add_blob(session, "old.txt", as_bytes(std::string_view("gone"))));
  ASSERT_TRUE(vault_add_blob(session, "ledger.txt", as_bytes(std::string_view(body))));
  ASSERT_TRUE(vault_delete_entry(session, 0));

  const fs::path out = dir.path() / "out";
  fs::create_directories(out / "sub");
  std::ofstream(out / "taken.txt") << "keep me";
  const struct {
    std::string answer;
    fs::path written;  // empty: refused
    std::string error;
  } cases[] = {
      {(out / "sub").string() + "/", out / "sub" / "ledger.txt", ""},
      {(out).string(), out / "ledger.txt", ""},
      {"\"" + (out / "named.txt").string() + "\"", out / "named.txt", ""},
      {(out / "taken.txt").string(), {},
       "output file already exists: " + (out / "taken.txt").string()},
      {(out / "ledger.txt").string(), {},
       "output file already exists: " + (out / "ledger.txt").string()},
  };
  for (const auto& c : cases) {
    test::FakeTerminal term;
    // Number 1 is the first live file: the deleted entry before it does not count.
    term.pause().line("1").pause().line(c.answer).pause().line("");
    const Status extracted = vault_extract_file(session);
    if (c.written.empty()) {
      ASSERT_FALSE(extracted) << c.answer;
      EXPECT_EQ(extracted.error().render(), c.error);
    } else {
      ASSERT_TRUE(extracted) << c.answer << ": " << extracted.error().render();
      EXPECT_EQ(read_all(c.written), body) << c.answer;
      EXPECT_NE(term.plain().find("extracted to: " + c.written.string()), std::string::npos)
          << term.plain();
    }
  }
  EXPECT_EQ(read_all(out / "taken.txt"), "keep me");

  {  // delete by number, then the list is empty and extract has nothing to offer
    test::FakeTerminal term;
    term.pause().line("1").pause().line("");
    ASSERT_TRUE(vault_delete_file(session));
    EXPECT_NE(term.plain().find("deleted from index: ledger.txt"), std::string::npos);
  }
  test::FakeTerminal term;
  term.pause().line("");
  ASSERT_TRUE(vault_extract_file(session));
  EXPECT_NE(term.plain().find("no files in vault"), std::string::npos) << term.plain();
  vault_session_drop(session);
}

}  // namespace
}  // namespace zub::local_vault
