// The local vault in the real binary: Storage in the main menu opens the storage hub, whose first
// row is the vault menu; a vault is
// created, a file stored, the vault disconnected, opened again with its password and seed words,
// and the file extracted and compared with the original. The vault service of the node is a real loopback
// node: the new vault gets its receipt and first anchor, every change moves the anchor on, a
// connect of the current file is signed online, and an older copy of the file is held back as a
// possible rollback.

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>

#include "e2e/fault_env.hpp"
#include "e2e/menu_view.hpp"
#include "e2e/pane.hpp"
#include "local_vault/anchor_files.hpp"
#include "local_vault/digests.hpp"
#include "local_vault/journal.hpp"
#include "local_vault/screens/vault_menu.hpp"
#include "support/files.hpp"
#include "support/fake_storage_server.hpp"
#include "support/fake_vault_node.hpp"
#include "support/fake_zub_node.hpp"
#include "support/ports.hpp"
#include "support/process.hpp"
#include "support/text_lines.hpp"

namespace zub::test {
namespace {

// The node answers the vault's receipts and anchors with nothing but 503: unreachable for the
// vault, which then works offline.
void answer_vault_only_503(FakeVaultNode& node) {
  using Fault = FakeVaultNode::Fault;
  using Endpoint = FakeVaultNode::Endpoint;
  node.set_fault(Endpoint::receipt, Fault::server_error);
  node.set_fault(Endpoint::anchor_fetch, Fault::server_error);
  node.set_fault(Endpoint::anchor_submit, Fault::server_error);
}

using namespace std::chrono_literals;


// The numbered seed words the creation screen shows, in order.
std::vector<std::string> seed_words_on(const std::string& screen) {
  std::map<int, std::string> found;
  const std::regex word("(\\d+)\\. ([a-z]+)");
  for (auto it = std::sregex_iterator(screen.begin(), screen.end(), word);
       it != std::sregex_iterator(); ++it) {
    found[std::stoi((*it)[1].str())] = (*it)[2].str();
  }
  std::vector<std::string> words;
  for (int n = 1; n <= 24 && found.count(n); ++n) words.push_back(found[n]);
  return words;
}


// Answers the creation dialogue of a new 1 GB vault `name` in `folder`, with the password
// "vault-password-1", and keeps the seed phrase the screen shows (24 words, space-separated).
// With `taken`, that name is tried first and must be refused as a file that is no vault.
// With `suggested`, `folder` is the one the screen suggests, taken with Enter.
void create_vault_on_screen(const Pane& pane, const std::filesystem::path& folder,
                            const std::string& name, std::string& phrase,
                            const std::string& taken = "", bool suggested = false) {
  const bool folder_there = std::filesystem::exists(folder);
  if (suggested) {
    answer_prompt(pane, "Vault folder [" + folder.string() + "]: ", "");
  } else {
    answer_prompt(pane, "Vault folder [", folder.string());
  }
  if (!taken.empty()) {
    answer_prompt(pane, "Vault name (/random): ", taken);
    ASSERT_TRUE(pane.wait_for("already exists and does not open as a vault")) << pane.screen();
    EXPECT_EQ(pane.screen().find("Vault size in GB"), std::string::npos) << pane.screen();
  }
  answer_prompt(pane, "Vault name (/random): ", name);
  if (!folder_there) {
    // A folder not made yet is made by the creation on the volume of its nearest folder that
    // exists: that is the folder the probe asks, and says it asked.
    std::filesystem::path nearest = folder.parent_path();
    while (!std::filesystem::exists(nearest)) nearest = nearest.parent_path();
    ASSERT_TRUE(pane.wait_for("Vault size in GB:")) << pane.screen();
    const std::string shown = pane.screen();
    EXPECT_EQ(shown.find("disk probe unavailable"), std::string::npos) << shown;
    EXPECT_NE(shown.find("probe_root    = \"" + nearest.string() + "\"\nfree_space_gb = "),
              std::string::npos)
        << shown;
  }
  answer_prompt(pane, "Vault size in GB: ", "1");
  answer_prompt(pane, "Label: ", "");
  ASSERT_TRUE(pane.wait_for("Vault password:")) << pane.screen();
  const std::vector<std::string> words = seed_words_on(pane.screen());
  ASSERT_EQ(words.size(), 24u) << pane.screen();
  phrase.clear();
  for (const auto& w : words) phrase += (phrase.empty() ? "" : " ") + w;
  confirm_prompt(pane, "Vault password: ", "vault-password-1");  // once the seed was seen
  answer_prompt(pane, "Repeat vault password: ", "vault-password-1");
  ASSERT_TRUE(pane.wait_for("vault created")) << pane.screen();
}

// A first run that makes a profile, opens Storage, saves the cloud settings (`cloud_url`, the
// API key "hub-token") and makes a vault "hub" in `vaults` from the hub, keeping its phrase.
void open_the_hub_with_its_cloud_and_a_new_vault(const Pane& pane, const std::string& cloud_url,
                                                 const std::filesystem::path& vaults, std::string& phrase) {
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  answer_prompt(pane, "choose section:", "4");
  answer_prompt(pane, "Cloud settings", "5");
  answer_prompt(pane, "Node URL:", cloud_url);
  answer_prompt(pane, "API key:", "hub-token");
  ASSERT_TRUE(pane.waits_for_key_at("Settings saved.")) << pane.screen();
  pane.keys("Enter");
  answer_prompt(pane, "API: set", "1");
  answer_prompt(pane, "Open local Vault", "1");
  ASSERT_NO_FATAL_FAILURE(create_vault_on_screen(pane, vaults, "hub", phrase));
}

// A seed phrase whose checksum holds, for vaults a test makes itself: 23 times "abandon", then "art".
std::string abandon_art_phrase() {
  std::string phrase;
  for (int i = 0; i < 23; ++i) phrase += "abandon ";
  return phrase + "art";
}

// The password, then four words drawn at random: the whole phrase answers each of them.
void answer_challenge(const Pane& pane, const std::string& phrase,
                      const std::string& password = "vault-password-1") {
  answer_prompt(pane, "Vault password: ", password);
  ASSERT_TRUE(pane.wait_for("Enter the requested vault seed words")) << pane.screen();
  // Count the prompts shown since this dialogue started.
  const auto prompts = [&pane] {
    const std::string screen = pane.screen();
    const auto from = screen.rfind("Enter the requested vault seed words");
    std::size_t shown = 0;
    for (auto at = screen.find("Word #", from); at != std::string::npos;
         at = screen.find("Word #", at + 1))
      ++shown;
    return shown;
  };
  for (std::size_t asked = 1; asked <= 4; ++asked) {
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (prompts() < asked && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(100ms);
    ASSERT_GE(prompts(), asked) << pane.screen();
    ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
    pane.literal(phrase);
    pane.keys("Enter");
  }
}

// What a test of a vault file starts from: the node, answering the vault nothing but 503 (so the
// vault works offline), a pane, and the vault file's place `container`, named `file`, in a
// folder of the test's own.
struct VaultNodeAway {
  explicit VaultNodeAway(const std::string& file) : container(work.path() / file) { answer_vault_only_503(node); }
  FakeVaultNode node;
  Pane pane;
  TempDir work;
  std::filesystem::path container;
};

// A vault made outside the console in `container` (its label `label`, `gb` GB), under
// "vault-password-1" and `phrase`, holding `files` (a name and a content each), with a pending
// anchor for its file when `anchored`, as the program leaves a vault it made offline. Its header
// goes to `header` when one is asked for.
void make_vault_file(const Pane& pane, const std::filesystem::path& container, const std::string& label, int gb,
                     const std::string& phrase, const std::vector<std::pair<std::string, std::string>>& files,
                     bool anchored, local_vault::VaultHeader* header = nullptr) {
  ScopedEnv data("ZUB_DATA_DIR", pane.data().string());
  ASSERT_TRUE(local_vault::vault_create(container, label, gb, "vault-password-1", phrase));
  auto session = local_vault::vault_open_with_seed(container, phrase);
  ASSERT_TRUE(session) << session.error().render();
  for (const auto& [name, content] : files) {
    ASSERT_TRUE(local_vault::vault_add_blob(*session, name, as_bytes(std::string_view(content))));
  }
  if (anchored) {
    ASSERT_TRUE(local_vault::pending_anchor_create(*session));
  }
  if (header) *header = session->header;
  local_vault::vault_session_drop(*session);
}

// A first run (its program started) that makes a profile and opens the vault `container` from
// the vault menu with its password and seed words, until the vault says it is connected.
void open_the_vault_file_on_a_first_run(const Pane& pane, const std::filesystem::path& container,
                                        const std::string& phrase) {
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  answer_prompt(pane, "choose section:", "4");
  answer_prompt(pane, "Local storage", "1");
  answer_prompt(pane, "Open local Vault", "2");
  answer_prompt(pane, "Storage file: ", container.string());
  ASSERT_TRUE(pane.wait_for("Vault password:")) << pane.screen();
  ASSERT_NO_FATAL_FAILURE(answer_challenge(pane, phrase));
  ASSERT_TRUE(pane.wait_for("connected vault:")) << pane.screen();
}

TEST(VaultE2E, CreateAnchorConnectAndExtract) {
  REQUIRE_TMUX();
  FakeZubNode node;
  FakeVaultNode vault_node;
  Pane pane;
  TempDir work;
  const auto vaults = work.path() / "vaults";
  const auto input = work.path() / "report.txt";
  const auto out_dir = work.path() / "out";
  std::filesystem::create_directories(out_dir);
  std::string content = "quarterly numbers\n";
  for (int i = 0; i < 5000; ++i) content += static_cast<char>('a' + i % 26);
  { std::ofstream(input, std::ios::binary) << content; }

  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"),
             "ZUB_NODE_URL=" + shell_quote(vault_node.base_url()) + " ZUB_CLI_DEV_TAMPER_TEST=1 ");
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));

  answer_prompt(pane, "choose section:", "4");
  answer_prompt(pane, "Local storage", "1");
  ASSERT_TRUE(pane.wait_for("not connected")) << pane.screen();
  answer_prompt(pane, "Open local Vault", "1");
  // What a killed creation left under a name: said before anything else is asked.
  std::filesystem::create_directories(vaults);
  { std::ofstream(vaults / "torn_vault.bin", std::ios::binary) << std::string(4096, '\0'); }
  std::string phrase;
  ASSERT_NO_FATAL_FAILURE(create_vault_on_screen(pane, vaults, "e2e", phrase, "torn"));
  ASSERT_TRUE(pane.wait_for("ZUB network check: successful")) << pane.screen();
  EXPECT_NE(pane.screen().find("node receipt attached: OK"), std::string::npos) << pane.screen();
  const auto container = vaults / "e2e_vault.bin";
  EXPECT_TRUE(std::filesystem::exists(container));
  EXPECT_TRUE(std::filesystem::exists(pane.data() / "vault" / "connected_vault.json"));
  EXPECT_TRUE(std::filesystem::exists(pane.data() / "vault" / "trusted_vault_issuers.json"));
  // A copy of the vault as created: later an older state of the file.
  const auto old_copy = vaults / "old_vault.bin";
  std::filesystem::copy_file(container, old_copy);
  std::filesystem::copy_file(vaults / "e2e_vault.bin.sha256", vaults / "old_vault.bin.sha256");
  answer_prompt(pane, "[Enter]", "");
  ASSERT_TRUE(pane.wait_for("epoch: 1  sha256:")) << pane.screen();

