// The vault file screens on a scripted terminal over a real container: where an extracted file
// goes for each kind of answer, that nothing is ever overwritten, and what delete removes for each
// kind of selector (and that a cancel or a miss removes nothing).
#include "local_vault/screens/vault_menu.hpp"

#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "app/lang.hpp"
#include "app/screen_layout.hpp"
#include "core/columns.hpp"
#include "core/escapes.hpp"
#include "local_vault/screens/vault_paths.hpp"
#include "support/env.hpp"
#include "support/fake_terminal.hpp"
#include "support/kept_value.hpp"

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
       "output file already exists: '" + (out / "taken.txt").string() + "'"},
      {(out / "ledger.txt").string(), {},
       "output file already exists: '" + (out / "ledger.txt").string() + "'"},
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
    term.pause().line("1").look().type("1").pause().line("");
    ASSERT_TRUE(vault_delete_file(session));
    EXPECT_NE(term.plain().find("deleted from index: ledger.txt"), std::string::npos);
  }
  test::FakeTerminal term;
  term.pause().line("");
  ASSERT_TRUE(vault_extract_file(session));
  EXPECT_NE(term.plain().find("no files in vault"), std::string::npos) << term.plain();
  vault_session_drop(session);
}

// An answer the path checks would change is refused with its reason and asked again; the file
// lands only where the next answer says, never at a place the user did not type.
TEST(VaultFileScreens, ExtractAsksAgainForAPathTheChecksWouldChange) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path container = dir.path() / "v_vault.bin";
  ASSERT_TRUE(vault_create(container, "v", 1, "long enough password", vault_menu_test_phrase()));
  auto opened = vault_open_with_seed(container, vault_menu_test_phrase());
  ASSERT_TRUE(opened) << opened.error().render();
  VaultSession& session = *opened;
  ASSERT_TRUE(vault_add_blob(session, "ledger.txt", as_bytes(std::string_view("ledger line\n"))));
  const fs::path out = dir.path() / "out";
  fs::create_directories(out / "sub");
  const struct {
    std::string answer;
    std::string said;
  } cases[] = {
      {(out / "sub").string() + "/../extracted.txt",
       "a path with \"..\" is not accepted: " + (out / "sub").string() + "/../extracted.txt"},
      {"outdir/../extracted.txt", "a path with \"..\" is not accepted: outdir/../extracted.txt"},
      {(out / "CON").string(), "reserved output filename: CON"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const fs::path second = out / ("second" + std::to_string(++n) + ".txt");
    test::FakeTerminal term;
    term.pause().line("1").pause().line(c.answer).pause().line(second.string()).pause().line("");
    const Status extracted = vault_extract_file(session);
    ASSERT_TRUE(extracted) << extracted.error().render() << term.plain();
    const std::string shown = term.plain();
    EXPECT_NE(shown.find(c.said), std::string::npos) << shown;
    EXPECT_NE(shown.find("Type the folder or the full file path again."), std::string::npos) << shown;
    EXPECT_EQ(read_all(second), "ledger line\n");
    EXPECT_FALSE(fs::exists(out / "extracted.txt"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "ledger.txt"));
  }
  vault_session_drop(session);
}

// A target already there is said before the size, the seed or the password are asked: whether it
// opens as a vault, or is something else (what an interrupted creation leaves).
TEST(VaultCreateScreen, ATakenTargetIsSaidBeforeAnythingElseIsAsked) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  ASSERT_TRUE(vault_create(dir.path() / "kept_vault.bin", "kept", 1, "long enough password",
                           vault_menu_test_phrase()));
  std::ofstream(dir.path() / "torn_vault.bin", std::ios::binary) << std::string(300, 'Z');
  const std::string kept_before = read_all(dir.path() / "kept_vault.bin");
  test::FakeTerminal term(120, 40);
  term.pause().line(dir.path().string()).pause().line("kept").pause().line("torn").pause().esc();
  auto created = vault_create_screen();
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().render(), "cancelled");
  const std::string shown = term.plain();
  EXPECT_NE(shown.find((dir.path() / "kept_vault.bin").string() +
                       " already exists and opens as a vault: connect it with \"Open local Vault\""),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find((dir.path() / "torn_vault.bin").string() +
                       " already exists and does not open as a vault"),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("Vault size in GB"), std::string::npos) << shown;
  EXPECT_EQ(read_all(dir.path() / "kept_vault.bin"), kept_before);
  EXPECT_EQ(read_all(dir.path() / "torn_vault.bin"), std::string(300, 'Z'));
}

std::string read_range(const fs::path& path, std::uint64_t offset, std::uint64_t length) {
  return read_all(path).substr(offset, length);
}

