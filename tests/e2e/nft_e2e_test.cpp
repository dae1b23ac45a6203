// The NFT section in the real binary: main-menu key 6 opens the NFT menu; a file is minted from
// the File NFT screen (prepared, signed with the new profile's keys and drafted locally), shown
// under My NFT, and an ephemeral token minted from the Ephemeral NFT screen, all against a local
// NFT node that checks the creator signatures itself.

#include <fstream>

#include "e2e/pane.hpp"
#include "support/fake_nft_node.hpp"
#include "support/tls_cert.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;


TEST(NftE2E, MintFromTheFileScreenListMineAndMintAnEphemeralToken) {
  REQUIRE_TMUX();
  FakeNftNode node;
  // The interactive mode probes its node before the main menu.
  node.server().reply("GET", "/health", 200, R"({"ok":true})");
  node.server().reply("GET", "/node/status", 200,
                      R"({"chain_id":"zub-test","height":1,"genesis_hash":")" +
                          std::string(64, '0') + "\"}");
  Pane pane;
  TempDir work;
  const auto picture = work.path() / "harbour.png";
  { std::ofstream(picture, std::ios::binary) << std::string(70000, 'h'); }
  const auto memo = work.path() / "memo.txt";
  { std::ofstream(memo, std::ios::binary) << "self-destructing memo"; }

  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"),
             "ZUB_CONTROL_TOKEN=node-control-token ");
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));

  answer_prompt(pane, "choose section:", "6");
  ASSERT_TRUE(pane.wait_for("ZUB - NFT")) << pane.screen();
  answer_prompt(pane, "My NFT", "1");
  answer_prompt(pane, "Mint File NFT", "1");
  answer_prompt(pane, "File path: ", picture.string());
  answer_prompt(pane, "NFT name [harbour]: ", "");
  answer_prompt(pane, "Description: ", "quay at dawn");
  answer_prompt(pane, "MIME type [image/png]: ", "");
  answer_prompt(pane, "Creator royalty % 0..10 [0]: ", "1,5");
  ASSERT_TRUE(pane.wait_for("Press Enter to continue...")) << pane.screen();
  const auto nfts = node.nfts();
  ASSERT_EQ(nfts.size(), 1u) << pane.screen();
  const auto& minted = nfts.begin()->second;
  EXPECT_EQ(minted.name, "harbour");
  EXPECT_EQ(minted.chunk_count, 2u);
  EXPECT_NE(pane.screen().find("1.50% (150 bps)"), std::string::npos) << pane.screen();
  EXPECT_NE(pane.screen().find("asset_id:    " + minted.asset_id), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(pane.data() / "nft" / "drafts" /
                                      (minted.asset_id + ".json")));
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");

  answer_prompt(pane, "List File NFT", "0");
  answer_prompt(pane, "My NFT", "5");
  ASSERT_TRUE(pane.wait_for("count: 1")) << pane.screen();
  EXPECT_NE(pane.screen().find(minted.asset_id.substr(0, 20)), std::string::npos);
  answer_prompt(pane, "Press Enter to continue...", "");

  answer_prompt(pane, "My NFT", "3");
  answer_prompt(pane, "Burn token", "1");
  answer_prompt(pane, "File path: ", memo.string());
  answer_prompt(pane, "MIME type [application/octet-stream]: ", "txt");
  answer_prompt(pane, "Owner QIP [", "");
  answer_prompt(pane, "TTL seconds [86400]: ", "3600");
  answer_prompt(pane, "Burn after first view (y/N): ", "y");
  answer_prompt(pane, "Max views (Enter = unlimited): ", "");
  answer_prompt(pane, "Burn at unix epoch (Enter = none): ", "");
  ASSERT_TRUE(pane.wait_for("token_id:")) << pane.screen();
  const auto tokens = node.ephemeral_tokens();
  ASSERT_EQ(tokens.size(), 1u) << pane.screen();
  const auto& token = tokens.begin()->second;
  EXPECT_EQ(token.content_type, "text/plain");
  EXPECT_EQ(token.owner_qip, minted.owner_qip);
  EXPECT_TRUE(token.burn_on_view);
  EXPECT_EQ(token.expires_at, 1'700'003'600u);
  answer_prompt(pane, "Press Enter to continue...", "");

  ASSERT_TRUE(pane.waits_for_key_at("Burn token")) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.waits_for_key_at("Verify NFT")) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// The console's node comes from its settings, not from a server named for this run: a control
// token in the environment stays on this machine when that node is elsewhere. 0.0.0.0 reaches the
// local HTTPS node but is no loopback host (the certificate is not checked, under --insecure).
TEST(NftE2E, AControlTokenNeverLeavesForANodeTheUserDidNotName) {
  REQUIRE_TMUX();
  TestCertificate cert;
  FakeNftNode node(cert);
  node.server().reply("GET", "/health", 200, R"({"ok":true})");
  node.server().reply(
      "GET", "/node/status", 200,
      R"({"chain_id":"zub-test","height":1,"genesis_hash":")" + std::string(64, '0') + "\"}");
  const std::string remote = "https://0.0.0.0:" + std::to_string(node.server().port());
  Pane pane;
  pane.start(ZUB_E2E_CLI, "--insecure " + shell_quote(remote + "/chat/?node=node1"),
             "ZUB_CLI_ALLOW_INSECURE_TLS=1 ZUB_CONTROL_TOKEN=node-control-token ");
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));

  answer_prompt(pane, "choose section:", "6");
  ASSERT_TRUE(pane.wait_for("ZUB - NFT")) << pane.screen();
  answer_prompt(pane, "My NFT", "3");
  answer_prompt(pane, "Burn token", "3");
  answer_prompt(pane, "token_id: ", "tok-1");
  ASSERT_TRUE(pane.wait_for("Press Enter to continue...")) << pane.screen();

  std::size_t burns = 0;
  for (const auto& r : node.server().requests()) {
    if (r.method != "POST" || !r.path.ends_with("/burn")) continue;
    ++burns;
    EXPECT_FALSE(r.header("x-control-token").has_value()) << r.path;
  }
  EXPECT_EQ(burns, 1u) << pane.screen();
  EXPECT_NE(pane.screen().find("The control token is sent only to a node on this computer"),
            std::string::npos)
      << pane.screen();
  pane.terminate_program();
  pane.expect_sane_terminal();
}

}  // namespace
}  // namespace zub::test