  answer_prompt(pane, "Disconnect vault", "3");
  answer_prompt(pane, "Input file path: ", "\"" + input.string() + "\"");
  ASSERT_TRUE(pane.wait_for("stored:")) << pane.screen();
  answer_prompt(pane, "[Enter]", "");
  ASSERT_TRUE(pane.wait_for("epoch: 2  sha256:")) << pane.screen();

  answer_prompt(pane, "Disconnect vault", "6");
  ASSERT_TRUE(pane.wait_for("OK report.txt")) << pane.screen();
  EXPECT_NE(pane.screen().find("OK vault header / self-signature / tamper sidecar"),
            std::string::npos);
  answer_prompt(pane, "[Enter]", "");

  answer_prompt(pane, "Disconnect vault", "10");
  ASSERT_TRUE(pane.wait_for("vault disconnected")) << pane.screen();
  EXPECT_FALSE(std::filesystem::exists(pane.data() / "vault" / "connected_vault.json"));
  answer_prompt(pane, "[Enter]", "");

  // The older copy does not match the node's anchor: only manual trust would open it.
  answer_prompt(pane, "Open local Vault", "2");
  answer_prompt(pane, "Storage file: ", old_copy.string());
  ASSERT_TRUE(pane.wait_for("ZUB — UNSIGNED LOCAL VAULT")) << pane.screen();
  EXPECT_NE(pane.screen().find("rollback or tampering is possible"), std::string::npos)
      << pane.screen();
  answer_prompt(pane, "do not open", "0");
  ASSERT_TRUE(pane.wait_for("not connected")) << pane.screen();

  answer_prompt(pane, "Open local Vault", "2");
  answer_prompt(pane, "Storage file: ", container.string());
  ASSERT_TRUE(pane.wait_for("ZUB network check: successful")) << pane.screen();
  answer_challenge(pane, phrase);
  ASSERT_TRUE(pane.wait_for("connected vault:")) << pane.screen();
  answer_prompt(pane, "[Enter]", "");
  ASSERT_TRUE(pane.wait_for("Disconnect vault")) << pane.screen();
  EXPECT_NE(pane.screen().find("e2e (vzub-"), std::string::npos) << pane.screen();
  EXPECT_NE(pane.screen().find("Protection: SIGNED ONLINE"), std::string::npos) << pane.screen();
  EXPECT_EQ(vault_node.submissions().size(), 2u);

  answer_prompt(pane, "Disconnect vault", "1");
  ASSERT_TRUE(pane.wait_for("ZUB — VAULT INFO")) << pane.screen();
  EXPECT_NE(pane.screen().find("node receipt  : VERIFIED"), std::string::npos) << pane.screen();
  EXPECT_NE(pane.screen().find("access        : password + 4 random seed words"), std::string::npos)
      << pane.screen();
  answer_prompt(pane, "[Enter]", "");

  answer_prompt(pane, "Disconnect vault", "4");
  answer_prompt(pane, "number+Enter select by number", "1");
  // A path with ".." is refused and asked again, never quietly aimed elsewhere.
  answer_prompt(pane, "Output path (folder or full file path): ", "outdir/../extracted.txt");
  ASSERT_TRUE(pane.wait_for("a path with \"..\" is not accepted: outdir/../extracted.txt")) << pane.screen();
  ASSERT_TRUE(pane.waits_for_key_at("Type the folder or the full file path again.")) << pane.screen();
  pane.literal(out_dir.string() + "/");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("extracted to:")) << pane.screen();
  EXPECT_EQ(read_file(out_dir / "report.txt"), content);
  answer_prompt(pane, "[Enter]", "");

  // Deleted by name at the selector prompt: the anchor moves on and the list is empty.
  answer_prompt(pane, "Disconnect vault", "5");
  ASSERT_TRUE(pane.wait_for(" 1. report.txt | " + std::to_string(content.size()) + " bytes"))
      << pane.screen();
  answer_prompt(pane, "File (number / name / sha256): ", "report.txt");
  ASSERT_TRUE(pane.waits_for_key_at("Delete report.txt?")) << pane.screen();
  let_it_be_seen();
  pane.literal("1");
  ASSERT_TRUE(pane.wait_for("deleted from index: report.txt")) << pane.screen();
  answer_prompt(pane, "[Enter]", "");
  ASSERT_TRUE(pane.wait_for("epoch: 3  sha256:")) << pane.screen();
  EXPECT_EQ(vault_node.submissions().size(), 3u);
  answer_prompt(pane, "Disconnect vault", "2");
  ASSERT_TRUE(pane.wait_for("no files in vault")) << pane.screen();
  answer_prompt(pane, "[Enter]", "");

  // One byte of the last stored blob changed: the vault is disconnected, and the next connect
  // finds a file the node never anchored.
  const auto last = std::filesystem::file_size(container) - 1;
  const int old_byte = static_cast<unsigned char>(read_file(container).back());
  answer_prompt(pane, "Disconnect vault", "tamper-dev");
  answer_prompt(pane, "Byte offset to overwrite: ", std::to_string(last));
  answer_prompt(pane, "Byte value (0..255): ", std::to_string((old_byte + 1) % 256));
  ASSERT_TRUE(pane.wait_for("vault tampered at offset " + std::to_string(last))) << pane.screen();
  answer_prompt(pane, "[Enter]", "");
  ASSERT_TRUE(pane.wait_for("not connected")) << pane.screen();
  answer_prompt(pane, "Open local Vault", "2");
  answer_prompt(pane, "Storage file: ", container.string());
  ASSERT_TRUE(pane.wait_for("ZUB — UNSIGNED LOCAL VAULT")) << pane.screen();
  EXPECT_NE(pane.screen().find("rollback or tampering is possible"), std::string::npos)
      << pane.screen();
  // Manual trust opens it as an unsigned local vault with a fresh sidecar.
  answer_prompt(pane, "do not open", "1");
  answer_challenge(pane, phrase);
  ASSERT_TRUE(pane.wait_for("connected vault:")) << pane.screen();
  answer_prompt(pane, "[Enter]", "");
  ASSERT_TRUE(pane.wait_for("Protection: UNSIGNED LOCAL")) << pane.screen();
  // The sidecar removed behind its back: the strict check before the next action closes it.
  std::filesystem::remove(vaults / "e2e_vault.bin.sha256");
  answer_prompt(pane, "Disconnect vault", "2");
  ASSERT_TRUE(pane.wait_for("Current vault was closed. Reopen it after checking the file."))
      << pane.screen();
  EXPECT_NE(pane.screen().find("reason: vault sha256 sidecar missing"), std::string::npos)
      << pane.screen();
  answer_prompt(pane, "[Enter]", "");
  ASSERT_TRUE(pane.wait_for("not connected")) << pane.screen();
  EXPECT_FALSE(std::filesystem::exists(pane.data() / "vault" / "connected_vault.json"));

  answer_prompt(pane, "Open local Vault", "q");
  answer_prompt(pane, "ZUB — STORAGE HUB", "q");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  EXPECT_FALSE(std::filesystem::exists(pane.data() / "vault" / "connected_vault.json"));
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// With the vault service failing, every change ends with "waiting for sync": the change and
// that line are one message with one pause, so the menu choice typed after the one Enter opens
// what it names.
TEST(VaultE2E, OfflineChangesPauseOnceAndTheNextChoiceCounts) {
  REQUIRE_TMUX();
  FakeVaultNode vault_node;
  vault_node.set_fault(FakeVaultNode::Endpoint::receipt, FakeVaultNode::Fault::server_error);
  vault_node.set_fault(FakeVaultNode::Endpoint::anchor_submit, FakeVaultNode::Fault::server_error);
  Pane pane;
  TempDir work;
  // In the home folder: typed as "~/offline.txt".
  const auto input = pane.data().parent_path() / "offline.txt";
  { std::ofstream(input, std::ios::binary) << "written while the node is down\n"; }
  pane.start(ZUB_E2E_CLI, "", "ZUB_NODE_URL=" + shell_quote(vault_node.base_url()) + " ");
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  answer_prompt(pane, "choose section:", "4");
  answer_prompt(pane, "Local storage", "1");
  answer_prompt(pane, "Open local Vault", "1");
  std::string phrase;
  ASSERT_NO_FATAL_FAILURE(create_vault_on_screen(pane, work.path() / "vaults", "offline", phrase));
  ASSERT_TRUE(pane.wait_for("waiting for sync")) << pane.screen();
  answer_prompt(pane, "[Enter]", "");
  ASSERT_TRUE(pane.wait_for("Disconnect vault")) << "a second pause:\n" << pane.screen();

  answer_prompt(pane, "Disconnect vault", "3");
  // A path that names no file is said under the prompt, which asks again on the same screen.
  answer_prompt(pane, "Input file path: ", "~/missing.txt");
  ASSERT_TRUE(pane.wait_for("Type the file path again")) << pane.screen();
  EXPECT_NE(pane.screen().find((input.parent_path() / "missing.txt").string() +
                               ": No such file or directory"),
            std::string::npos)
      << pane.screen();
  EXPECT_NE(pane.screen().find("ZUB — ADD FILE TO VAULT"), std::string::npos) << pane.screen();
  EXPECT_EQ(pane.screen().find("vault error"), std::string::npos) << pane.screen();
  ASSERT_TRUE(pane.waits_for_key_at("ZUB — ADD FILE TO VAULT")) << pane.screen();
  pane.literal("~/offline.txt");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("waiting for sync")) << pane.screen();
  EXPECT_NE(pane.screen().find("stored: offline.txt"), std::string::npos) << pane.screen();
  answer_prompt(pane, "[Enter]", "");
  answer_prompt(pane, "Disconnect vault", "2");
  ASSERT_TRUE(pane.wait_for("ZUB — VAULT FILES")) << "the menu choice was eaten\n" << pane.screen();
  EXPECT_NE(pane.screen().find("offline.txt |"), std::string::npos) << pane.screen();
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
}