// One vault with a deleted entry ahead of three live files; every case runs on its own copy of
// the container, so each starts from the same table.
TEST(VaultFileScreens, DeleteBySelector) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path container = dir.path() / "d_vault.bin";
  ASSERT_TRUE(vault_create(container, "d", 1, "long enough password", vault_menu_test_phrase()));
  auto opened = vault_open_with_seed(container, vault_menu_test_phrase());
  ASSERT_TRUE(opened) << opened.error().render();
  VaultSession& origin = *opened;
  const std::map<std::string, std::string> bodies = {
      {"a.txt", "alpha body"}, {"b.txt", "bravo body"}, {"c.txt", "charlie body"}};
  ASSERT_TRUE(vault_add_blob(origin, "old.txt", as_bytes(std::string_view("gone"))));
  for (const auto& [name, body] : bodies)
    ASSERT_TRUE(vault_add_blob(origin, name, as_bytes(std::string_view(body))));
  ASSERT_TRUE(vault_delete_entry(origin, 0));
  const std::string a_prefix = origin.metadata.files[1].sha256.substr(0, 10);

  struct Case {
    const char* what;
    std::function<void(test::FakeTerminal&)> keys;
    std::optional<std::string> deleted;  // none: nothing may change
    std::string error;                   // for a refused selector
  };
  const std::vector<Case> cases = {
      // Each deletion is asked first: "1" deletes, "2" or Esc keeps the file.
      {"a number counts live files only", [](auto& t) { t.line("2").look().type("1"); }, "b.txt", ""},
      {"an exact name", [](auto& t) { t.line("  c.txt ").look().type("1"); }, "c.txt", ""},
      {"a sha256 prefix", [&](auto& t) { t.line(a_prefix).look().type("1"); }, "a.txt", ""},
      {"declined at the question", [](auto& t) { t.line("2").look().type("2"); }, std::nullopt,
       "cancelled"},
      {"Esc at the question", [](auto& t) { t.line("c.txt").look().esc(); }, std::nullopt,
       "cancelled"},
      {"Esc at the prompt", [](auto& t) { t.type("1").esc(); }, std::nullopt, "cancelled"},
      {"a name that is not there", [](auto& t) { t.line("nosuch"); }, std::nullopt,
       "file not found: 'nosuch'; use number, exact file name, or sha256 prefix"},
      {"a deleted file's own name", [](auto& t) { t.line("old.txt"); }, std::nullopt,
       "file not found: 'old.txt'; use number, exact file name, or sha256 prefix"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path copy = dir.path() / ("case" + std::to_string(n++) + ".bin");
    fs::copy_file(container, copy);
    fs::copy_file(fs::path(container.string() + ".sha256"), fs::path(copy.string() + ".sha256"));
    const std::string before = read_all(copy);
    auto unlocked = vault_unlock(copy, origin.key.view(), true);
    ASSERT_TRUE(unlocked) << unlocked.error().render();
    VaultSession& session = *unlocked;

    test::FakeTerminal term;
    term.pause();
    c.keys(term);
    term.pause().line("");
    const Status done = vault_delete_file(session);
    EXPECT_NE(term.plain().find("File (number / name / sha256): "), std::string::npos);
    // The row is wider than the window: its hash, a whole value, goes on where its row ends.
    EXPECT_NE(term.plain().find(" 3. c.txt | 12 bytes | sha256="), std::string::npos)
        << term.plain();
    if (!c.deleted) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().message(), c.error);
      EXPECT_EQ(read_all(copy), before) << "the container changed";
      vault_session_drop(session);
      continue;
    }
    ASSERT_TRUE(done) << done.error().render();
    EXPECT_NE(term.plain().find("Delete " + *c.deleted + "?\n"), std::string::npos) << term.plain();
    EXPECT_NE(term.plain().find("deleted from index: " + *c.deleted), std::string::npos)
        << term.plain();
    vault_session_drop(session);

    // What is on disk now: the entry is marked, its blob overwritten, the others intact.
    auto reread = vault_unlock(copy, origin.key.view(), true);
    ASSERT_TRUE(reread) << reread.error().render();
    for (const VaultFileEntry& entry : reread->metadata.files) {
      if (entry.name == "old.txt") continue;
      const std::string old_blob = before.substr(entry.offset, entry.stored_size);
      if (entry.name == *c.deleted) {
        EXPECT_TRUE(entry.deleted);
        EXPECT_NE(read_range(copy, entry.offset, entry.stored_size), old_blob);
        EXPECT_FALSE(vault_select_file(reread->metadata.files, entry.name));
      } else {
        EXPECT_FALSE(entry.deleted) << entry.name;
        auto plain = vault_read_file_verified(*reread, entry);
        ASSERT_TRUE(plain) << entry.name << ": " << plain.error().render();
        EXPECT_EQ(std::string(plain->text()), bodies.at(entry.name));
      }
    }
    // Gone from the list and from the extract picker.
    test::FakeTerminal after;
    vault_print_file_list(reread->metadata.files);
    after.pause().line("3").esc();
    auto picked = vault_file_browser(reread->metadata.files, "PICK");
    EXPECT_FALSE(picked) << "a third live file was offered";
    EXPECT_NE(after.plain().find("file not found: '3';"), std::string::npos) << after.plain();
    EXPECT_EQ(after.plain().find(" " + *c.deleted), std::string::npos) << after.plain();
    vault_session_drop(*reread);
  }

  {  // nothing live: the list says so and the screen returns without asking (the menu's one
     // pause comes after the sync that follows)
    const fs::path copy = dir.path() / "empty.bin";
    fs::copy_file(container, copy);
    fs::copy_file(fs::path(container.string() + ".sha256"), fs::path(copy.string() + ".sha256"));
    auto unlocked = vault_unlock(copy, origin.key.view(), true);
    ASSERT_TRUE(unlocked) << unlocked.error().render();
    for (std::size_t i = 1; i < unlocked->metadata.files.size(); ++i)
      ASSERT_TRUE(vault_delete_entry(*unlocked, i));
    test::FakeTerminal term;
    ASSERT_TRUE(vault_delete_file(*unlocked));
    EXPECT_NE(term.plain().find("no files in vault"), std::string::npos) << term.plain();
    EXPECT_EQ(term.plain().find("File (number"), std::string::npos) << term.plain();
    EXPECT_EQ(term.pending_input(), 0u);
    vault_session_drop(*unlocked);
  }
  vault_session_drop(origin);
}


