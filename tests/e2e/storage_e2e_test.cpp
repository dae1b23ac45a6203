// Cloud storage in the real binary: main-menu key 4 opens the storage hub; the cloud settings are
// saved (the API key pasted), a file is uploaded through the storage screens, downloaded again
// into a new file and compared with the original; the storage server holds only the sealed blob,
// and the settings file shows neither the URL nor the key.

#include <fstream>
#include <regex>

#include "e2e/pane.hpp"
#include "support/files.hpp"
#include "support/fake_storage_server.hpp"
#include "support/fake_zub_node.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;



// The steps build on one another: the saved settings point the client at the fake server, the
// upload prints the cid that the download asks for, and the history must then list both transfers.
TEST(StorageE2E, SettingsUploadDownloadThroughTheHub) {
  REQUIRE_TMUX();
  FakeZubNode node;
  FakeStorageServer server("e2e-storage-token");
  Pane pane;
  TempDir work;
  const auto input = work.path() / "photo one.jpg";
  std::string content;
  // 13 is odd, so the bytes run through all 256 values before repeating, zero and newline
  // included; a transfer that treated the file as text would not give the same 20000 bytes back.
  for (int i = 0; i < 20000; ++i) content += static_cast<char>(i * 13);
  { std::ofstream(input, std::ios::binary) << content; }
  pane.tmux("resize-window -t e2e -x 120 -y 40");
  // The download is later given a bare name, so the shell's directory decides where it lands; the
  // final comparison reads it from here.
  pane.literal("cd " + shell_quote(work.path().string()));
  pane.keys("Enter");

  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));

  answer_prompt(pane, "choose section:", "4");
  ASSERT_TRUE(pane.wait_for("ZUB — STORAGE HUB")) << pane.screen();
  // The status panel on the right of a wide console.
  ASSERT_TRUE(pane.wait_for("┌ STORAGE")) << pane.screen();
  EXPECT_NE(pane.screen().find("CLOSED"), std::string::npos) << pane.screen();

  answer_prompt(pane, "Cloud settings", "5");
  // The address is typed with a trailing slash, and the hub's status line is later expected to
  // show it without one.
  answer_prompt(pane, "Node URL:", server.base_url() + "/");
  ASSERT_TRUE(pane.waits_for_key_at("API key:")) << pane.screen();
  pane.paste("e2e-storage-token");
  // Gives an echo time to reach the screen; checked at once, the absence of the key would prove
  // nothing.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(pane.screen().find("e2e-storage-token"), std::string::npos) << "read hidden: " << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Settings saved.")) << pane.screen();
  EXPECT_EQ(pane.screen().find("e2e-storage-token"), std::string::npos) << pane.screen();
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("API: set")) << pane.screen();
  EXPECT_NE(pane.screen().find("Cloud: " + server.base_url() + "\u00a0\u00a0|"), std::string::npos);
  const std::string sealed_settings = read_file(pane.data() / "cloud_settings.xenc");
  EXPECT_EQ(sealed_settings.find("e2e-storage-token"), std::string::npos);
  EXPECT_EQ(sealed_settings.find("127.0.0.1"), std::string::npos);

  answer_prompt(pane, "Download from cloud", "3");
  ASSERT_TRUE(pane.wait_for("E2E encrypted — node sees only ciphertext")) << pane.screen();
  // The first argument is only text that shows the menu is up, the second is the choice: the same
  // "History" row is awaited before 3, 4, 6 and q.
  answer_prompt(pane, "History", "3");
  ASSERT_TRUE(pane.waits_for_key_at("file or folder path >")) << pane.screen();
  // The name contains a space and the path arrives quoted with blanks around it, so the prompt has
  // to strip both to find the file.
  pane.paste(" \"" + input.string() + "\" ");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("✓ uploaded & encrypted")) << pane.screen();
  const std::string uploaded = pane.screen();
  std::smatch found;
  // The match keeps iterators into the searched string, so the screen is held in a named variable.
  ASSERT_TRUE(std::regex_search(uploaded, found, std::regex("cid       : ([0-9a-f]{32})"))) << uploaded;
  const std::string cid = found[1].str();
  // An unknown cid gives an empty blob, which fails the size check below instead of throwing.
  const std::string blob = server.blob(cid).value_or("");
  // Sealing adds a fixed 93 bytes here: 20000 become 20093.
  EXPECT_EQ(blob.size(), content.size() + 93);
  EXPECT_TRUE(blob.starts_with("XENC"));
  EXPECT_EQ(blob.find(content.substr(0, 64)), std::string::npos);
  EXPECT_EQ(server.name_of(cid), "photo one.jpg.xenc");
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");

  answer_prompt(pane, "History", "4");
  answer_prompt(pane, "file cid >", cid);
  // The .xenc ending is dropped on saving, so this answer produces copy.jpg.
  answer_prompt(pane, "save as (new name here, no path; a folder upload becomes a folder of that name) >", "copy.jpg.xenc");
  ASSERT_TRUE(pane.wait_for("✓ decrypted & saved → copy.jpg")) << pane.screen();
  EXPECT_EQ(read_file(work.path() / "copy.jpg"), content);
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");

  answer_prompt(pane, "History", "6");
  ASSERT_TRUE(pane.wait_for("↓ download")) << pane.screen();
  EXPECT_NE(pane.screen().find("↑ upload"), std::string::npos) << pane.screen();
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");

  // The first q returns to the hub, the second to the main menu.
  answer_prompt(pane, "History", "q");
  answer_prompt(pane, "ZUB — STORAGE HUB", "q");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  pane.terminate_program();
  pane.expect_sane_terminal();
}

}  // namespace
}  // namespace zub::test