// The storage hub's transfer rows between the vault and the storage server. In a first run a
// vault is created and a file stored, and the vault menu is left (which closes the vault and
// removes connected_vault.json); "Upload to cloud" still opens that vault of this run and sends the
// file to the server (which gets it sealed), and "Download from cloud" brings it back, asking
// before it replaces the file of the same name. In a second run no vault is open: the hub asks
// for a vault file there and downloads the file again; the vault menu then opens that vault
// without a warning (the download moved the node's anchor on).
TEST(VaultE2E, HubSendsAVaultFileToTheCloudAndBack) {
  REQUIRE_TMUX();
  FakeZubNode node;
  FakeVaultNode vault_node;
  FakeStorageServer server("hub-token");
  Pane pane;
  TempDir work;
  const auto vaults = work.path() / "vaults";
  const auto input = work.path() / "ledger.bin";
  std::string content = "hub ledger\n";
  for (int i = 0; i < 3000; ++i) content += static_cast<char>(i * 7);
  { std::ofstream(input, std::ios::binary) << content; }
  const std::string args = shell_quote(node.base_url() + "/chat/?node=node1");
  const std::string env = "ZUB_NODE_URL=" + shell_quote(vault_node.base_url()) + " ";
  const auto container = vaults / "hub_vault.bin";

  pane.start(ZUB_E2E_CLI, args, env);
  std::string phrase;
  ASSERT_NO_FATAL_FAILURE(open_the_hub_with_its_cloud_and_a_new_vault(pane, server.base_url(), vaults, phrase));
  answer_prompt(pane, "[Enter]", "");
  answer_prompt(pane, "Disconnect vault", "3");
  answer_prompt(pane, "Input file path: ", input.string());
  ASSERT_TRUE(pane.wait_for("stored:")) << pane.screen();
  answer_prompt(pane, "[Enter]", "");
  ASSERT_TRUE(pane.wait_for("epoch: 2  sha256:")) << pane.screen();
  answer_prompt(pane, "Disconnect vault", "q");
  ASSERT_TRUE(pane.wait_for("opened in this run: " + container.string())) << pane.screen();
  EXPECT_FALSE(std::filesystem::exists(pane.data() / "vault" / "connected_vault.json"));

  answer_prompt(pane, "Download from cloud", "2");
  ASSERT_TRUE(pane.wait_for("ZUB network check: network verification successful")) << pane.screen();
  answer_challenge(pane, phrase);
  ASSERT_TRUE(pane.wait_for("ZUB — LOCAL -> CLOUD")) << pane.screen();
  EXPECT_NE(pane.screen().find(" 1. ledger.bin (" + std::to_string(content.size()) + " bytes)"),
            std::string::npos)
      << pane.screen();
  answer_prompt(pane, "Select file number: ", "1");
  ASSERT_TRUE(pane.wait_for("uploaded to cloud")) << pane.screen();
  std::smatch found;
  const std::string shown = pane.screen();
  ASSERT_TRUE(std::regex_search(shown, found, std::regex("cid : ([0-9a-f]{32})"))) << shown;
  const std::string cid = found[1].str();
  const std::string blob = server.blob(cid).value_or("");
  EXPECT_TRUE(blob.starts_with("XENC")) << blob.size();
  EXPECT_GT(blob.size(), content.size());
  EXPECT_EQ(blob.find(content.substr(0, 40)), std::string::npos) << "plaintext on the server";
  EXPECT_EQ(server.name_of(cid), "ledger.bin.xenc");
  answer_prompt(pane, "[Enter]", "");

  answer_prompt(pane, "Download from cloud", "4");
  ASSERT_TRUE(pane.wait_for("ZUB network check: network verification successful")) << pane.screen();
  answer_challenge(pane, phrase);
  ASSERT_TRUE(pane.wait_for("ZUB — CLOUD -> LOCAL")) << pane.screen();
  EXPECT_NE(pane.screen().find(" 1. ledger.bin.xenc (" + std::to_string(blob.size()) + " bytes)"),
            std::string::npos)
      << pane.screen();
  answer_prompt(pane, "Select cloud file number: ", "1");
  // The vault already holds ledger.bin: asked, not added a second time.
  ASSERT_TRUE(pane.waits_for_key_at("ledger.bin is already in the vault. Replace it?")) << pane.screen();
  let_it_be_seen();
  pane.literal("1");
  ASSERT_TRUE(pane.wait_for("saved into local vault")) << pane.screen();
  EXPECT_NE(pane.screen().find("cid : " + cid), std::string::npos) << pane.screen();
  ASSERT_TRUE(pane.wait_for("ZUB network check: successful")) << pane.screen();
  answer_prompt(pane, "[Enter]", "");
  answer_prompt(pane, "Download from cloud", "q");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  pane.terminate_program();
  pane.expect_sane_terminal();

  // A new run has no vault open: the hub asks for one (Esc goes back), then opens it there.
  pane.start(ZUB_E2E_CLI, args, env);
  answer_prompt(pane, "Open current profile", "1");
  answer_prompt(pane, "Profile password:", "first-password");
  answer_prompt(pane, "choose section:", "4");
  answer_prompt(pane, "Download from cloud", "4");
  ASSERT_TRUE(pane.wait_for("No vault is open in this run: open one for the transfer.")) << pane.screen();
  EXPECT_EQ(pane.screen().find("Connect a vault first"), std::string::npos) << pane.screen();
  ASSERT_TRUE(pane.waits_for_key_at("Vault file (.bin):")) << pane.screen();
  pane.keys("Escape");
  answer_prompt(pane, "Download from cloud", "4");
  answer_prompt(pane, "Vault file (.bin): ", container.string());
  ASSERT_TRUE(pane.wait_for("ZUB network check: network verification successful")) << pane.screen();
  answer_challenge(pane, phrase);
  ASSERT_TRUE(pane.wait_for("ZUB — CLOUD -> LOCAL")) << pane.screen();
  answer_prompt(pane, "Select cloud file number: ", "1");
  ASSERT_TRUE(pane.waits_for_key_at("ledger.bin is already in the vault. Replace it?")) << pane.screen();
  let_it_be_seen();
  pane.literal("1");
  ASSERT_TRUE(pane.wait_for("saved into local vault")) << pane.screen();
  answer_prompt(pane, "[Enter]", "");
  ASSERT_TRUE(pane.wait_for("opened in this run: " + container.string())) << pane.screen();
  // The node anchors the vault as the download left it: the vault menu opens it without the
  // unsigned-vault warning.
  answer_prompt(pane, "Download from cloud", "1");
  answer_prompt(pane, "Open local Vault", "2");
  answer_prompt(pane, "Storage file: ", container.string());
  ASSERT_TRUE(pane.wait_for("ZUB network check: successful")) << pane.screen();
  EXPECT_EQ(pane.screen().find("UNSIGNED LOCAL VAULT"), std::string::npos) << pane.screen();
  answer_challenge(pane, phrase);
  ASSERT_TRUE(pane.wait_for("connected vault:")) << pane.screen();
  answer_prompt(pane, "[Enter]", "");
  answer_prompt(pane, "Disconnect vault", "q");
  answer_prompt(pane, "Download from cloud", "q");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  pane.terminate_program();
  pane.expect_sane_terminal();

  // Each download replaced the stored file: one live ledger.bin, read back checked as the
  // original.
  ScopedEnv data("ZUB_DATA_DIR", pane.data().string());
  auto opened = local_vault::vault_open_with_seed(container, phrase);
  ASSERT_TRUE(opened) << opened.error().render();
  std::vector<std::string> names;
  for (const auto& entry : opened->metadata.files) {
    names.push_back(entry.name + (entry.deleted ? " (deleted)" : ""));
    if (entry.deleted) continue;
    auto plain = local_vault::vault_read_file_verified(*opened, entry);
    ASSERT_TRUE(plain) << entry.name << ": " << plain.error().render();
    EXPECT_TRUE(std::string(plain->text()) == content) << entry.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ledger.bin (deleted)", "ledger.bin (deleted)",
                                             "ledger.bin"}));
  local_vault::vault_session_drop(*opened);
}