// The delete question names its file whole, under the menu's title, and "1" is taken only while
// all of it is in view: at 30x8 the question of a long name needs more rows than the window has,
// so "1" waits and Esc keeps the file; at 30x12 the whole question shows and "1" deletes it.
TEST(VaultFileScreens, TheDeleteQuestionIsAnsweredOnlyWithTheWholeNameInView) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path container = dir.path() / "q_vault.bin";
  ASSERT_TRUE(vault_create(container, "q", 1, "long enough password", vault_menu_test_phrase()));
  const std::string name = "quarterly_report_2025_for_the_board_and_the_auditors_final_version_B.txt";
  const struct {
    std::uint16_t rows;
    bool deleted;
  } cases[] = {{8, false}, {12, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    auto session = vault_open_with_seed(container, vault_menu_test_phrase());
    ASSERT_TRUE(session) << session.error().render();
    if (session->metadata.files.empty()) {
      ASSERT_TRUE(vault_add_blob(*session, name, as_bytes(std::string_view("board"))));
    }
    test::FakeTerminal term(30, c.rows);
    term.pause().line("1").look().type("1").look().esc();
    const Status done = vault_delete_file(*session);
    std::string shown;
    for (std::size_t r = 0; r < c.rows; ++r) shown += term.row(r) + "\n";
    EXPECT_EQ(static_cast<bool>(done), c.deleted) << shown;
    EXPECT_EQ(session->metadata.files.front().deleted, c.deleted) << shown;
    if (c.deleted) {
      EXPECT_NE(term.plain().find("Delete " + name + "?"), std::string::npos) << term.plain();
    } else {
      EXPECT_TRUE(shown.starts_with("ZUB — LOCAL VAULT\n")) << shown;
      EXPECT_NE(shown.find("(needs a window of"), std::string::npos) << shown;
    }
    vault_session_drop(*session);
  }
}

// A list taller than the window keeps its title, counts what it leaves out and keeps the
// highlighted file in view wherever the arrows take it; a refused number is said above the input
// line, which keeps it, with the title still in view.
TEST(VaultFileBrowser, TheHighlightAndARefusalStayInViewOfALowWindow) {
  std::vector<VaultFileEntry> files;
  for (int i = 1; i <= 15; ++i) files.push_back({fmt::format("file-{:02}.txt", i), std::string(64, 'a'), 0, 16, 16, {}, false});
  test::FakeTerminal term(48, 14);
  for (int i = 0; i < 10; ++i) term.key(platform::Key::kDown);
  term.pause().type("99").enter();
  term.pause().esc();
  EXPECT_FALSE(vault_file_browser(files, "PICK"));
  std::string shown;
  for (std::size_t r = 0; r < 14; ++r) shown += term.row(r) + "\n";
  EXPECT_TRUE(term.row(0).find("PICK") != std::string::npos) << shown;
  EXPECT_NE(shown.find("> 11. file-11.txt"), std::string::npos) << "the highlighted file is out of view\n" << shown;
  EXPECT_NE(shown.find("99"), std::string::npos) << "the refused entry is not shown\n" << shown;
  EXPECT_NE(shown.find("↑ "), std::string::npos) << shown;
}


