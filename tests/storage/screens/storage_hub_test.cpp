#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "codec/peer_cell.hpp"
#include "codec/text.hpp"
#include "local_vault/anchor_files.hpp"
#include "local_vault/digests.hpp"
#include "local_vault/screens/vault_menu.hpp"
#include "local_vault/screens/vault_state.hpp"
#include "profile/fixture.hpp"
#include "profile/keys.hpp"
#include "storage/screens/storage_hub.hpp"
#include "storage/server/cloud_settings.hpp"
#include "storage/server/server_client.hpp"
#include "storage/server/xenc.hpp"
#include "support/env.hpp"
#include "support/fake_storage_server.hpp"
#include "support/fake_terminal.hpp"
#include "support/text_lines.hpp"
#include "support/ports.hpp"

namespace zub::storage {
namespace {

using profile::testing::derived;
using Ep = test::FakeStorageServer::Endpoint;

std::string hub_phrase() {
  std::string p;
  for (int i = 0; i < 23; ++i) p += "abandon ";
  return p + "art";
}

// The hub's services put back after each test.
class HubServices {
 public:
  HubServices() : saved_(storage_hub_services()) {}
  ~HubServices() { storage_hub_services() = saved_; }

 private:
  StorageHubServices saved_;
};

class StorageHub : public ::testing::Test {
 protected:
  test::SandboxDataDir data;
  HubServices restore;
  test::ScopedEnv no_url{"STORAGE_URL", std::nullopt};
  test::ScopedEnv no_key{"STORAGE_API_KEY", std::nullopt};
  test::FakeStorageServer server{"tok"};
  // The vault's node is away: anchors after a change are left pending beside the container.
  test::ClosedPort node;
  test::ScopedEnv node_url{"ZUB_NODE_URL", node.url()};
  profile::MainProfile me = derived(3);
  void SetUp() override { std::filesystem::create_directories(data.data_dir()); }
};

TEST_F(StorageHub, SettingsEditorMenuWordsAndRowsWithoutAVault) {
  bool files_menu_ran = false;
  storage_hub_services().secure_files_menu = [&](std::string_view link, const profile::MainProfile&) -> Status {
    files_menu_ran = link == "http://127.0.0.1:9091/chat/";
    return fail("secure files broke");
  };
  test::FakeTerminal term(100, 60);
  term.pause().line("5").line(server.base_url() + "/").pause().line("tok").pause().line("");  // settings
  term.pause().line("Q").pause().line("0").pause().line("8");                 // redraws
  term.pause().line("2").esc();                                               // no vault: back
  term.pause().line("7").pause().line("");                                            // files error
  term.pause().line("3").pause().line("q");                                   // storage screens
  term.pause().line("5").pause().line("").pause().esc();                              // Esc: unchanged
  term.pause().line("q");
  auto ran = storage_hub_menu("http://127.0.0.1:9091/chat/", me);
  ASSERT_TRUE(ran) << ran.error().render() << term.plain();
  const std::string shown = term.plain();
  EXPECT_NE(shown.find("Settings saved."), std::string::npos) << shown;
  EXPECT_NE(shown.find("Cloud: " + server.base_url() + "\u00a0\u00a0|  API: set"), std::string::npos) << shown;
  EXPECT_NE(shown.find("No vault is open in this run: open one for the transfer."), std::string::npos);
  EXPECT_EQ(shown.find("Upload error"), std::string::npos) << shown;  // Esc there is no error
  EXPECT_NE(shown.find("error: secure files broke"), std::string::npos);
  EXPECT_TRUE(files_menu_ran);
  EXPECT_NE(shown.find("E2E encrypted — node sees only ciphertext"), std::string::npos);
  EXPECT_NE(shown.find("API key: set (hidden)"), std::string::npos);
  EXPECT_NE(shown.find("API key: "), std::string::npos);
  EXPECT_EQ(shown.find("API key: tok"), std::string::npos) << "the key is read hidden";
  auto loaded = cloud_settings_load(me).value();
  EXPECT_EQ(loaded.url, server.base_url() + "/");
  EXPECT_EQ(loaded.api_key, "tok");
}

// A new URL is checked as the network policy checks every request to it, before the key is
// asked: one it refuses is said so (in the language of the interface) and asked again, and
// nothing of it is kept.
TEST_F(StorageHub, CloudSettingsKeepOnlyAUrlTheNetworkPolicyTakes) {
  {
    test::FakeTerminal term(100, 60);
    term.pause().line("5").line("htp:/bad url").line("http://example.com").line(server.base_url());
    term.pause().line("tok").pause().line("");
    term.pause().line("q");
    auto ran = storage_hub_menu("", me);
    ASSERT_TRUE(ran) << ran.error().render() << term.plain();
    const std::string shown = term.plain();
    EXPECT_NE(shown.find("✗ insecure URL scheme/host rejected by CLI network policy: htp://\nNode URL: "),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("✗ insecure URL scheme/host rejected by CLI network policy: http://example.com\n"
                         "Node URL: "),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Settings saved."), std::string::npos) << shown;
    EXPECT_EQ(cloud_settings_load(me).value().url, server.base_url());
  }
  std::ofstream(data.data_dir() / "ui_lang.txt") << "ru";
  test::FakeTerminal term(100, 60);
  term.pause().line("5").line("htp:/bad url").esc();
  term.pause().line("q");
  ASSERT_TRUE(storage_hub_menu("", me)) << term.plain();
  EXPECT_NE(term.plain().find("✗ сетевая политика CLI отклонила небезопасный URL: htp://\n"),
            std::string::npos)
      << term.plain();
  EXPECT_EQ(term.plain().find("Настройки сохранены."), std::string::npos) << term.plain();
  EXPECT_EQ(cloud_settings_load(me).value().url, server.base_url());
}

// Without a storage server a transfer asks for nothing (no vault, password, seed words or file):
// it says how to choose one, and the hub goes on.
TEST_F(StorageHub, ATransferWithoutAServerSaysHowToChooseOne) {
  int opens = 0;
  storage_hub_services().connected_vault_path = [] { return std::optional<std::filesystem::path>(); };
  storage_hub_services().vault_open = [&](const std::filesystem::path&) -> Result<local_vault::VaultSession> {
    ++opens;
    return fail("no vault here");
  };
  test::FakeTerminal term(100, 60);
  term.pause().line("2").pause().enter();  // upload
  term.pause().line("4").pause().enter();  // download
  term.pause().line("q");
  auto ran = storage_hub_menu("", me);
  ASSERT_TRUE(ran) << ran.error().render() << term.plain();
  const std::string shown = term.plain();
  for (const char* flow : {"Upload error: ", "Download error: "})
    EXPECT_NE(shown.find(std::string(flow) +
                         "no cloud server is set: choose one in Cloud settings (5) or with STORAGE_URL"),
              std::string::npos)
        << flow << "\n" << shown;
  EXPECT_EQ(shown.find("Vault file (.bin)"), std::string::npos) << shown;
  EXPECT_EQ(opens, 0);
  EXPECT_EQ(term.pending_input(), 0u);
}

TEST_F(StorageHub, ErrorsOfTheStorageScreensAndSettingsEndTheHub) {
  // Settings sealed under another profile: the first cycle fails.
  ASSERT_TRUE(cloud_settings_save(derived(4), "https://x", "y"));
  test::FakeTerminal term(100, 40);
  auto ran = storage_hub_menu("", me);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().render(), "wrong profile for cloud settings");
}

// The vault's files to send are its own names, listed whole: two that differ only at their end
// are told apart in a window 30 columns wide.
TEST_F(StorageHub, TheVaultFilesToSendAreListedByTheirWholeNames) {
  test::TempDir dir;
  const auto path = dir / "names.bin";
  ASSERT_TRUE(local_vault::vault_create(path, "names", 1, "password123", hub_phrase()));
  const std::vector<std::string> names = {"quarterly_report_2025_final_version_A.txt",
                                          "quarterly_report_2025_final_version_B.txt"};
  {
    auto session = local_vault::vault_open_with_seed(path, hub_phrase()).value();
    for (const std::string& name : names) ASSERT_TRUE(local_vault::vault_add_blob(session, name, as_bytes(name)));
    local_vault::vault_session_drop(session);
  }
  storage_hub_services().connected_vault_path = [&] { return std::optional(path); };
  storage_hub_services().vault_open = [&](const std::filesystem::path& p) {
    return local_vault::vault_open_with_seed(p, hub_phrase());
  };
  ASSERT_TRUE(cloud_settings_save(me, server.base_url() + "/", "tok"));
  // Each with its size, in the words of the language the screen speaks.
  for (const bool english : {true, false}) {
    SCOPED_TRACE(english ? "English" : "Russian");
    std::ofstream(data.data_dir() / "ui_lang.txt") << (english ? "en" : "ru");
    test::FakeTerminal term(30, 40);
    term.pause().line("2").pause().esc();
    term.pause().line("");
    term.pause().line("q");
    auto ran = storage_hub_menu("", me);
    ASSERT_TRUE(ran) << ran.error().render();
    const std::string shown = term.plain();
    for (std::size_t i = 0; i < names.size(); ++i)
      EXPECT_NE(shown.find(fmt::format("{}. {} ({} {})", i + 1, names[i], names[i].size(),
                                       english ? "bytes" : "байт")),
                std::string::npos)
          << shown;
    EXPECT_EQ(server.file_count(), 0u);
  }
}

TEST_F(StorageHub, TransfersBetweenTheVaultAndTheServerAreSealed) {
  test::TempDir dir;
  const auto path = dir / "hub.bin";
  ASSERT_TRUE(local_vault::vault_create(path, "hub vault", 1, "password123", hub_phrase()));
  const std::string content = "vault secret notes";
  {
    auto session = local_vault::vault_open_with_seed(path, hub_phrase()).value();
    ASSERT_TRUE(local_vault::vault_add_blob(session, "notes.txt", as_bytes(content)));
    local_vault::vault_session_drop(session);
  }
  int opens = 0;
  storage_hub_services().connected_vault_path = [&] { return std::optional(path); };
  storage_hub_services().vault_open = [&](const std::filesystem::path& p) {
    ++opens;
    return local_vault::vault_open_with_seed(p, hub_phrase());
  };
  ASSERT_TRUE(cloud_settings_save(me, server.base_url() + "/", "tok"));
  test::FakeTerminal term(100, 60);
  term.pause().line("2").line("abc").pause().line("");   // bad number
  term.pause().line("2").line(" +1 ").pause().line("");  // upload
  term.pause().line("4").line("1").look().type("2").pause().line("");  // the name is there: keep it
  term.pause().line("4").line("1").look().type("1").pause().line("");  // replace it
  term.pause().line("q");
  auto ran = storage_hub_menu("", me);
  ASSERT_TRUE(ran) << ran.error().render();
  const std::string shown = term.plain();
  EXPECT_NE(shown.find("notes.txt is already in the vault. Replace it?"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Download error: cancelled"), std::string::npos) << shown;
  // The change is the vault's like any other: the sidecar and the pending anchor describe the
  // container as it now is, so the next open needs no manual trust.
  EXPECT_TRUE(local_vault::vault_verify_sidecar_strict(path));
  const auto pending = local_vault::pending_anchor_load(path);
  ASSERT_TRUE(pending) << shown;
  EXPECT_EQ(pending->vault_sha256, local_vault::vault_file_sha256_hex(path).value());
  EXPECT_NE(shown.find("ZUB network check: waiting for sync"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Upload error: invalid file number"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" 1. notes.txt (18 bytes)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("uploaded to cloud\nname: notes.txt\ncid : "), std::string::npos) << shown;
  EXPECT_NE(shown.find("saved into local vault\nname: notes.txt"), std::string::npos) << shown;
  EXPECT_EQ(opens, 4);
  ASSERT_EQ(server.file_count(), 1u);
  bool upload_seen = false;
  for (const auto& r : server.requests()) {
    EXPECT_TRUE(r.target.starts_with("//")) << r.target;  // the stored trailing slash is kept
    upload_seen |= r.target == "//upload";
  }
  EXPECT_TRUE(upload_seen);
  // The server got only the sealed form.
  const auto at = shown.find("uploaded to cloud\nname: notes.txt\ncid : ");
  ASSERT_NE(at, std::string::npos);
  const std::string cid = shown.substr(at + 40, 32);
  const std::string blob = server.blob(cid).value_or("");
  EXPECT_TRUE(blob.starts_with("XENC")) << cid;
  EXPECT_EQ(blob.size(), content.size() + 93);
  EXPECT_EQ(blob.find(content), std::string::npos);
  EXPECT_EQ(server.name_of(cid), "notes.txt.xenc");
  auto session = local_vault::vault_open_with_seed(path, hub_phrase()).value();
  std::vector<std::string> names;
  for (const auto& f : session.metadata.files) names.push_back(f.name + (f.deleted ? " (deleted)" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"notes.txt (deleted)", "notes.txt"}));
  ASSERT_EQ(names.size(), 2u);
  auto back = local_vault::vault_read_file_verified(session, session.metadata.files[1]).value();
  EXPECT_EQ(back.text(), content);
  local_vault::vault_session_drop(session);
}

// A vault holding "a.txt" ("abc").
void make_run_vault(const std::filesystem::path& path) {
  ASSERT_TRUE(local_vault::vault_create(path, "run vault", 1, "password123", hub_phrase()));
  {
    auto session = local_vault::vault_open_with_seed(path, hub_phrase()).value();
    ASSERT_TRUE(local_vault::vault_add_blob(session, "a.txt", as_bytes(std::string("abc"))));
    local_vault::vault_session_drop(session);
  }
}

TEST_F(StorageHub, WithoutAVaultTheHubOpensOneForTheRun) {
  test::TempDir dir;
  const auto path = dir / "run.bin";
  ASSERT_NO_FATAL_FAILURE(make_run_vault(path));
  std::optional<std::filesystem::path> remembered;
  std::vector<std::filesystem::path> opened;
  storage_hub_services().connected_vault_path = [&] { return remembered; };
  storage_hub_services().remember_vault = [&](const std::filesystem::path& p) { remembered = p; };
  storage_hub_services().vault_open = [&](const std::filesystem::path& p) {
    opened.push_back(p);
    return local_vault::vault_open_with_seed(p, hub_phrase());
  };
  ASSERT_TRUE(cloud_settings_save(me, server.base_url(), "tok"));
  test::FakeTerminal term(100, 60);
  term.pause().line("2").line((dir / "missing.bin").string()).pause().line("");  // no such file
  term.pause().line("2").line("\"" + path.string() + "\"").line("1").pause().line("");  // opened here
  term.pause().line("4").line("1").look().type("1").pause().line("");  // the same vault, no path asked
  term.pause().line("q");
  auto ran = storage_hub_menu("", me);
  ASSERT_TRUE(ran) << ran.error().render() << term.plain();
  const std::string shown = term.plain();
  EXPECT_NE(shown.find("Upload error: "), std::string::npos) << shown;
  EXPECT_NE(shown.find("uploaded to cloud\nname: a.txt"), std::string::npos) << shown;
  EXPECT_NE(shown.find("saved into local vault\nname: a.txt"), std::string::npos) << shown;
  EXPECT_EQ(opened, (std::vector<std::filesystem::path>{path, path}));
  EXPECT_EQ(remembered, std::optional(path));
}

// The program's own memory of the vault opened in this run (only the password prompt of the open
// is stood in for): the hub remembers the vault it opened, shows it in its header, uses it for the
// next transfer without asking, and forgets it once its file is gone.
TEST_F(StorageHub, TheVaultOpenedInThisRunIsRememberedShownAndUsedAgain) {
  const StorageHubServices real = storage_hub_default_services();
  storage_hub_services().connected_vault_path = real.connected_vault_path;
  storage_hub_services().remember_vault = real.remember_vault;
  storage_hub_services().vault_status_summary = real.vault_status_summary;
  std::vector<std::filesystem::path> opened;
  storage_hub_services().vault_open = [&](const std::filesystem::path& p) {
    opened.push_back(p);
    return local_vault::vault_open_with_seed(p, hub_phrase());
  };
  struct ForgetRunVault {
    ~ForgetRunVault() { local_vault::run_vault_forget(); }
  } forget;
  local_vault::run_vault_forget();
  test::TempDir dir;
  const auto path = dir / "run.bin";
  ASSERT_NO_FATAL_FAILURE(make_run_vault(path));
  ASSERT_TRUE(cloud_settings_save(me, server.base_url(), "tok"));
  {
    test::FakeTerminal term(100, 60);
    term.pause().line("2").line(path.string()).line("1").pause().line("");  // opened here
    term.pause().line("2").line("1").pause().line("");                      // the same vault, no path asked
    term.pause().line("q");
    auto ran = storage_hub_menu("", me);
    ASSERT_TRUE(ran) << ran.error().render() << term.plain();
    const std::string shown = term.plain();
    EXPECT_NE(shown.find("opened in this run: " + path.string()), std::string::npos) << shown;
    EXPECT_EQ(opened, (std::vector<std::filesystem::path>{path, path}));
    EXPECT_EQ(local_vault::run_vault_path(), std::optional(path));
  }
  std::filesystem::remove(path);
  {
    test::FakeTerminal term(100, 60);
    term.pause().line("2").esc();  // no vault any more: the path is asked for again
    term.pause().line("q");
    auto ran = storage_hub_menu("", me);
    ASSERT_TRUE(ran) << ran.error().render() << term.plain();
    const std::string shown = term.plain();
    EXPECT_EQ(shown.find("opened in this run"), std::string::npos) << shown;
    EXPECT_NE(shown.find("No vault is open in this run"), std::string::npos) << shown;
    EXPECT_EQ(opened.size(), 2u);
  }
}

TEST_F(StorageHub, FailedTransfersAreReportedAndTheHubGoesOn) {
  test::TempDir dir;
  const auto path = dir / "hub.bin";
  ASSERT_TRUE(local_vault::vault_create(path, "hub vault", 1, "password123", hub_phrase()));
  storage_hub_services().connected_vault_path = [&] { return std::optional(path); };
  storage_hub_services().vault_open = [&](const std::filesystem::path& p) {
    return local_vault::vault_open_with_seed(p, hub_phrase());
  };
  ASSERT_TRUE(cloud_settings_save(me, server.base_url(), "tok"));
  server.put("gone.txt", "x");
  server.put("\x1b]0;T\x07" "ev\xc2\x9b" "2Jil\r\n 9. fake.txt", "y");  // a name that would steer the terminal
  server.force_reply(Ep::file, 404, R"({"ok":false})");
  test::FakeTerminal term(100, 60);
  term.pause().line("2").pause().line("");                 // empty vault
  term.pause().line("4").line("9").pause().line("");       // past the list
  term.pause().line("4").line("1").pause().line("");       // 404
  term.pause().line("4").esc().pause().line("");           // Esc at the number
  term.pause().line("q");
  auto ran = storage_hub_menu("", me);
  ASSERT_TRUE(ran) << ran.error().render();
  const std::string shown = term.plain();
  EXPECT_NE(shown.find("no files in connected vault"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Download error: cloud file index out of range"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Download error: download failed: 404 Not Found"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Download error: cancelled"), std::string::npos) << shown;
  // The blanks that would line a fake entry up under the real ones fold to one.
  EXPECT_NE(shown.find(" 2. ]0;Tev2Jil 9. fake.txt (1 bytes)\n"), std::string::npos) << shown;
  EXPECT_EQ(term.transcript().find("\x1b]"), std::string::npos);
  EXPECT_EQ(term.transcript().find("\xc2\x9b"), std::string::npos);
}

// "Download from cloud" takes the server's name into the vault as it came or not at all: a name
// the name check would clean into another ("x.txt\n" stored as "x.txt"), or one longer than a
// folder takes, is named (escaped) and refused, before its file is fetched when the listed name
// already says so, and the vault keeps only the honest file.
TEST_F(StorageHub, ADownloadTakesTheServersNameOnlyAsItCame) {
  test::TempDir dir;
  const auto path = dir / "hub.bin";
  ASSERT_TRUE(local_vault::vault_create(path, "hub vault", 1, "password123", hub_phrase()));
  storage_hub_services().connected_vault_path = [&] { return std::optional(path); };
  storage_hub_services().vault_open = [&](const std::filesystem::path& p) {
    return local_vault::vault_open_with_seed(p, hub_phrase());
  };
  ASSERT_TRUE(cloud_settings_save(me, server.base_url(), "tok"));
  const auto key = profile::profile_local_key(me, profile::purpose::kStorageEncryption).value();
  const auto sealed = [&](const std::string& text) {
    const Bytes bytes = xenc_seal(key.view(), as_bytes(text)).value();
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string ends = "' refused: white space or a quote at either end";
  const struct {
    std::string name, body, error;
  } cases[] = {
      {"x.txt\n", "one", "file name 'x.txt\\n" + ends},
      {" x.txt", "two", "file name ' x.txt" + ends},
      {"\"q.txt\"", "three", "file name '\"q.txt\"" + ends},
      // Named whole, as the server's words: the console cuts them at the window's edge, never
      // before it, and no row begins with them.
      {std::string(256, 'n'), "four", "file name '" + std::string(200 - 28, 'n') + "\u2026"},
      // Sealed, so stored without ".xenc": the name it would be stored under is checked.
      {"x.txt .xenc", sealed("five"), "file name 'x.txt " + ends},
  };
  test::FakeTerminal term(200, 60);
  std::vector<std::string> cids;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    cids.push_back(server.put(cases[i].name, cases[i].body));
    term.pause().line("4").line(std::to_string(i + 1)).pause().line("");
  }
  server.put("honest.txt", "six");
  term.pause().line("4").line(std::to_string(std::size(cases) + 1)).pause().line("");
  term.pause().line("q");
  auto ran = storage_hub_menu("", me);
  ASSERT_TRUE(ran) << ran.error().render() << "\n" << term.plain();
  const std::string shown = term.plain();
  for (const auto& c : cases) EXPECT_NE(shown.find("Download error: " + c.error + "\n"), std::string::npos) << c.error << "\n" << shown;
  EXPECT_NE(shown.find("saved into local vault\nname: honest.txt"), std::string::npos) << shown;
  // The names listed as refused: their files are never asked for.
  for (std::size_t i = 0; i + 1 < std::size(cases); ++i)
    for (const auto& r : server.requests()) EXPECT_EQ(r.target.find(cids[i]), std::string::npos) << r.target;
  auto session = local_vault::vault_open_with_seed(path, hub_phrase()).value();
  std::vector<std::string> names;
  for (const auto& f : session.metadata.files) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"honest.txt"}));
  local_vault::vault_session_drop(session);
}

// A refusal padded with blanks to the window's edge would go on in the next row as a line of the
// hub's own; it ends inside the row of the failure.
TEST_F(StorageHub, APaddedRefusalCannotDrawARowOfItsOwn) {
  test::TempDir dir;
  const auto path = dir / "hub.bin";
  ASSERT_TRUE(local_vault::vault_create(path, "hub vault", 1, "password123", hub_phrase()));
  {
    auto session = local_vault::vault_open_with_seed(path, hub_phrase()).value();
    ASSERT_TRUE(local_vault::vault_add_blob(session, "notes.txt", as_bytes(std::string("notes"))));
    local_vault::vault_session_drop(session);
  }
  storage_hub_services().connected_vault_path = [&] { return std::optional(path); };
  storage_hub_services().vault_open = [&](const std::filesystem::path& p) {
    return local_vault::vault_open_with_seed(p, hub_phrase());
  };
  ASSERT_TRUE(cloud_settings_save(me, server.base_url(), "tok"));
  const std::string padded = "full" + std::string(49, ' ') + "FORGED uploaded to cloud" + std::string(300, 'y');
  server.force_reply(Ep::upload, 200, nlohmann::json{{"ok", false}, {"error", padded}}.dump());
  test::FakeTerminal term(80, 60);
  term.pause().line("2").line("1").pause().line("");
  term.pause().line("q");
  auto ran = storage_hub_menu("", me);
  ASSERT_TRUE(ran) << ran.error().render();
  // The error's screen is cleared by the menu after it: its row is read from what was written.
  const std::string shown = term.plain();
  std::size_t errors = 0;
  for (std::string line : test::lines_of(shown)) {
    if (line.starts_with("Upload error: full FORGED")) {
      ++errors;
      EXPECT_LE(codec::text_columns(line), 80u) << line;
    }
    line.erase(0, line.find_first_not_of(' '));
    EXPECT_FALSE(line.starts_with("FORGED") || line.starts_with("y")) << shown;
  }
  EXPECT_EQ(errors, 1u) << shown;
}

// The 64 MiB limit is checked on the table's size before any of the file is read: an entry that
// says it is over the limit is refused even when its blob would read back.
TEST_F(StorageHub, UploadChecksTheLimitBeforeReadingTheFile) {
  test::TempDir dir;
  const auto path = dir / "big.bin";
  ASSERT_TRUE(local_vault::vault_create(path, "big vault", 1, "password123", hub_phrase()));
  {
    auto session = local_vault::vault_open_with_seed(path, hub_phrase()).value();
    ASSERT_TRUE(local_vault::vault_add_blob(session, "huge.iso", as_bytes(std::string("small"))));
    local_vault::vault_session_drop(session);
  }
  storage_hub_services().connected_vault_path = [&] { return std::optional(path); };
  storage_hub_services().vault_open = [&](const std::filesystem::path& p) {
    auto session = local_vault::vault_open_with_seed(p, hub_phrase());
    if (session) session->metadata.files[0].original_size = kStorageBlobLimit;
    return session;
  };
  ASSERT_TRUE(cloud_settings_save(me, server.base_url(), "tok"));
  test::FakeTerminal term(100, 60);
  term.pause().line("2").line("1").pause().line("");
  term.pause().line("q");
  ASSERT_TRUE(storage_hub_menu("", me));
  const std::string shown = term.plain();
  EXPECT_NE(shown.find("Upload error: encrypted file of " + std::to_string(kStorageBlobLimit + 93) +
                       " bytes is over the " + std::to_string(kStorageBlobLimit) +
                       "-byte download limit"),
            std::string::npos)
      << shown;
  EXPECT_EQ(server.file_count(), 0u);
}

// The hub's own open of a vault can rewrite its header (here the 24-word recovery after three
// wrong passwords): a change like any other, after which the pending anchor describes the file.
TEST_F(StorageHub, AnOpenThatRewritesTheVaultMovesItsAnchorOn) {
  test::TempDir dir;
  const auto path = dir / "rw.bin";
  ASSERT_TRUE(local_vault::vault_create(path, "rw vault", 1, "password123", hub_phrase()));
  storage_hub_services().connected_vault_path = [&] { return std::optional(path); };
  ASSERT_TRUE(cloud_settings_save(me, server.base_url(), "tok"));
  test::FakeTerminal term(100, 60);
  term.pause().line("2");
  for (int i = 0; i < 3; ++i) term.pause().line("not the password " + std::to_string(i));
  term.pause().line(hub_phrase()).pause().line("new password 456").pause().line("new password 456");
  term.pause().line("");  // the empty vault's pause
  term.pause().line("q");
  auto ran = storage_hub_menu("", me);
  ASSERT_TRUE(ran) << ran.error().render() << term.plain();
  const std::string shown = term.plain();
  EXPECT_NE(shown.find("ZUB — VAULT RECOVERY"), std::string::npos) << shown;
  EXPECT_NE(shown.find("no files in connected vault"), std::string::npos) << shown;
  EXPECT_TRUE(local_vault::vault_verify_sidecar_strict(path));
  const auto pending = local_vault::pending_anchor_load(path);
  ASSERT_TRUE(pending) << shown;
  EXPECT_EQ(pending->vault_sha256, local_vault::vault_file_sha256_hex(path).value());
}

TEST(StorageHubNumbers, AnswersPickALine) {
  struct Case {
    std::string answer;
    std::string result;  // index or error
  } cases[] = {
      {"0", "0"},   {"1", "0"},  {"+2", "1"}, {" 2 ", "1"}, {"abc", "invalid file number"},
      {"-1", "invalid file number"}, {"+", "invalid file number"}, {"", "invalid file number"},
      {"18446744073709551616", "invalid file number"}, {"4", "file index out of range"},
      {"18446744073709551615", "file index out of range"},
  };
  for (const auto& c : cases) {
    auto n = hub_file_number(c.answer, 3, true, false);
    EXPECT_EQ(n ? std::to_string(*n) : n.error().render(), c.result) << c.answer;
  }
}

TEST(StoragePanel, DrawnOnlyOnALargeConsole) {
  test::SandboxDataDir data;
  HubServices restore;
  std::string status = "not opened\npath: C:\\vaults\\family_vault.bin";
  storage_hub_services().vault_status_summary = [&] { return status; };
  {
    test::FakeTerminal small(111, 40);
    storage_status_panel("https://storage.example/");
    EXPECT_EQ(small.transcript(), "");
    test::FakeTerminal low(120, 17);
    storage_status_panel("https://storage.example/");
    EXPECT_EQ(low.transcript(), "");
  }
  test::FakeTerminal term(112, 18);
  term.write("abc");
  storage_status_panel("https://storage.example:8443/api/");
  EXPECT_EQ(term.row(1).substr(0), std::string(70, ' ') + "┌ STORAGE ───────────────────────────────┐");
  EXPECT_EQ(term.row(3), std::string(70, ' ') + "│  local vault   CLOSED                  │");
  EXPECT_EQ(term.row(4), std::string(70, ' ') + "│  vault         open/create             │");
  // A value wider than its room is not shown in part: the head beside the panel shows it whole.
  EXPECT_EQ(term.row(5), std::string(70, ' ') + "│  path          (in full at left)       │");
  EXPECT_EQ(term.row(7), std::string(70, ' ') + "│  cloud node    (in full at left)       │");
  EXPECT_EQ(term.row(8), std::string(70, ' ') + "│  transfer      needs vault             │");
  EXPECT_EQ(term.row(12), std::string(70, ' ') + "│  local vault = long-term private store │");
  EXPECT_EQ(term.row(15), std::string(70, ' ') + "└────────────────────────────────────────┘");
  EXPECT_EQ(term.cursor().col, 3);
  EXPECT_EQ(term.cursor().row, 0);
  EXPECT_NE(term.transcript().find("\x1b[38;5;196mCLOSED"), std::string::npos);

  status = "family photos\nPath: /home/u/v.bin\nfiles: 3";
  test::FakeTerminal open(120, 30);
  storage_status_panel("");
  EXPECT_EQ(open.row(3), std::string(78, ' ') + "│  local vault   OPEN                    │");
  EXPECT_EQ(open.row(4), std::string(78, ' ') + "│  vault         family photos           │");
  EXPECT_EQ(open.row(5), std::string(78, ' ') + "│  path          /home/u/v.bin           │");
  EXPECT_EQ(open.row(7), std::string(78, ' ') + "│  cloud node                            │");
  EXPECT_EQ(open.row(8), std::string(78, ' ') + "│  transfer      ready                   │");

  // A value is whole in its room or not shown: its columns are what is counted (a wide character
  // takes two), and the box stays closed.
  struct Case {
    std::string path;
    std::string url;
    bool english;
    std::string path_shown, host_shown;
  };
  const Case cases[] = {
      {"/v/family_vault.bin", "http://127.0.0.1:8443/", true, "/v/family_vault.bin  ", "127.0.0.1:8443       "},
      {"/v/exactly_21_columns", "https://twenty-two-columns.net", true, "/v/exactly_21_columns", "(in full at left)    "},
      {"/媒体/家族の写真/保管庫.bin", "https://s.example", true, "(in full at left)    ", "s.example            "},
      {"/v/a-vault-with-a-long-name.bin", "https://storage.example:8443/api/", false, "(полностью слева)    ",
       "(полностью слева)    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.url);
    std::ofstream(data.data_dir() / "ui_lang.txt") << (c.english ? "en" : "ru");
    status = "family photos\npath: " + c.path;
    test::FakeTerminal t(120, 30);
    storage_status_panel(c.url);
    EXPECT_EQ(t.row(5), std::string(78, ' ') + "│  path          " + c.path_shown + "   │");
    EXPECT_EQ(t.row(7), std::string(78, ' ') + "│  cloud node    " + c.host_shown + "   │");
  }
}

// At 120 columns the hub's menu lines keep off the panel: moving the highlight and typing redraw
// them, and every row of the panel stays whole.
TEST_F(StorageHub, MenuRedrawsLeaveTheSidePanelWhole) {
  storage_hub_services().vault_status_summary = [] { return std::string("not opened"); };
  for (std::uint16_t cols : {120, 150}) {
    SCOPED_TRACE(cols);
    test::FakeTerminal term(cols, 40);
    term.pause().key(platform::Key::kDown).key(platform::Key::kDown).type("3").backspace();
    (void)storage_hub_menu("", me);  // ends at the end of the scripted keys
    const std::string screen = term.screen_text();
    for (std::size_t row = 2; row <= 14; ++row) {
      const std::string line = term.row(row);
      EXPECT_TRUE(line.ends_with("│")) << row << "\n" << screen;
      // The panel's left edge, 42 columns from the right.
      const std::size_t chars = codec::utf8_char_count(line);
      ASSERT_GE(chars, 42u) << row << "\n" << screen;
      EXPECT_EQ(codec::utf8_first_chars(line, chars - 41).ends_with("│"), true) << row << "\n" << screen;
    }
    EXPECT_NE(term.row(15).find("└"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Local storage"), std::string::npos) << screen;
  }
}

TEST(StoragePanel, FactsFromTheStatusText) {
  struct Case {
    std::string status;
    bool open;
    std::string vault, path;
  } cases[] = {
      {"не открыт\nпуть: D:\\v.bin", false, "не открыт", "D:\\v.bin"},
      {"", true, "--", "--"},
      {"  name  \r\nPATH :  /x:y \r\n", true, "name", "/x:y"},
      {"not opened", false, "not opened", "--"},
  };
  for (const auto& c : cases) {
    auto f = storage_panel_facts(c.status);
    EXPECT_EQ(f.open, c.open) << c.status;
    EXPECT_EQ(f.vault_line, c.vault) << c.status;
    EXPECT_EQ(f.path, c.path) << c.status;
  }
  EXPECT_EQ(storage_panel_host("https://https://a.b//"), "a.b");
  EXPECT_EQ(storage_panel_host("http://127.0.0.1:9/"), "127.0.0.1:9");
}

}  // namespace
}  // namespace zub::storage