// A cloud file whose name no folder takes (300 bytes) is refused before it is fetched, and named
// whole: on the console the name is the server's words, so the window's edge cuts it, marked,
// and no row begins with the rest of it.
TEST(VaultE2E, HubDownloadOfANameTooLongShowsItToTheWindowsEdge) {
  REQUIRE_TMUX();
  FakeZubNode node;
  FakeVaultNode vault_node;
  FakeStorageServer server("hub-token");
  Pane pane;
  TempDir work;
  const std::string name = "report-" + std::string(293, 'n');
  const std::string cid = server.put(name, "body of the file");
  const std::string args = shell_quote(node.base_url() + "/chat/?node=node1");
  const std::string env = "ZUB_NODE_URL=" + shell_quote(vault_node.base_url()) + " ";

  pane.start(ZUB_E2E_CLI, args, env);
  std::string phrase;
  ASSERT_NO_FATAL_FAILURE(open_the_hub_with_its_cloud_and_a_new_vault(pane, server.base_url(), work.path() / "vaults", phrase));
  answer_prompt(pane, "[Enter]", "");
  answer_prompt(pane, "Disconnect vault", "q");
  answer_prompt(pane, "Download from cloud", "4");
  ASSERT_TRUE(pane.wait_for("ZUB network check: network verification successful")) << pane.screen();
  answer_challenge(pane, phrase);
  ASSERT_TRUE(pane.wait_for("ZUB — CLOUD -> LOCAL")) << pane.screen();
  answer_prompt(pane, "Select cloud file number: ", "1");
  const std::string lead = "Download error: file name '";
  ASSERT_TRUE(pane.wait_for(lead + "report-")) << pane.screen();
  const std::vector<std::string> rows = lines_of(pane.screen());
  const auto row = std::ranges::find_if(rows, [&](const std::string& r) { return r.starts_with(lead); });
  ASSERT_NE(row, rows.end());
  EXPECT_EQ(*row, lead + name.substr(0, 100 - lead.size() - 1) + "\u2026") << pane.screen();
  for (const std::string& r : rows) EXPECT_FALSE(r.starts_with("n")) << pane.screen();
  for (const auto& r : server.requests()) EXPECT_EQ(r.target.find(cid), std::string::npos) << r.target;
  answer_prompt(pane, "Press Enter", "");
  answer_prompt(pane, "Download from cloud", "q");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// A console "Add file" of 400 MB killed (SIGKILL) with the vault service away, at two moments:
// inside the add, once its journal is on disk and the blob is being written; and after "stored:"
// is on screen, while the anchor sync that follows waits on the node. Each later connect, twice,
// finds the old or the new container with its own pending anchor ("waiting for sync", OFFLINE
// PENDING), never the unsigned-vault warning.
TEST(VaultE2E, AKilledAddLeavesNoUnsignedVault) {
  REQUIRE_TMUX();
  using Fault = FakeVaultNode::Fault;
  using Endpoint = FakeVaultNode::Endpoint;
  const std::string phrase = abandon_art_phrase();
  TempDir inputs;
  const auto big = inputs.path() / "big.bin";
  {
    std::ofstream out(big, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (int i = 0; i < 400; ++i) {
      for (std::size_t k = 0; k < block.size(); k += 4096) block[k] = static_cast<char>(i + k);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  for (const bool after_stored : {false, true}) {
    SCOPED_TRACE(after_stored ? "killed after stored:" : "killed inside the add");
    // The node answers nothing but 503 (unreachable for the vault), and during the add's sync of
    // the second case it stalls, which holds the program between "stored:" and the sync's end.
    VaultNodeAway away("killed_vault.bin");
    auto& [node, pane, work, container] = away;
    // An offline vault as the program leaves it: sidecar and pending anchor for its file.
    ASSERT_NO_FATAL_FAILURE(make_vault_file(pane, container, "killed", 2, phrase, {}, true));
    const auto before = std::filesystem::file_size(container);
    const std::string env = "ZUB_NODE_URL=" + shell_quote(node.base_url()) + " ";
    const auto open_vault = [&] {
      answer_prompt(pane, "Open local Vault", "2");
      answer_prompt(pane, "Storage file: ", container.string());
      ASSERT_TRUE(pane.wait_for("Vault password:")) << pane.screen();
      EXPECT_NE(pane.screen().find("ZUB network check: waiting for sync"), std::string::npos)
          << pane.screen();
      EXPECT_EQ(pane.screen().find("UNSIGNED LOCAL VAULT"), std::string::npos) << pane.screen();
      answer_challenge(pane, phrase);
      ASSERT_TRUE(pane.wait_for("connected vault:")) << pane.screen();
      answer_prompt(pane, "[Enter]", "");
      ASSERT_TRUE(pane.wait_for("Protection: OFFLINE PENDING")) << pane.screen();
    };

    pane.start(ZUB_E2E_CLI, "", env);
    ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
    answer_prompt(pane, "choose section:", "4");
    answer_prompt(pane, "Local storage", "1");
    ASSERT_NO_FATAL_FAILURE(open_vault());
    const std::size_t fetches = node.hits(Endpoint::anchor_fetch);
    if (after_stored) node.set_fault(Endpoint::anchor_fetch, Fault::stall);
    answer_prompt(pane, "Disconnect vault", "3");
    answer_prompt(pane, "Input file path: ", big.string());
    const auto journal = local_vault::vault_journal_path(container);
    if (after_stored) {
      ASSERT_TRUE(pane.wait_for("stored: big.bin", 120s)) << pane.screen();
      const auto until = std::chrono::steady_clock::now() + kHangLimit;
      while (node.hits(Endpoint::anchor_fetch) == fetches && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
      ASSERT_GT(node.hits(Endpoint::anchor_fetch), fetches) << pane.screen();
    } else {
      for (int i = 0; i < 20000 && !std::filesystem::exists(journal); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      ASSERT_TRUE(std::filesystem::exists(journal)) << pane.screen();
    }
    pane.signal_program(SIGKILL);
    ASSERT_TRUE(pane.wait_for(pane.exited(137))) << pane.screen();
    EXPECT_EQ(std::filesystem::exists(journal), !after_stored);
    EXPECT_GT(std::filesystem::file_size(container), before) << "the kill came after the add";
    const auto after_kill = std::filesystem::file_size(container);
    node.set_fault(Endpoint::anchor_fetch, Fault::server_error);

    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      pane.start(ZUB_E2E_CLI, "", env);
      answer_prompt(pane, "Open current profile", "1");
      answer_prompt(pane, "Profile password:", "first-password");
      answer_prompt(pane, "choose section:", "4");
      answer_prompt(pane, "Local storage", "1");
      ASSERT_NO_FATAL_FAILURE(open_vault());
      EXPECT_FALSE(std::filesystem::exists(journal));
      // Undone inside the add; kept whole once it was stored.
      EXPECT_EQ(std::filesystem::file_size(container), after_stored ? after_kill : before);
      answer_prompt(pane, "Disconnect vault", "2");
      ASSERT_TRUE(pane.wait_for("ZUB — VAULT FILES")) << pane.screen();
      ASSERT_TRUE(pane.wait_for("[Enter]")) << pane.screen();
      EXPECT_EQ(pane.screen().find("big.bin") != std::string::npos, after_stored) << pane.screen();
      ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
      pane.keys("Enter");
      answer_prompt(pane, "Disconnect vault", "q");
      answer_prompt(pane, "ZUB — STORAGE HUB", "q");
      ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
      pane.terminate_program();
      ASSERT_TRUE(pane.wait_for(pane.stty_done())) << pane.screen();
    }
  }
}

// A change of an open vault whose container the disk does not confirm (one fsync of the vault's
// own file fails with EIO, through the preloaded fault library) is no success: the menu says the
// flush failed, never "stored", "deleted from index" or "rekeyed". The blob's flush failing before
// its header is written undoes the add; the header's flush failing once it is written leaves the
// change in the vault (its journal writes it again), and the error says so: the session holds it,
// and the vault opens afterwards, its sidecar and pending anchor matching, with that state. The
// temporary files a killed writer left beside the vault go at the opening.
TEST(VaultE2E, AChangeTheDiskDoesNotConfirmIsNoSuccess) {
  REQUIRE_TMUX();
  const std::string phrase = abandon_art_phrase();
  enum class Op { add, remove, rekey };
  const struct {
    std::string name;
    Op op;
    int failing_fsync;  // of the container, counted from the run's start
    bool kept;          // the change is in the vault afterwards
    std::vector<std::string> files;  // the vault's files afterwards
  } cases[] = {
      {"add, the blob's flush", Op::add, 1, false, {"f1.txt", "f2.bin"}},
      {"add, the header's flush", Op::add, 2, true, {"f1.txt", "f2.bin", "f3.txt"}},
      {"delete", Op::remove, 1, true, {"f1.txt"}},
      {"password change", Op::rekey, 1, true, {"f1.txt", "f2.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VaultNodeAway away("fs_vault.bin");
    auto& [node, pane, work, container] = away;
    const auto input = work.path() / "f3.txt";
    { std::ofstream(input, std::ios::binary) << "third file\n"; }
    local_vault::VaultHeader before;
    ASSERT_NO_FATAL_FAILURE(
        make_vault_file(pane, container, "fs", 1, phrase, {{"f1.txt", "first\n"}, {"f2.bin", "second\n"}}, true, &before));
    // What writers killed while they replaced the journal and the pending anchor left.
    const std::string dead = std::to_string(ended_pid());
    const std::vector<std::filesystem::path> stale = {
        work.path() / (".fs_vault.bin.journal.tmp-" + dead + "-0123456789abcdef"),
        work.path() / (".fs_vault.bin.anchor.pending.json.tmp-" + dead + "-fedcba9876543210")};
    for (const auto& file : stale) std::ofstream(file, std::ios::binary) << std::string(4096, 'j');

    pane.start(ZUB_E2E_CLI, "",
               "ZUB_NODE_URL=" + shell_quote(node.base_url()) + " " +
                   with_fault("fsync:EIO:" + std::to_string(c.failing_fsync) + ":" + container.string()));
    ASSERT_NO_FATAL_FAILURE(open_the_vault_file_on_a_first_run(pane, container, phrase));
    for (const auto& file : stale) EXPECT_FALSE(std::filesystem::exists(file)) << file;
    answer_prompt(pane, "[Enter]", "");
    ASSERT_TRUE(pane.wait_for("Disconnect vault")) << pane.screen();

    if (c.op == Op::add) {
      answer_prompt(pane, "Disconnect vault", "3");
      answer_prompt(pane, "Input file path: ", input.string());
    } else if (c.op == Op::remove) {
      answer_prompt(pane, "Disconnect vault", "5");
      answer_prompt(pane, "File (number / name / sha256): ", "f2.bin");
      ASSERT_TRUE(pane.waits_for_key_at("Delete f2.bin?")) << pane.screen();
      let_it_be_seen();
      pane.literal("1");
    } else {
      answer_prompt(pane, "Disconnect vault", "8");
      answer_prompt(pane, "New vault password: ", "vault-password-2");
      answer_prompt(pane, "Repeat vault password: ", "vault-password-2");
    }
    ASSERT_TRUE(pane.wait_for("vault error:", 120s)) << pane.screen();
    // A message is broken at its blanks: read as words. The path it quotes is one value, which
    // the terminal wraps at the window's edge: read joined.
    const auto words = [](const std::string& text) {
      std::string out;
      for (char ch : text) {
        const bool blank = ch == ' ' || ch == '\n';
        if (!blank) out += ch;
        else if (!out.empty() && out.back() != ' ') out += ' ';
      }
      return out;
    };
    const std::string joined = words(pane.tmux("capture-pane -p -J -t e2e"));
    const std::string flush = "flush '" + container.string() + "': Input/output error";
    const std::string said =
        c.kept ? "vault error: the change is in the vault, but the disk did not confirm every step of it: " + flush
               : "vault error: " + flush;
    EXPECT_NE(joined.find(said + " [Enter]"), std::string::npos) << joined;
    for (const std::string success : {"stored:", "deleted from index", "vault password rekeyed"})
      EXPECT_EQ(joined.find(success), std::string::npos) << joined;
    answer_prompt(pane, "[Enter]", "");
    // The session holds what the container holds: the next choice finds the vault open.
    answer_prompt(pane, "Disconnect vault", "2");
    ASSERT_TRUE(pane.wait_for("ZUB — VAULT FILES")) << pane.screen();
    ASSERT_TRUE(pane.wait_for("[Enter]")) << pane.screen();
    EXPECT_EQ(pane.screen().find("f3.txt |") != std::string::npos, c.op == Op::add && c.kept) << pane.screen();
    ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
    pane.keys("Enter");
    answer_prompt(pane, "Disconnect vault", "q");
    answer_prompt(pane, "ZUB — STORAGE HUB", "q");
    ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
    pane.terminate_program();
    ASSERT_TRUE(pane.wait_for(pane.stty_done())) << pane.screen();

    ScopedEnv data("ZUB_DATA_DIR", pane.data().string());
    auto after = local_vault::vault_open_with_seed(container, phrase);
    ASSERT_TRUE(after) << after.error().render();
    EXPECT_FALSE(std::filesystem::exists(local_vault::vault_journal_path(container)));
    std::vector<std::string> live;
    for (const auto& entry : after->metadata.files)
      if (!entry.deleted) live.push_back(entry.name);
    EXPECT_EQ(live, c.files);
    EXPECT_EQ(after->header.verifier_nonce != before.verifier_nonce, c.op == Op::rekey && c.kept);
    const auto pending = local_vault::pending_anchor_load(container);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->vault_sha256, *local_vault::vault_file_sha256_hex(container));
    local_vault::vault_session_drop(*after);
  }
}

// A change whose container the disk never confirms (every flush of the vault's file fails): the
// change is in the vault, the error says the disk did not confirm every step, and its sidecar is
// still the one before. The session wrote all of that itself, so its next action does not take
// the stale sidecar for another's hand: it tries to finish its own change again, and as the disk
// still fails, closes the session saying so, never "tamper".
TEST(VaultE2E, ASessionsOwnUnconfirmedChangeIsNoTamper) {
  REQUIRE_TMUX();
  const std::string phrase = abandon_art_phrase();
  VaultNodeAway away("fs_vault.bin");
  auto& [node, pane, work, container] = away;
  ASSERT_NO_FATAL_FAILURE(
      make_vault_file(pane, container, "fs", 1, phrase, {{"f1.txt", "first\n"}, {"f2.bin", "second\n"}}, false));
  pane.start(ZUB_E2E_CLI, "",
             "ZUB_NODE_URL=" + shell_quote(node.base_url()) + " " + with_fault("fsync:EIO:0:" + container.string()));
  ASSERT_NO_FATAL_FAILURE(open_the_vault_file_on_a_first_run(pane, container, phrase));
  answer_prompt(pane, "[Enter]", "");
  answer_prompt(pane, "Disconnect vault", "5");
  answer_prompt(pane, "File (number / name / sha256): ", "f2.bin");
  ASSERT_TRUE(pane.waits_for_key_at("Delete f2.bin?")) << pane.screen();
  let_it_be_seen();
  pane.literal("1");
  ASSERT_TRUE(pane.wait_for("vault error:", 120s)) << pane.screen();
  answer_prompt(pane, "[Enter]", "");
  answer_prompt(pane, "Disconnect vault", "2");
  // What the action said, whichever it is: the pause of the error before it may still be on the
  // screen, and its "[Enter]" is no sign that the action has been taken.
  const std::string shown = wait_screen(pane, [](const std::string& s) {
    return s.find("vault session closed") != std::string::npos || s.find("tamper") != std::string::npos;
  });
  ASSERT_TRUE(pane.wait_for("[Enter]")) << shown;
  const std::string joined = pane.tmux("capture-pane -p -J -t e2e");
  EXPECT_NE(joined.find("vault session closed"), std::string::npos) << joined;
  EXPECT_EQ(joined.find("tamper"), std::string::npos) << joined;
  EXPECT_NE(joined.find("vault session closed: the disk did not confirm its last change"), std::string::npos)
      << joined;
  EXPECT_NE(joined.find("Input/output error"), std::string::npos) << joined;
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.stty_done())) << pane.screen();
}

// Enter at each pause until the vault menu is back (a change and its sync may each pause). Enter
// goes only to a screen that ends at a pause, and the next is judged once that screen has gone: a
// slow program never gets an Enter meant for a pause at its menu.
// The names of the files a vault holds (those not deleted), read as the program left it in the
// pane's data folder; empty, with a failure, when it does not open.
std::vector<std::string> live_files(const Pane& pane, const std::filesystem::path& container,
                                    const std::string& phrase) {
  ScopedEnv data("ZUB_DATA_DIR", pane.data().string());
  auto after = local_vault::vault_open_with_seed(container, phrase);
  EXPECT_TRUE(after) << after.error().render();
  std::vector<std::string> live;
  if (!after) return live;
  for (const auto& entry : after->metadata.files)
    if (!entry.deleted) live.push_back(entry.name);
  local_vault::vault_session_drop(*after);
  return live;
}

void enter_until_vault_menu(const Pane& pane) {
  const auto last_row = [](const std::string& screen) {
    const std::size_t end = screen.find_last_not_of(" \n");
    if (end == std::string::npos) return std::string();
    const std::size_t begin = screen.rfind('\n', end);
    const std::string row = screen.substr(begin == std::string::npos ? 0 : begin + 1, end + 1 - (begin == std::string::npos ? 0 : begin + 1));
    return row.substr(std::min(row.find_first_not_of(' '), row.size()));
  };
  for (int pauses = 0; pauses < 4; ++pauses) {
    const std::string shown = wait_screen(pane, [&](const std::string& s) {
      return last_row(s) == "[Enter]" || s.find("Disconnect vault") != std::string::npos;
    });
    if (last_row(shown) != "[Enter]") break;
    ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
    pane.keys("Enter");
    (void)wait_screen(pane, [&](const std::string& s) { return s != shown; });
  }
  ASSERT_TRUE(pane.waits_for_key_at("Disconnect vault")) << pane.screen();
}

// A first run against the stand-in nodes, up to the local vault's first question.
void open_the_local_vault(Pane& pane, const FakeZubNode& node, const FakeVaultNode& vault_node) {
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"),
             "ZUB_NODE_URL=" + shell_quote(vault_node.base_url()) + " ");
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  answer_prompt(pane, "choose section:", "4");
  answer_prompt(pane, "Local storage", "1");
  answer_prompt(pane, "Open local Vault", "1");
}

// A first run that makes a vault `name` in `folder` and comes to its menu.
void start_with_an_open_vault(Pane& pane, const FakeZubNode& node, const FakeVaultNode& vault_node,
                              const std::filesystem::path& folder, const std::string& name) {
  ASSERT_NO_FATAL_FAILURE(open_the_local_vault(pane, node, vault_node));
  std::string phrase;
  ASSERT_NO_FATAL_FAILURE(create_vault_on_screen(pane, folder, name, phrase));
  answer_prompt(pane, "[Enter]", "");
  ASSERT_NO_FATAL_FAILURE(enter_until_vault_menu(pane));
}

// A file of the user's own is added under its own name, two blanks in a row and all: the rule
// against such padding is for names that come from elsewhere. The vault holds it under that name.
TEST(VaultE2E, AFileOfTheUsersOwnKeepsItsBlanksInARow) {
  REQUIRE_TMUX();
  const std::string phrase = abandon_art_phrase();
  VaultNodeAway away("own_vault.bin");
  auto& [node, pane, work, container] = away;
  const std::string name = "q3  report.txt";
  const auto input = work.path() / name;
  { std::ofstream(input, std::ios::binary) << "the user's own file\n"; }
  ASSERT_NO_FATAL_FAILURE(make_vault_file(pane, container, "own", 1, phrase, {{"f1.txt", "first\n"}}, true));
  pane.start(ZUB_E2E_CLI, "", "ZUB_NODE_URL=" + shell_quote(node.base_url()) + " ");
  ASSERT_NO_FATAL_FAILURE(open_the_vault_file_on_a_first_run(pane, container, phrase));
  ASSERT_NO_FATAL_FAILURE(enter_until_vault_menu(pane));
  answer_prompt(pane, "Disconnect vault", "3");
  answer_prompt(pane, "Input file path: ", input.string());
  const std::string shown = wait_screen(pane, [](const std::string& s) {
    return s.find("stored: ") != std::string::npos || s.find("vault error") != std::string::npos;
  });
  EXPECT_NE(shown.find("stored: " + name), std::string::npos) << shown;
  EXPECT_EQ(shown.find("spacing"), std::string::npos) << shown;
  ASSERT_NO_FATAL_FAILURE(enter_until_vault_menu(pane));
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.stty_done())) << pane.screen();

  EXPECT_EQ(live_files(pane, container, phrase), (std::vector<std::string>{"f1.txt", name}));
}

// The rows of the vault menu that change or show a vault's secrets, and the hub's flash safe row,
// through the real binary: the flash safe refuses outside portable mode; a vault gets two files,
// loses one, is compacted while the node refuses anchors and signed again through "Sign / sync",
// shows its seed, changes its password, and then opens only with the new one.
TEST(VaultE2E, MaintenanceRowsThroughTheMenu) {
  REQUIRE_TMUX();
  FakeZubNode node;
  FakeVaultNode vault_node;
  Pane pane;
  TempDir work;
  const auto vaults = work.path() / "vaults";
  const auto kept = work.path() / "kept.txt";
  const auto dropped = work.path() / "dropped.txt";
  const std::string kept_content = "kept after compaction\n" + std::string(2000, 'k');
  { std::ofstream(kept, std::ios::binary) << kept_content; }
  { std::ofstream(dropped, std::ios::binary) << std::string(50000, 'd'); }
  const auto container = vaults / "maint_vault.bin";

  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"),
             "ZUB_NODE_URL=" + shell_quote(vault_node.base_url()) + " ");
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  answer_prompt(pane, "choose section:", "4");
  answer_prompt(pane, "Flash safe", "6");
  ASSERT_TRUE(pane.waits_for_key_at("Flash safe is only available in portable (USB) mode.")) << pane.screen();
  pane.keys("Enter");

  answer_prompt(pane, "Local storage", "1");
  answer_prompt(pane, "Open local Vault", "1");
  std::string phrase;
  ASSERT_NO_FATAL_FAILURE(create_vault_on_screen(pane, vaults, "maint", phrase));
  answer_prompt(pane, "[Enter]", "");
  ASSERT_TRUE(pane.wait_for("epoch: 1  sha256:")) << pane.screen();
  int epoch = 1;
  for (const auto& input : {kept, dropped}) {
    answer_prompt(pane, "Disconnect vault", "3");
    answer_prompt(pane, "Input file path: ", input.string());
    ASSERT_TRUE(pane.wait_for("stored:")) << pane.screen();
    answer_prompt(pane, "[Enter]", "");
    ASSERT_TRUE(pane.wait_for("epoch: " + std::to_string(++epoch) + "  sha256:")) << pane.screen();
  }
  answer_prompt(pane, "Disconnect vault", "5");
  answer_prompt(pane, "File (number / name / sha256): ", "dropped.txt");
  ASSERT_TRUE(pane.waits_for_key_at("Delete dropped.txt?")) << pane.screen();
  let_it_be_seen();
  pane.literal("1");
  ASSERT_TRUE(pane.wait_for("deleted from index: dropped.txt")) << pane.screen();
  answer_prompt(pane, "[Enter]", "");
  ASSERT_TRUE(pane.wait_for("epoch: " + std::to_string(++epoch) + "  sha256:")) << pane.screen();
  const auto before_compact = std::filesystem::file_size(container);

  // Row 9 with the node refusing anchors: compacted, the anchor left pending.
  vault_node.set_fault(FakeVaultNode::Endpoint::anchor_submit, FakeVaultNode::Fault::server_error);
  const std::size_t submissions = vault_node.submissions().size();
  answer_prompt(pane, "Disconnect vault", "9");
  ASSERT_TRUE(pane.wait_for("vault vacuum complete")) << pane.screen();
  // The compaction and its pending anchor are one message with one pause.
  ASSERT_TRUE(pane.wait_for("waiting for sync")) << pane.screen();
  ASSERT_NO_FATAL_FAILURE(enter_until_vault_menu(pane));
  EXPECT_LE(std::filesystem::file_size(container), before_compact);

  // Row 11 with the node back: the pending anchor is signed.
  vault_node.set_fault(FakeVaultNode::Endpoint::anchor_submit, FakeVaultNode::Fault::none);
  answer_prompt(pane, "Disconnect vault", "11");
  ASSERT_TRUE(pane.wait_for("epoch: " + std::to_string(++epoch) + "  sha256:")) << pane.screen();
  // The header showed that epoch already (pending): the submission itself is what row 11 does.
  for (int i = 0; i < 300 && vault_node.submissions().size() <= submissions; ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(vault_node.submissions().size(), submissions + 1);
  answer_prompt(pane, "[Enter]", "");

  // Row 7: the seed after the confirmation, the same 24 words the creation showed.
  answer_prompt(pane, "Disconnect vault", "7");
  confirm_prompt(pane, "to continue or Enter to cancel:", "1");
  ASSERT_TRUE(pane.wait_for("Seed will hide in 10 seconds.")) << pane.screen();
  std::string shown_phrase;
  for (const auto& w : seed_words_on(pane.screen())) shown_phrase += (shown_phrase.empty() ? "" : " ") + w;
  EXPECT_EQ(shown_phrase, phrase);
  let_it_be_seen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Disconnect vault")) << pane.screen();
  EXPECT_EQ(pane.screen().find(phrase.substr(0, phrase.find(' ', 20))), std::string::npos);

  // Row 8: a new password; the change is anchored too.
  answer_prompt(pane, "Disconnect vault", "8");
  answer_prompt(pane, "New vault password: ", "vault-password-2");
  answer_prompt(pane, "Repeat vault password: ", "vault-password-2");
  ASSERT_TRUE(pane.wait_for("vault password rekeyed")) << pane.screen();
  ASSERT_NO_FATAL_FAILURE(enter_until_vault_menu(pane));
  ASSERT_TRUE(pane.wait_for("epoch: " + std::to_string(++epoch) + "  sha256:")) << pane.screen();

  // Opened again: the new password opens it.
  answer_prompt(pane, "Disconnect vault", "10");
  ASSERT_TRUE(pane.wait_for("vault disconnected")) << pane.screen();
  answer_prompt(pane, "[Enter]", "");
  answer_prompt(pane, "Open local Vault", "2");
  answer_prompt(pane, "Storage file: ", container.string());
  ASSERT_TRUE(pane.wait_for("ZUB network check: successful")) << pane.screen();
  answer_challenge(pane, phrase, "vault-password-2");
  ASSERT_TRUE(pane.wait_for("connected vault:")) << pane.screen();
  answer_prompt(pane, "[Enter]", "");
  answer_prompt(pane, "Disconnect vault", "q");
  answer_prompt(pane, "ZUB — STORAGE HUB", "q");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  pane.terminate_program();
  pane.expect_sane_terminal();

  ScopedEnv data("ZUB_DATA_DIR", pane.data().string());
  auto opened = local_vault::vault_open_with_seed(container, phrase);
  ASSERT_TRUE(opened) << opened.error().render();
  std::vector<std::string> live;
  for (const auto& entry : opened->metadata.files) {
    if (entry.deleted) continue;
    live.push_back(entry.name);
    auto plain = local_vault::vault_read_file_verified(*opened, entry);
    ASSERT_TRUE(plain) << plain.error().render();
    EXPECT_TRUE(std::string(plain->text()) == kept_content);
  }
  EXPECT_EQ(live, std::vector<std::string>{"kept.txt"});
  local_vault::vault_session_drop(*opened);
}

// The seed a new flash safe shows once: the words between its notice and the request to repeat
// them, as a selection of the screen copies them; empty (with the failure said) unless there are
// 24.
std::string flash_seed_on(const Pane& pane) {
  const std::string shown = pane.tmux("capture-pane -p -J -t e2e");
  const std::size_t from = shown.find("once:");
  const std::size_t to = shown.find("Repeat all", from == std::string::npos ? 0 : from);
  EXPECT_NE(from, std::string::npos) << shown;
  EXPECT_NE(to, std::string::npos) << shown;
  if (from == std::string::npos || to == std::string::npos) return "";
  std::istringstream rows(shown.substr(from + 5, to - from - 5));
  std::string seed, word;
  std::size_t words = 0;
  while (rows >> word) {
    seed += (seed.empty() ? "" : " ") + word;
    ++words;
  }
  EXPECT_EQ(words, 24u) << shown;
  return words == 24 ? seed : "";
}

// The flash safe's container the disk does not confirm is no safe: the flush's failure is said, the
// container's name is free again and no safe is recorded, so the next start asks to create one.
TEST(VaultE2E, AFlashSafeTheDiskDoesNotConfirmIsNotMade) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  // The safe lives beside the data folder, in the pane's sandbox.
  const std::filesystem::path folder = pane.data().parent_path() / "vaults" / "default";
  const std::filesystem::path container = folder / "vault.container";
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"),
             "ZUB_PORTABLE_STRICT=1 " + with_fault("fsync:EIO:0:" + container.string()));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  answer_prompt(pane, "choose section:", "4");
  answer_prompt(pane, "Flash safe", "6");
  answer_prompt(pane, "Create protected 1 GB flash vault now? [y/N]: ", "y");
  ASSERT_TRUE(pane.wait_for("Repeat all 24 words to confirm.")) << pane.screen();
  const std::string seed = flash_seed_on(pane);
  ASSERT_FALSE(seed.empty());
  answer_prompt(pane, "Seed: ", seed);
  ASSERT_TRUE(pane.wait_for("Input/output error")) << pane.screen();
  const std::string said = pane.tmux("capture-pane -p -J -t e2e");
  EXPECT_NE(said.find("flush '" + container.string() + "'"), std::string::npos) << said;
  EXPECT_EQ(said.find("flash vault opened"), std::string::npos) << said;
  EXPECT_EQ(said.find("enter 24-word seed to open"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(container));
  EXPECT_FALSE(std::filesystem::exists(folder / "vault.meta.json"));
}