// Long names alike in a window of six rows and thirty columns, where each file takes three rows
// (its name in two, its size): wherever Down and Up take the highlight, the highlighted file is in
// view whole, its name and its size, under the list's title.
TEST(VaultFileBrowser, TheHighlightedFileIsWholeInViewOfAWindowOfSixRows) {
  std::vector<VaultFileEntry> files;
  for (const char* name : {"quarterly_report_2025_final_version_A.txt", "quarterly_report_2025_final_version_B.txt"})
    files.push_back({name, std::string(64, 'a'), 0, 18, 18, {}, false});
  for (int i = 1; i <= 5; ++i)
    files.push_back({fmt::format("longer_name_number_{}_for_picker_test.txt", i), std::string(64, 'a'), 0, 18, 18, {}, false});
  for (std::size_t presses = 0; presses <= files.size() + 1; ++presses) {
    for (const platform::Key key : {platform::Key::kDown, platform::Key::kUp}) {
      SCOPED_TRACE(fmt::format("{} presses {}", presses, key == platform::Key::kDown ? "Down" : "Up"));
      test::FakeTerminal term(30, 6);
      for (std::size_t p = 0; p < presses; ++p) term.pause().key(key);
      term.pause().esc();
      EXPECT_FALSE(vault_file_browser(files, "PICK"));
      const std::size_t n = key == platform::Key::kDown ? presses % files.size()
                                                        : (files.size() - presses % files.size()) % files.size();
      std::string shown;
      for (std::size_t r = 0; r < 6; ++r) shown += term.row(r) + "\n";
      EXPECT_TRUE(shown.starts_with("PICK")) << shown;
      const std::size_t at = shown.find(fmt::format(">  {}. ", n + 1));
      ASSERT_NE(at, std::string::npos) << "the highlighted file is out of view\n" << shown;
      std::string joined;
      for (char c : shown.substr(at)) joined += c == '\n' ? "" : std::string(1, c);
      EXPECT_NE(joined.find(files[n].name + "      18 bytes"), std::string::npos) << shown;
    }
  }
}

// The sizes stand in one column whatever the names hold, where the window has room for every name
// and its size in a row: a noncharacter (shown escaped), wide characters, a long name (whole), a
// name of 32 columns.
TEST(VaultFileBrowser, TheSizesStandInOneColumnWhateverTheNamesHold) {
  const std::string fdd0 = "\xEF\xB7\x90";
  const std::vector<std::string> names = {
      "plain.txt",
      "x" + fdd0 + "y.txt",
      "\xE6\x96\x87\xE4\xBB\xB6-wide.txt",
      std::string(32, 'n'),
      "a-long-name-" + fdd0 + "-that-the-picker-shows-whole.txt",
      std::string(20, 'w') + fdd0 + fdd0 + ".txt",
  };
  std::vector<VaultFileEntry> files;
  for (const std::string& name : names) files.push_back({name, std::string(64, 'a'), 0, 16, 16, {}, false});
  test::FakeTerminal term(100, 30);
  term.pause().esc();
  EXPECT_FALSE(vault_file_browser(files, "PICK"));
  std::vector<std::size_t> size_columns;
  std::string shown;
  for (std::size_t r = 0; r < 30; ++r) {
    const std::string row = term.row(r);
    shown += row + "\n";
    const std::size_t at = row.find(" 16 bytes");
    if (at != std::string::npos) size_columns.push_back(text_columns(row.substr(0, at)));
  }
  ASSERT_EQ(size_columns.size(), names.size()) << shown;
  for (std::size_t i = 1; i < size_columns.size(); ++i)
    EXPECT_EQ(size_columns[i], size_columns[0]) << "row of file " << i + 1 << "\n" << shown;
  EXPECT_NE(shown.find("x\\u{fdd0}y.txt"), std::string::npos) << shown;
}

