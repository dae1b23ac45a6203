// Cloud storage with the real zub_cli in a real terminal: the owner's ZUB Wallet password and the
// ML-KEM seed are typed (and pasted) at the hidden prompts, every request is signed, and the fake
// node storage API checks both signatures of each.

#include <regex>

#include "codec/hex.hpp"
#include "crypto/mlkem768.hpp"
#include "e2e/pane.hpp"
#include "support/fake_storage_node.hpp"
#include "support/files.hpp"
#include "wallet/recovery_key.hpp"
#include "wallet/zub_wallet_file.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

// Gives the first capture group of the first match. "" stands for no match as well as for an empty
// group, so a caller has to check for it.
std::string cloud_storage_first_match(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : "";
}

TEST(CloudStorageE2E, SignedPostQuantumUploadAndDownloadThroughTheHiddenPrompts) {
  REQUIRE_TMUX();
  FakeStorageNode node;
  Pane pane;
  const std::string password = "wallet-pw-for-storage";
  {
    // The wallet is created in this process but in the pane's data directory, where the CLI
    // started below looks for it. The braces end the override before the CLI runs.
    ScopedEnv env("ZUB_DATA_DIR", pane.data().string());
    auto key = wallet::zub_wallet_generate_recovery_key();
    ASSERT_TRUE(key);
    ASSERT_TRUE(wallet::zub_wallet_create(key->text(), as_bytes(password)));
  }
  const auto root = pane.data().parent_path();
  std::filesystem::create_directories(root / "album" / "2025");
  write_file(root / "album" / "a.txt", "first file\n");
  write_file(root / "album" / "2025" / "b.bin", std::string(5000, '\x7f'));
  Bytes seed(64, 0x40);  // its hex has "0" digits, so it is not also read as Base58
  // The public key comes from this seed, so the seed pasted at the download's prompt can unwrap
  // what the upload wrapped for that key.
  const auto kem = crypto::mlkem768::keygen(seed);
  write_file(root / "kyber.hex", codec::hex_encode(kem.encaps_key));
  const std::string env = "ZUB_NODE_URL=" + node.base_url() + " ZUB_STORAGE_KYBER_PUB_HEX=$(cat " +
                          (root / "kyber.hex").string() + ") ";

  pane.start(ZUB_E2E_CLI, "storage upload " + (root / "album").string() + " --key-scheme pq", env);
  // The password waits for the prompt: typed sooner, it could be echoed by the terminal before
  // input is hidden.
  ASSERT_TRUE(pane.waits_for_key_at("ZUB Wallet password for storage signature:")) << pane.screen();
  pane.literal(password);
  pane.keys("Enter");
  // Waits for an exit of whatever status, so a failed upload shows its screen at the status check
  // below instead of running into the timeout.
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
  std::string screen = pane.screen();
  EXPECT_NE(screen.find(pane.exited(0)), std::string::npos) << screen;
  EXPECT_EQ(screen.find(password), std::string::npos) << screen;
  // The 64 digits must stand unbroken on one row to match.
  const std::string upload_id = cloud_storage_first_match(screen, "upload_id\\s+: ([0-9a-f]{64})");
  ASSERT_FALSE(upload_id.empty()) << screen;

  const auto out = root / "restored";
  pane.start(ZUB_E2E_CLI, "storage download " + upload_id + " --unwrap-pq --out " + out.string(), env);
  ASSERT_TRUE(pane.waits_for_key_at("Recovery key:")) << pane.screen();
  pane.paste(codec::hex_encode(seed));
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("ZUB Wallet password for storage signature:")) << pane.screen();
  pane.literal(password);
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
  screen = pane.screen();
  EXPECT_NE(screen.find("cloud upload restored"), std::string::npos) << screen;
  EXPECT_NE(screen.find(pane.exited(0)), std::string::npos) << screen;
  // A prefix of 16 digits, here "40" eight times, is enough to find an echo even if the 128 digits
  // were broken over several rows.
  EXPECT_EQ(screen.find(codec::hex_encode(seed).substr(0, 16)), std::string::npos) << "the seed was echoed";

  EXPECT_EQ(read_file(out / "a.txt"), "first file\n");
  EXPECT_EQ(read_file(out / "2025" / "b.bin"), std::string(5000, '\x7f'));
  // Both files travel in one object, so the upload signs twice and the download once: 2 + 1 = 3.
  EXPECT_EQ(node.verified_signatures(), 3u);  // object, manifest, download
  EXPECT_TRUE(node.rejections().empty());
}

}  // namespace
}  // namespace zub::test