// A new flash safe's seed in a window 30 columns wide: its rows are broken at the words' blanks, so
// every word reads whole, and the 24 words read off the screen are the seed that makes the safe.
TEST(VaultE2E, AFlashSafesSeedReadsWholeInANarrowWindow) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"), "ZUB_PORTABLE_STRICT=1 ");
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  answer_prompt(pane, "choose section:", "4");
  answer_prompt(pane, "Flash safe", "6");
  ASSERT_TRUE(pane.wait_for("flash vault now?")) << pane.screen();
  PaneControl control(pane);
  ASSERT_TRUE(control.settle());
  control.resize(30, 40);
  ASSERT_TRUE(control.settle_after_resize(30, 40)) << control.screen();
  answer_prompt(pane, "[y/N]:", "y");
  ASSERT_TRUE(pane.wait_for("Repeat all 24")) << pane.screen();
  const std::string seed = flash_seed_on(pane);
  ASSERT_FALSE(seed.empty());
  answer_prompt(pane, "Seed: ", seed);
  // What the confirmation said, under the answer (the notice before the question says "created." too).
  const std::string said = wait_screen(pane, [](const std::string& s) {
    const std::size_t asked = s.find("Repeat all 24");
    const std::size_t answered = asked == std::string::npos ? asked : s.find("Seed:", asked);
    return answered != std::string::npos && (s.find("created.", answered) != std::string::npos ||
                                             s.find("mismatch", answered) != std::string::npos);
  });
  EXPECT_EQ(said.find("mismatch"), std::string::npos) << said;
  EXPECT_TRUE(std::filesystem::exists(pane.data().parent_path() / "vaults" / "default" / "vault.meta.json"));
}

