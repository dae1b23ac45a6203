// The test build of the client in a real terminal: the status line shows the fingerprint of the
// pinned genesis anchor on the start screen, and on the main menu whether the linked node runs
// the pinned genesis.

#include <fstream>

#include <nlohmann/json.hpp>

#include "e2e/pane.hpp"
#include "release/executable.hpp"
#include "release/release_server.hpp"

namespace zub::release {
namespace {

using namespace std::chrono_literals;
using zub::test::kHangLimit;
using zub::test::Pane;
using zub::test::shell_quote;

// Reads an expected value from the anchor fixture, so the test holds no copy of it. A file that
// cannot be read or a missing member throws and fails the test.
std::string vector_member(const std::string& name) {
  std::ifstream in(std::string(ZUB_TEST_VECTORS_DIR) + "/genesis/anchor.json");
  return nlohmann::json::parse(in).at(name).get<std::string>();
}

// Waits for the prompt before typing, so no key arrives early. Empty text sends Enter alone. A
// failed ASSERT_TRUE returns from this helper only, not from the calling test.
void answer(const Pane& pane, const std::string& asked, const std::string& text,
            std::chrono::milliseconds limit = kHangLimit) {
  ASSERT_TRUE(pane.waits_for_key_at(asked, limit)) << "waiting for: " << asked << "\n" << pane.screen();
  if (!text.empty()) pane.literal(text);
  pane.keys("Enter");
}

TEST(TestnetShellE2E, StatusLineShowsTheAnchorAndTheNodesGenesis) {
  REQUIRE_TMUX();
  fx::FakeReleaseServer release;
  // The history must list the digest of the very executable that is started, or its own release
  // check would refuse it.
  const std::string self = file_sha256(ZUB_CLI_TESTNET).value().sha256;
  release.publish("next", "0.3.0", 7, {{self, "0.2.0", "active", 6}});
  auto node = zub::test::TestServer::http();
  node->reply("GET", "/health", 200, "{}");
  // The node reports the hash of the pinned anchor, which is what the check mark awaited below
  // depends on.
  node->reply("GET", "/node/status", 200,
              nlohmann::json{{"genesis_hash", vector_member("genesis_hash_hex")}}.dump());

  Pane pane;
  const std::filesystem::path pem = pane.data() / "roots.pem";
  std::ofstream(pem) << release.cert().pem();
  const std::string link = node->base_url() + "/chat/?node=node1";
  // Without these two variables the client would fall back to an unusable API base and have no
  // root certificates.
  pane.start(ZUB_CLI_TESTNET, shell_quote(link),
             "ZUB_TESTNET_API_BASE=" + shell_quote(release.base()) +
                 " ZUB_TESTNET_ROOTS_PEM=" + shell_quote(pem.string()) + " ");

  // The status line shows just the first 12 hex digits of the key, which are 6 bytes, then an
  // ellipsis.
  const std::string fingerprint = "Trust " + vector_member("ed25519_pubkey_hex").substr(0, 12) + "…";
  answer(pane, "1 · EN      2 · RU", "");
  ASSERT_TRUE(pane.wait_for(fingerprint)) << pane.screen();
  answer(pane, "Local profile not found", "1");
  answer(pane, "Create profile password:", "e2e-password-1");
  answer(pane, "Confirm profile password:", "e2e-password-1");
  ASSERT_TRUE(pane.waits_for_key_at("Show key")) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
  // Waits for the mark separately, as the menu may be drawn before the node has answered.
  ASSERT_TRUE(pane.wait_for("genesis ✓")) << pane.screen();
  EXPECT_NE(pane.screen().find(fingerprint), std::string::npos) << pane.screen();
  pane.terminate_program();
  pane.expect_sane_terminal();
}

}  // namespace
}  // namespace zub::release