// Five names that differ only near their end, in a picker 30 and 100 columns wide, in English and
// in Russian: each name is whole (its rows read together are the name), each file's rows are one
// run a view shows whole or not at all (its name and its size), the rows under a name begin under
// it for every file, highlighted or not, and the sizes are said in the picker's language.
TEST(VaultFileBrowser, NamesThatDifferAtTheirEndAreToldApartAtAnyWidth) {
  std::vector<VaultFileEntry> files;
  std::vector<std::string> names;
  for (int i = 1; i <= 5; ++i) {
    names.push_back(fmt::format("longer_name_number_{}_for_picker_test.txt", i));
    files.push_back({names.back(), std::string(64, 'a'), 0, 19, 19, {}, false});
  }
  for (const bool english : {true, false}) {
    for (const std::uint16_t width : {30, 100}) {
      SCOPED_TRACE(fmt::format("{} columns, {}", width, english ? "English" : "Russian"));
      test::SandboxDataDir sandbox;
      app::ui_lang_store(english);
      const std::string size = english ? "19 bytes" : "19 байт";
      test::FakeTerminal term(width, 40);
      term.key(platform::Key::kDown).key(platform::Key::kDown);
      term.pause().esc();
      EXPECT_FALSE(vault_file_browser(files, "PICK"));
      std::string shown;
      for (std::size_t r = 0; r < 40; ++r) shown += term.row(r) + "\n";
      for (const std::string& name : names) EXPECT_EQ(test::whole_value_fault(name, width), "") << shown;
      if (!english) {
        EXPECT_EQ(shown.find("bytes"), std::string::npos) << shown;
      }
      // Each file's rows: one run kept together, holding its name and its size.
      const app::KeptRows laid = app::lay_out_kept(app::screen_mark(), width);
      std::vector<std::string> runs;
      for (const auto& block : laid.blocks) {
        if (!block.together) continue;
        std::string rows;
        for (std::size_t r = block.first; r < block.end; ++r) rows += without_escape_sequences(laid.rows[r].text) + "\n";
        runs.push_back(rows);
      }
      ASSERT_EQ(runs.size(), names.size()) << shown;
      for (std::size_t i = 0; i < names.size(); ++i) {
        std::string joined;
        for (char c : runs[i]) joined += c == '\n' ? "" : std::string(1, c);
        EXPECT_NE(joined.find(names[i]), std::string::npos) << runs[i];
        EXPECT_NE(runs[i].find(size), std::string::npos) << runs[i];
        EXPECT_EQ(runs[i].find(">  3. ") != std::string::npos, i == 2) << runs[i];
      }
      if (width == 30) {
        // The size on a row of its own under the name, and the highlighted file's digest under it,
        // a detail out of the run.
        for (std::size_t i = 0; i < names.size(); ++i) {
          EXPECT_NE(runs[i].find("\n      " + size + "\n"), std::string::npos) << runs[i];
          EXPECT_EQ(runs[i].find("sha256="), std::string::npos) << runs[i];
        }
        EXPECT_NE(shown.find("\n      19 " + std::string(english ? "bytes" : "байт") + "\n      sha256=aaaaaaaaaaaa\n"),
                  std::string::npos)
            << shown;
      } else {
        // Each file on one row, the sizes in one column.
        for (std::size_t i = 0; i < names.size(); ++i)
          EXPECT_NE(shown.find(fmt::format("{}  {}. {} {}\n", i == 2 ? ">" : " ", i + 1, names[i], size)),
                    std::string::npos)
              << shown;
      }
    }
  }
}

// At 30 columns each path and hash the vault screens write is a whole value: never broken at one
// of its blanks, and kept together so that a view shows it whole or not at all.
TEST(VaultScreens, PathsAndHashesAreWholeInANarrowWindow) {
  const std::string sha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const std::string folder = "/home/user/Documents/Квартальный отчёт 2026/contracts-final";
  const std::vector<VaultFileEntry> files{{"отчёт за квартал.pdf", sha, 0, 16, 16, {}, false}};
  const struct {
    const char* screen;
    std::function<void(test::FakeTerminal&)> run;
    std::string value;
  } cases[] = {
      {"the file list (delete, extract)", [&](test::FakeTerminal&) { vault_print_file_list(files); }, sha},
      {"the file list's name", [&](test::FakeTerminal&) { vault_print_file_list(files); }, "отчёт за квартал.pdf"},
      {"a question's default folder",
       [&](test::FakeTerminal& term) {
         term.line("");
         auto answer = vault_prompt_output_path("Vault folder", folder);
         ASSERT_TRUE(answer) << answer.error().render();
         EXPECT_EQ(*answer, folder);
       },
       folder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    test::FakeTerminal term(30, 10);
    c.run(term);
    EXPECT_EQ(test::whole_value_fault(c.value, 30), "");
  }
}

}  // namespace
}  // namespace zub::local_vault