// The vault menu of an open vault (eleven rows under the vault's facts) in a 40x14 window: the
// screen's title stays its top row and every row is in view or counted by "↑ N more" / "↓ N more",
// wherever the highlight goes.
TEST(VaultE2E, TheVaultMenuInALowWindowCountsWhatItHides) {
  REQUIRE_TMUX();
  FakeZubNode node;
  FakeVaultNode vault_node;
  Pane pane;
  TempDir work;
  ASSERT_NO_FATAL_FAILURE(open_the_local_vault(pane, node, vault_node));
  std::string phrase;
  // The folder the screen suggests, not made yet.
  const auto suggested = pane.data() / "vault";
  ASSERT_FALSE(std::filesystem::exists(suggested));
  ASSERT_NO_FATAL_FAILURE(create_vault_on_screen(pane, suggested, "low", phrase, "", true));
  answer_prompt(pane, "[Enter]", "");
  ASSERT_NO_FATAL_FAILURE(enter_until_vault_menu(pane));
  std::this_thread::sleep_for(500ms);
  const MenuView whole = menu_view(pane.screen());
  ASSERT_EQ(whole.keys.size(), 11u) << pane.screen();
  pane.tmux("resize-window -t e2e -x 40 -y 14");
  for (int downs = 0; downs < 12; downs += 4) {
    SCOPED_TRACE(downs);
    std::this_thread::sleep_for(1200ms);
    const std::string shown = pane.screen();
    const MenuView view = menu_view(shown);
    EXPECT_TRUE(view.top().starts_with("ZUB — LOCAL VAULT")) << shown;
    EXPECT_EQ(view.reach(), 11u) << "rows hidden without being counted\n" << shown;
    std::cout << "40x14, the vault menu after " << downs << " x Down:\n" << shown << "\n";
    for (int i = 0; i < 4; ++i) pane.keys("Down");
  }
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// The seed a new vault shows once is never passed unseen: at 30x10, too low for its words, the
// screen stands at their notice, with the key that still acts under it, and asks for no password; a window made large enough shows them
// all, and only then is the password asked, under them, and the vault made.
TEST(VaultE2E, ANewVaultsSeedIsNeverPassedUnseenInALowWindow) {
  REQUIRE_TMUX();
  FakeZubNode node;
  FakeVaultNode vault_node;
  Pane pane;
  ASSERT_NO_FATAL_FAILURE(open_the_local_vault(pane, node, vault_node));
  answer_prompt(pane, "Vault folder [", "");
  answer_prompt(pane, "Vault name (/random): ", "seen");
  answer_prompt(pane, "Vault size in GB: ", "1");
  ASSERT_TRUE(pane.waits_for_key_at("Label:")) << pane.screen();
  pane.tmux("resize-window -t e2e -x 30 -y 10");
  answer_prompt(pane, "Label:", "");
  (void)wait_screen(pane, [](const std::string& s) {
    return s.find("(needs") != std::string::npos || s.find("Vault password") != std::string::npos;
  });
  // Time for a flow that would go on to go on.
  std::this_thread::sleep_for(1500ms);
  const std::string still = pane.screen();
  std::cout << "30x10, the new vault's seed:\n" << still << "\n";
  EXPECT_NE(still.find("(needs"), std::string::npos) << still;
  EXPECT_EQ(still.find("Vault password"), std::string::npos) << "the seed was passed unseen\n" << still;
  EXPECT_TRUE(seed_words_on(still).empty()) << still;
  // Under the notice, the key that still acts there, so that the screen does not look dead.
  EXPECT_NE(still.find("Esc: cancel"), std::string::npos) << still;

  pane.tmux("resize-window -t e2e -x 30 -y 40");
  const std::string shown = wait_screen(pane, [](const std::string& s) { return s.find("Vault password:") != std::string::npos; });
  std::cout << "30x40:\n" << shown << "\n";
  EXPECT_EQ(seed_words_on(shown).size(), 24u) << shown;
  EXPECT_EQ(shown.find("Esc: cancel"), std::string::npos) << "the notice's key left under the words\n" << shown;
  confirm_prompt(pane, "Vault password: ", "vault-password-1");  // once the seed was seen
  answer_prompt(pane, "Repeat vault password: ", "vault-password-1");
  ASSERT_TRUE(pane.wait_for("vault created")) << pane.screen();
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// A vault in a folder whose name holds blanks: at 30x10 the information screen writes its path as
// a whole value, so every view PgUp and PgDn reach shows either all of it (its rows read together
// are the path, no row ended at one of its blanks) or none of it.
TEST(VaultE2E, APathWithBlanksIsWholeInEveryViewOfANarrowLowWindow) {
  REQUIRE_TMUX();
  FakeZubNode node;
  FakeVaultNode vault_node;
  Pane pane;
  TempDir work;
  const auto folder = work.path() / "Квартальный отчёт 2026" / "contracts-final";
  ASSERT_NO_FATAL_FAILURE(start_with_an_open_vault(pane, node, vault_node, folder, "q"));
  // Each key goes, and each view is read, once the program has drawn the screen and waits for a key.
  PaneControl control(pane);
  control.resize(30, 10);
  ASSERT_TRUE(control.settle_after_resize(30, 10)) << control.screen();
  pane.literal("1");
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("VAULT INFO")) << pane.screen();
  const std::string path = folder.string();
  bool seen = false;
  for (const std::string key : {"", "PPage", "PPage", "PPage", "PPage", "PPage", "NPage", "NPage", "NPage"}) {
    if (!key.empty()) {
      const PaneControl::Mark before = control.mark();
      pane.keys(key);
      ASSERT_TRUE(control.settle_after_input(before)) << key << "\n" << control.screen();
    }
    const std::string shown = control.screen();
    std::string joined;
    for (const std::string& row : lines_of(shown)) joined += row;
    const bool whole = joined.find(path) != std::string::npos;
    const bool part = shown.find("contracts-final") != std::string::npos || shown.find("Квартальный") != std::string::npos ||
                      shown.find("отчёт") != std::string::npos;
    EXPECT_TRUE(whole || !part) << "a part of the path in view:\n" << shown;
    if (whole) std::cout << "30x10, the vault's information with its path:\n" << shown << "\n";
    seen |= whole;
  }
  EXPECT_TRUE(seen) << "the path is never shown whole\n" << pane.screen();
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// The seed warning answered in a 30x10 window: "Cancelled." stands for a moment under the
// warning with the screen's title in view (the rest counted), not the rows the answer pushed up,
// and a resize meanwhile lays the screen out again at the new width. The moment is short, so the
// warning is answered until the screen is seen in it (each sight is held to the same).
TEST(VaultE2E, TheSeedWarningAnsweredInALowWindowKeepsItsTitle) {
  REQUIRE_TMUX();
  FakeZubNode node;
  FakeVaultNode vault_node;
  Pane pane;
  TempDir work;
  ASSERT_NO_FATAL_FAILURE(start_with_an_open_vault(pane, node, vault_node, work.path() / "vaults", "warned"));
  int seen = 0, seen_resized = 0;
  for (int attempt = 0; attempt < 5 && seen_resized == 0; ++attempt) {
    SCOPED_TRACE(attempt);
    pane.tmux("resize-window -t e2e -x 30 -y 10");
    std::this_thread::sleep_for(800ms);
    answer_prompt(pane, "> ", "7");
    ASSERT_TRUE(pane.wait_for("ZUB — VAULT SEED")) << pane.screen();
    ASSERT_TRUE(pane.waits_for_key_at("to cancel:")) << pane.screen();
    let_it_be_seen();
    pane.keys("Enter");
    std::string shown;
    const auto end = std::chrono::steady_clock::now() + kHangLimit;
    while (std::chrono::steady_clock::now() < end) {
      shown = pane.screen();
      if (shown.find("Cancelled.") != std::string::npos || shown.find("Disconnect") != std::string::npos) break;
    }
    if (shown.find("Cancelled.") != std::string::npos) {
      ++seen;
      std::cout << "30x10, the seed warning answered:\n" << shown << "\n";
      EXPECT_TRUE(shown.starts_with("ZUB — VAULT SEED")) << "the title is gone\n" << shown;
      pane.tmux("resize-window -t e2e -x 80 -y 24");
      const std::string wide = pane.screen();
      if (wide.find("Cancelled.") != std::string::npos && wide.find("Disconnect") == std::string::npos) {
        // The resize may still be on its way: the screen is looked at until it shows the new width.
        std::string laid = wide;
        for (int look = 0; look < 50 && laid.find("You are about to display your SEED PHRASE.") == std::string::npos &&
                           laid.find("Cancelled.") != std::string::npos;
             ++look) {
          std::this_thread::sleep_for(10ms);
          laid = pane.screen();
        }
        if (laid.find("Cancelled.") != std::string::npos) {
          ++seen_resized;
          std::cout << "the same, grown to 80x24:\n" << laid << "\n";
          EXPECT_TRUE(laid.starts_with("ZUB — VAULT SEED")) << laid;
          EXPECT_NE(laid.find("You are about to display your SEED PHRASE."), std::string::npos)
              << "not laid out again at the new width\n" << laid;
        }
      }
    }
    pane.tmux("resize-window -t e2e -x 80 -y 24");
    ASSERT_TRUE(pane.wait_for("Disconnect vault")) << pane.screen();
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_GT(seen, 0) << "the answered warning was never seen";
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// The number of the file the extract picker highlights ("> 12. name"), if that row is in view.
std::optional<int> highlighted_file(const std::string& screen) {
  static const std::regex row("(^|\n)> +([0-9]+)\\. ");
  std::smatch found;
  if (!std::regex_search(screen, found, row)) return std::nullopt;
  return std::stoi(found[2].str());
}

// The extract picker of a vault of twelve files in a 48x12 window: the highlighted file is in view
// when the picker opens and after every Up and Down; after PgDn took the view away from it, Enter
// brings it back into view and takes nothing, and the next Enter extracts it. A number typed with
// Enter for a file out of view highlights it and brings it into view first in the same way.
TEST(VaultE2E, TheExtractPickersHighlightIsInViewWheneverEnterTakesIt) {
  REQUIRE_TMUX();
  FakeZubNode node;
  FakeVaultNode vault_node;
  Pane pane;
  TempDir work;
  const auto out_dir = work.path() / "out";
  std::filesystem::create_directories(out_dir);
  ASSERT_NO_FATAL_FAILURE(start_with_an_open_vault(pane, node, vault_node, work.path() / "vaults", "picked"));
  auto name_of = [](int n) { return std::string("file-") + (n < 10 ? "0" : "") + std::to_string(n) + ".txt"; };
  auto content_of = [](int n) { return "the content of file " + std::to_string(n) + "\n"; };
  for (int n = 1; n <= 12; ++n) {
    const auto input = work.path() / name_of(n);
    { std::ofstream(input, std::ios::binary) << content_of(n); }
    answer_prompt(pane, "Disconnect vault", "3");
    answer_prompt(pane, "Input file path: ", input.string());
    ASSERT_TRUE(pane.wait_for("stored: " + name_of(n))) << pane.screen();
    answer_prompt(pane, "[Enter]", "");
    ASSERT_TRUE(pane.waits_for_key_at("epoch: " + std::to_string(n + 1) + "  sha256:")) << pane.screen();
  }
  PaneControl control(pane);
  control.resize(48, 12);
  ASSERT_TRUE(control.settle_after_resize(48, 12));

  // The picker with file `n` highlighted, waiting for a key.
  auto wait_highlight = [&](int n) {
    (void)pane.waits_for_key_when([&](const std::string& shown) { return highlighted_file(shown) == n; });
    return pane.screen();
  };
  auto press = [&](const std::string& key, int highlight) {
    pane.keys(key);
    const std::string shown = wait_highlight(highlight);
    EXPECT_EQ(highlighted_file(shown).value_or(0), highlight) << "after " << key << "\n" << shown;
    EXPECT_EQ(shown.find("Output path"), std::string::npos) << "after " << key << "\n" << shown;
    return shown;
  };
  auto extracted = [&](int n) {
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Output path (folder or full file path): ", out_dir.string() + "/"));
    ASSERT_TRUE(pane.wait_for("extracted to:")) << pane.screen();
    EXPECT_EQ(read_file(out_dir / name_of(n)), content_of(n));
    answer_prompt(pane, "[Enter]", "");
    ASSERT_TRUE(pane.waits_for_key_at("ZUB — LOCAL VAULT")) << pane.screen();
  };

  // The vault menu at 48x12 shows its title, not all of its rows.
  answer_prompt(pane, "ZUB — LOCAL VAULT", "4");
  const std::string opened = wait_highlight(1);
  std::cout << "the extract picker opened at 48x12:\n" << opened << "\n";
  ASSERT_EQ(highlighted_file(opened).value_or(0), 1) << "the highlighted file is not in view\n" << opened;
  press("Up", 12);
  press("Down", 1);
  for (int n = 2; n <= 5; ++n) press("Down", n);
  std::string paged;
  for (int i = 0; i < 3 && highlighted_file(paged = pane.screen()); ++i) {
    pane.keys("NPage");
    ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  }
  paged = pane.screen();
  std::cout << "paged away from the highlighted file:\n" << paged << "\n";
  ASSERT_FALSE(highlighted_file(paged)) << "PgDn never took the view away from the highlighted file\n" << paged;
  std::cout << "Enter:\n" << press("Enter", 5) << "\n";
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(extracted(5));

  answer_prompt(pane, "ZUB — LOCAL VAULT", "4");
  ASSERT_EQ(highlighted_file(wait_highlight(1)).value_or(0), 1) << pane.screen();
  pane.literal("11");
  std::cout << "11 and Enter:\n" << press("Enter", 11) << "\n";
  pane.keys("Enter");
  ASSERT_NO_FATAL_FAILURE(extracted(11));
  EXPECT_FALSE(std::filesystem::exists(out_dir / name_of(1)));
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// A vault of long names that differ only near their end, through the real binary: the extract
// picker at 100 and at 30 columns shows each name whole (at 30 the highlighted one, as Down moves
// through them), and the delete question at 30x10 names the file it deletes whole: "1" then
// deletes that one and leaves its twin.
TEST(VaultE2E, LongNamesThatDifferAtTheirEndAreToldApart) {
  REQUIRE_TMUX();
  const std::string phrase = abandon_art_phrase();
  VaultNodeAway away("names_vault.bin");
  auto& [node, pane, work, container] = away;
  std::vector<std::string> names;
  for (int i = 1; i <= 5; ++i) names.push_back("longer_name_number_" + std::to_string(i) + "_for_picker_test.txt");
  const std::string kept = "quarterly_report_2025_final_version_A.txt";
  const std::string deleted = "quarterly_report_2025_final_version_B.txt";
  names.push_back(kept);
  names.push_back(deleted);
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : names) files.emplace_back(name, "the content of " + name);
  ASSERT_NO_FATAL_FAILURE(make_vault_file(pane, container, "names", 1, phrase, files, true));
  pane.start(ZUB_E2E_CLI, "", "ZUB_NODE_URL=" + shell_quote(node.base_url()) + " ");
  ASSERT_NO_FATAL_FAILURE(open_the_vault_file_on_a_first_run(pane, container, phrase));
  ASSERT_NO_FATAL_FAILURE(enter_until_vault_menu(pane));

  // The screen's lines as a selection copies them: a value the terminal wrapped is one line.
  const auto joined = [&pane] { return pane.tmux("capture-pane -p -J -t e2e"); };
  const auto shows_whole = [](const std::string& screen, const std::string& name) {
    for (const std::string& line : lines_of(screen))
      if (line.find(name) != std::string::npos) return true;
    return false;
  };
  // 100 columns: the picker shows every name whole.
  answer_prompt(pane, "Disconnect vault", "4");
  ASSERT_TRUE(pane.waits_for_key_at("Esc back")) << pane.screen();
  const std::string wide = joined();
  std::cout << "the extract picker at 100 columns:\n" << wide << "\n";
  for (const std::string& name : names) EXPECT_TRUE(shows_whole(wide, name)) << name << "\n" << wide;
  pane.keys("Escape");
  ASSERT_TRUE(pane.waits_for_key_at("Disconnect vault")) << pane.screen();

  // 30 columns: each file highlighted in turn is in view with its name whole.
  PaneControl control(pane);
  control.resize(30, 10);
  ASSERT_TRUE(control.settle_after_resize(30, 10));
  pane.literal("4");
  pane.keys("Enter");
  for (std::size_t n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    const std::string row = "> " + std::string(n < 10 ? " " : "") + std::to_string(n) + ". ";
    ASSERT_TRUE(pane.waits_for_key_at(row)) << joined();
    const std::string shown = joined();
    if (n == 1 || n == 5) std::cout << "the extract picker at 30x10, file " << n << " highlighted:\n" << shown << "\n";
    EXPECT_TRUE(shows_whole(shown, row + names[n - 1])) << shown;
    pane.keys("Down");
  }
  pane.keys("Escape");
  ASSERT_TRUE(pane.waits_for_key_at("ZUB — LOCAL VAULT")) << pane.screen();

  // The delete question at 30x10 names the file whole, and "1" deletes that one.
  pane.literal("5");
  pane.keys("Enter");
  answer_prompt(pane, "sha256):", "7");
  ASSERT_TRUE(pane.waits_for_key_at("Yes, delete")) << pane.screen();
  let_it_be_seen();
  const std::string asked = joined();
  std::cout << "the delete question at 30x10:\n" << asked << "\n";
  EXPECT_TRUE(shows_whole(asked, "Delete " + deleted + "?")) << asked;
  pane.literal("1");
  // What the delete wrote last is in view once it waits (the vault's sync put off), what came
  // before it counted above.
  ASSERT_TRUE(pane.waits_for_key_at("CLI will sync it with the node")) << pane.screen();
  control.resize(100, 32);
  ASSERT_TRUE(control.settle_after_resize(100, 32));
  ASSERT_NO_FATAL_FAILURE(enter_until_vault_menu(pane));
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.stty_done())) << pane.screen();

  names.pop_back();
  EXPECT_EQ(live_files(pane, container, phrase), names);
}

// The delete question takes only a "1" pressed after it was seen: one typed ahead with the file's
// number, or one that comes with the resize that first shows the question (from 30x6, too low for
// it, to 48x16), deletes nothing, and the question waits; a "1" pressed once the question stood in
// view the time it takes to see it deletes the file.
TEST(VaultE2E, ADeleteIsTakenOnlyFromAKeyPressedAfterTheQuestionWasSeen) {
  REQUIRE_TMUX();
  const std::string phrase = abandon_art_phrase();
  VaultNodeAway away("seen_vault.bin");
  auto& [node, pane, work, container] = away;
  const std::string name = "ledger_2026.txt";
  ASSERT_NO_FATAL_FAILURE(make_vault_file(pane, container, "seen", 1, phrase, {{name, "the ledger"}}, true));
  pane.start(ZUB_E2E_CLI, "", "ZUB_NODE_URL=" + shell_quote(node.base_url()) + " ");
  ASSERT_NO_FATAL_FAILURE(open_the_vault_file_on_a_first_run(pane, container, phrase));
  ASSERT_NO_FATAL_FAILURE(enter_until_vault_menu(pane));
  PaneControl control(pane);

  // The file's number, Enter and "1" typed together: the "1" was typed before the question.
  answer_prompt(pane, "Disconnect vault", "5");
  ASSERT_TRUE(pane.waits_for_key_at("File (number / name / sha256):")) << pane.screen();
  {
    const PaneControl::Mark before = control.mark();
    control.command("send-keys -t e2e -l 1 ; send-keys -t e2e Enter ; send-keys -t e2e -l 1", 3);
    ASSERT_TRUE(control.settle_after_input(before));
  }
  ASSERT_TRUE(pane.wait_for("Yes, delete")) << pane.screen();
  std::this_thread::sleep_for(app::kTimeToSee);
  ASSERT_TRUE(control.settle());
  const std::string ahead = control.screen();
  std::cout << "\"1\" typed ahead of the delete question:\n" << ahead << "\n";
  EXPECT_EQ(ahead.find("deleted from index"), std::string::npos) << "deleted unseen\n" << ahead;
  EXPECT_NE(ahead.find("Yes, delete"), std::string::npos) << ahead;
  let_it_be_seen();
  pane.literal("2");
  ASSERT_NO_FATAL_FAILURE(enter_until_vault_menu(pane));

  // At 30x6 the question needs a larger window; enlarged with "1": nothing is deleted.
  control.resize(30, 6);
  ASSERT_TRUE(control.settle_after_resize(30, 6));
  pane.literal("5");
  pane.keys("Enter");
  answer_prompt(pane, "sha256):", "1");
  // The question waits for a key when the "1" comes with the resize.
  ASSERT_TRUE(pane.waits_for_key_at("(needs")) << pane.screen();
  const std::string low = pane.screen();
  std::cout << "the delete question at 30x6:\n" << low << "\n";
  ASSERT_NE(low.find("(needs"), std::string::npos) << low;
  ASSERT_TRUE(control.resize_with_keys(48, 16, "-l 1"));
  std::this_thread::sleep_for(app::kTimeToSee);
  ASSERT_TRUE(control.settle());
  const std::string grown = control.screen();
  std::cout << "enlarged to 48x16 with \"1\":\n" << grown << "\n";
  EXPECT_EQ(grown.find("deleted from index"), std::string::npos) << "deleted unseen\n" << grown;
  EXPECT_NE(grown.find("Yes, delete"), std::string::npos) << grown;

  let_it_be_seen();
  pane.literal("1");
  ASSERT_TRUE(pane.wait_for("deleted from index")) << pane.screen();
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.stty_done())) << pane.screen();
}


