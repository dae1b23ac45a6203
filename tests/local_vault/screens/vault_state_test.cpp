// The vault registry and the connected-vault summary the storage screens show.
#include "local_vault/screens/vault_state.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "json/record.hpp"
#include "local_vault/registry.hpp"
#include "local_vault/screens/vault_menu.hpp"
#include "secure_fs/owner_files.hpp"
#include "support/env.hpp"
#include "support/fake_terminal.hpp"

namespace zub::local_vault {
namespace vault_state_test_detail {

namespace fs = std::filesystem;

// Reads the file straight from the state folder, so the test sees what was really written. Text
// that does not parse as a list of records gives an empty list, which the size checks of the test
// then catch.
std::vector<VaultRecord> registry_now() {
  std::ifstream in(vault_state_dir() / "vault_registry.json", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  auto list = json::read<std::vector<VaultRecord>>(text);
  return list ? *list : std::vector<VaultRecord>{};
}

// Adding a known id removes the old record and appends the new one: v1, v2, v1 leaves v2 first and
// v1 last. The whole record is replaced, so the label "photos" is gone after an add without a
// label.
TEST(VaultRegistry, ReplacesByIdAndResetsADamagedFile) {
  test::SandboxDataDir sandbox;
  vault_registry_add("v1", "one", "photos", "standard", 1, "/tmp/one.bin");
  vault_registry_add("v2", "two", std::nullopt, "standard", 2, "/tmp/two.bin");
  vault_registry_add("v1", "one again", std::nullopt, "standard", 3, "/tmp/one-moved.bin");
  auto list = registry_now();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].vault_id, "v2");
  EXPECT_EQ(list[1].vault_id, "v1");
  EXPECT_EQ(list[1].vault_name, "one again");
  EXPECT_EQ(list[1].path, "/tmp/one-moved.bin");
  EXPECT_EQ(list[1].size_gb, 3u);
  EXPECT_FALSE(list[1].label);
  // The time of the add is not known in advance, so just the length of the text, 16 characters, is
  // compared.
  EXPECT_EQ(list[1].created_at.size(), std::string("2026-12-14 00:00").size());

  // This is valid JSON of the wrong shape: an object cannot be read as a list, so the next add
  // starts a new list that holds v3 alone.
  ASSERT_TRUE(secure_fs::write_atomic_owner_only(vault_state_dir() / "vault_registry.json",
                                                 as_bytes(std::string_view("{\"not\":\"a list\"}"))));
  vault_registry_add("v3", "three", std::nullopt, "standard", 1, "/tmp/three.bin");
  list = registry_now();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].vault_id, "v3");
}

// The summary depends on both the state file and the vault file. When the vault file is gone, a
// readable record still supplies the name and path, but they are shown as the last record under
// "not opened".
TEST(VaultStatusSummary, StatesOfTheConnectedVault) {
  struct Case {
    const char* what;
    std::optional<std::string> state_json;  // with {} for the vault path
    bool file_exists;
    std::string summary;  // with {} for the path
  };
  const std::vector<Case> cases = {
      {"no state file", std::nullopt, true, "not opened"},
      {"not JSON", "{", true, "not opened"},
      {"named, present", R"({"path":"{}","vault_id":"abc","vault_name":"Box"})", true,
       "Box (abc)\n  path: {}"},
      {"named, deleted", R"({"path":"{}","vault_id":"abc","vault_name":"Box"})", false,
       "not opened\n  last record: Box (abc) (file not found)\n  path: {}"},
      {"no name, present", R"({"path":"{}"})", true, "opened\n  path: {}"},
      {"name only, quoted path", R"({"path":"\"{}\"","vault_name":"Box"})", true, "Box\n  path: {}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SandboxDataDir sandbox;
    test::TempDir dir;
    const fs::path vault = dir / "box_vault.bin";
    if (c.file_exists) std::ofstream(vault) << "x";
    if (c.state_json) {
      std::string text = *c.state_json;
      // The vault's path is known only once the temporary folder exists, so the row's {} is filled
      // in here. The damaged text { has no such pair and is written as it stands.
      if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, vault.string());
      ASSERT_TRUE(secure_fs::write_atomic_owner_only(vault_state_dir() / "connected_vault.json",
                                                     as_bytes(text)));
    }
    std::string expected = c.summary;
    if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, vault.string());
    EXPECT_EQ(vault_status_summary(), expected);
    // The lone { is the one damaged text in the table. Another damaged row would have to be
    // excluded here too.
    const bool readable = c.state_json && *c.state_json != "{";
    // A path is expected only if the record can be read and the file exists. In the last row the
    // JSON string itself holds quotes around the path, and they must be stripped for this to
    // match.
    EXPECT_EQ(connected_vault_path(), readable && c.file_exists ? std::optional<fs::path>(vault)
                                                                : std::nullopt);
  }
}

}  // namespace vault_state_test_detail
}  // namespace zub::local_vault