// A wrong password holds the next try back a moment ("retry in 2s..."). Text typed meanwhile (a
// person retyping the password) is on no screen, while it waits or after, and is no part of the
// next try: the password typed once the prompt is back opens the vault.
TEST(VaultE2E, TextTypedWhileAWrongPasswordHoldsTheNextTryIsNeitherShownNorTaken) {
  REQUIRE_TMUX();
  const std::string phrase = abandon_art_phrase();
  VaultNodeAway away("typed_vault.bin");
  auto& [node, pane, work, container] = away;
  ASSERT_NO_FATAL_FAILURE(make_vault_file(pane, container, "typed", 1, phrase, {}, true));
  pane.start(ZUB_E2E_CLI, "", "ZUB_NODE_URL=" + shell_quote(node.base_url()) + " ");
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  answer_prompt(pane, "choose section:", "4");
  answer_prompt(pane, "Local storage", "1");
  answer_prompt(pane, "Open local Vault", "2");
  answer_prompt(pane, "Storage file: ", container.string());
  answer_prompt(pane, "Vault password: ", "not-the-password");
  ASSERT_TRUE(pane.wait_for("retry in")) << pane.screen();
  pane.literal("Typed-During-The-Wait");
  const auto typed_shown = [](const std::string& screen) {
    return screen.find("Typed") != std::string::npos || screen.find("The-Wait") != std::string::npos;
  };
  // The prompt is back once it stands under the refusal.
  const auto asked_again = [](const std::string& screen) {
    const auto refused = screen.find("wrong password (1/3)");
    return refused != std::string::npos && screen.find("Vault password:", refused) != std::string::npos;
  };
  std::string screen;
  do {
    screen = pane.screen();
    ASSERT_FALSE(typed_shown(screen)) << "typed text on the screen while the next try waits\n" << screen;
  } while (!pane.waits_for_key_when(asked_again, 50ms));
  screen = pane.screen();
  std::cout << "the prompt back after the wait:\n" << screen << "\n";
  EXPECT_FALSE(typed_shown(screen)) << screen;
  ASSERT_NO_FATAL_FAILURE(answer_challenge(pane, phrase));
  ASSERT_TRUE(pane.wait_for("connected vault:")) << pane.screen();
  screen = pane.screen();
  EXPECT_FALSE(typed_shown(screen)) << screen;
  EXPECT_EQ(screen.find("wrong password (2/3)"), std::string::npos) << screen;
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.stty_done())) << pane.screen();
  pane.expect_sane_terminal();
}