namespace zub::local_vault {
namespace vault_picker_test_detail {

using platform::Key;

// The deleted entry 0 is skipped, so the highlight starts on index 1. Three times Down goes to 2,
// to 3 and back to 1, while Up from 1 goes to 3. After "nosuch" is refused, Down and Enter choose
// 2, so the refused text no longer counts.
TEST(VaultFilePicker, ArrowsNumbersNamesAndEsc) {
  std::vector<VaultFileEntry> files(4);
  files[0].name = "gone.txt";
  files[0].deleted = true;
  files[1].name = "a.txt";
  files[1].sha256 = std::string(64, 'a');
  files[2].name = "b.txt";
  files[2].sha256 = std::string(64, 'b');
  files[3].name = "abcdefghijklmnopqrstuvwxyz0123456";  // 33 characters
  files[3].sha256 = std::string(64, 'c');
  struct Case {
    const char* what;
    std::function<void(test::FakeTerminal&)> keys;
    std::optional<std::size_t> chosen;  // none: cancelled
    std::string shown;                  // text the screen must have shown
  };
  const std::vector<Case> cases = {
      {"Enter on the first live file", [](auto& t) { t.enter(); }, 1, ">  1. a.txt"},
      {"Up from the first wraps to the last", [](auto& t) { t.key(Key::kUp).enter(); }, 3,
       "abcdefghijklmnopqrstuvwxyz0123456 0 bytes"},
      {"Down from the last wraps to the first",
       [](auto& t) { t.key(Key::kDown).key(Key::kDown).key(Key::kDown).enter(); }, 1, ""},
      {"a typed number wins over the highlight", [](auto& t) { t.key(Key::kDown).type("2").enter(); },
       2, ""},
      {"an unknown name keeps the picker open",
       [](auto& t) { t.type("nosuch").enter().key(Key::kDown).enter(); }, 2,
       "file not found: 'nosuch'; use number, exact file name, or sha256 prefix"},
      {"Esc", [](auto& t) { t.esc(); }, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeTerminal term(100, 30);
    term.pause();
    c.keys(term);
    auto chosen = vault_file_browser(files, "PICK");
    if (!c.chosen) {
      ASSERT_FALSE(chosen);
      EXPECT_EQ(chosen.error().message(), "cancelled");
    } else {
      ASSERT_TRUE(chosen) << chosen.error().render();
      // There are two layers to unwrap: the outer result fails on Esc, and the inner optional is
      // empty when there is nothing to choose from.
      ASSERT_TRUE(*chosen);
      EXPECT_EQ(**chosen, *c.chosen);
    }
    // An empty text is found in any string, so the rows without one check nothing here.
    EXPECT_NE(term.plain().find(c.shown), std::string::npos) << term.plain();
    // Raw mode must be off again however the picker ended, after Esc as well.
    EXPECT_FALSE(term.raw());
  }
  std::vector<VaultFileEntry> none(1);
  none[0].deleted = true;
  test::FakeTerminal term;
  term.pause().line("");
  auto nothing = vault_file_browser(none, "PICK");
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
  EXPECT_NE(term.plain().find("no files in vault"), std::string::npos);
}

}  // namespace vault_picker_test_detail
}  // namespace zub::local_vault