// The delete list of a vault whose files each take more rows than a low window has for them (a
// file's row holds its whole digest) says once what window it needs, never one notice alike for
// each file; the window it names shows a file whole, one a row lower does not.
TEST(VaultE2E, TheDeleteListInALowWindowSaysOnceTheWindowItNeeds) {
  REQUIRE_TMUX();
  const std::string phrase = abandon_art_phrase();
  VaultNodeAway away("listed_vault.bin");
  auto& [node, pane, work, container] = away;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 1; i <= 5; ++i) files.emplace_back("file_" + std::to_string(i) + ".txt", "content " + std::to_string(i));
  ASSERT_NO_FATAL_FAILURE(make_vault_file(pane, container, "listed", 1, phrase, files, true));
  pane.start(ZUB_E2E_CLI, "", "ZUB_NODE_URL=" + shell_quote(node.base_url()) + " ");
  ASSERT_NO_FATAL_FAILURE(open_the_vault_file_on_a_first_run(pane, container, phrase));
  ASSERT_NO_FATAL_FAILURE(enter_until_vault_menu(pane));
  answer_prompt(pane, "Disconnect vault", "5");
  ASSERT_TRUE(pane.wait_for("sha256):")) << pane.screen();
  PaneControl control(pane);
  ASSERT_TRUE(control.settle());
  const auto shown_at = [&](std::size_t cols, std::size_t rows) {
    control.resize(cols, rows);
    EXPECT_TRUE(control.settle_after_resize(cols, rows));
    return control.screen();
  };
  static const std::regex notice(R"(\(needs (?:a window of )?([0-9]+) rows\))");
  const auto notices_in = [](const std::string& screen) {
    return std::distance(std::sregex_iterator(screen.begin(), screen.end(), notice), std::sregex_iterator());
  };
  std::size_t noticed = 0;
  for (const auto& [cols, rows] : {std::pair<std::size_t, std::size_t>{30, 8}, {30, 7}, {24, 8}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    const std::string low = shown_at(cols, rows);
    std::cout << "the delete list at " << cols << "x" << rows << ":\n" << low << "\n";
    EXPECT_EQ(notices_in(low), 1) << low;
    std::smatch m;
    if (!std::regex_search(low, m, notice)) continue;
    ++noticed;
    const std::size_t needs = std::stoul(m[1].str());
    ASSERT_GT(needs, rows) << low;
    const std::string named = shown_at(cols, needs);
    EXPECT_EQ(notices_in(named), 0) << named;
    EXPECT_NE(named.find(". file_"), std::string::npos) << named;
    const std::string lower = shown_at(cols, needs - 1);
    EXPECT_EQ(notices_in(lower), 1) << lower;
  }
  EXPECT_GT(noticed, 0u);
  pane.terminate_program();
  pane.expect_sane_terminal();
}

}  // namespace
}  // namespace zub::test

