// validator-deregister in the real binary on a real terminal: the recovery key pasted at the hidden
// prompt, the transaction signed and accepted by a fake chain that checks both signatures over
// the signing text it rebuilds.

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "codec/base58.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"
#include "pane.hpp"
#include "support/http_server.hpp"
#include "wallet/recovery_key.hpp"
#include "wallet/signer.hpp"

namespace zub::test {
namespace {

// The test holds the key itself, so it can work out the expected address and judge the submission
// independently. The chain's verdict comes back twice, as the HTTP status the program prints and
// through `verified`.
TEST(ValidatorE2E, DeregisterWithPastedKeyIsVerifiedByTheChain) {
  REQUIRE_TMUX();
  auto key = wallet::zub_wallet_generate_recovery_key();
  ASSERT_TRUE(key);
  const std::string recovery_key(key->text());
  auto signer = wallet::zub_signer_from_recovery_key(recovery_key);
  ASSERT_TRUE(signer);
  const std::string node = codec::base58_encode(Bytes(32, 0x44));

  auto chain = TestServer::http();
  chain->reply("GET", "/chain/info", 200, R"({"chain_id":"zub-e2e"})");
  // The account's last nonce is 41, so the signing text below expects 42, both as its own field
  // and at the end of the `validator_deregister_` part.
  chain->reply("GET", "/account/" + signer->zub_address, 200, R"({"nonce":41})");
  // Atomic because the handler sets it on a server thread while the test body reads it.
  std::atomic<bool> verified{false};
  chain->on("POST", "/tx/submit", [&](const httplib::Request& req, httplib::Response& res) {
    auto t = nlohmann::json::parse(req.body);
    // Everything but the payload comes from the test's own values, so a signature over another
    // address, nonce or node id fails.
    std::string text = "zub-e2e|" + signer->zub_address + "|42|0|validator_deregister|5000|0|" +
                       "validator_deregister_" + node + "_42|" + t["payload"].dump();
    auto pub = codec::base58_decode(t["public_key_b58"].get<std::string>(), 64);
    auto sig = codec::base58_decode(t["signature_b58"].get<std::string>(), 64);
    auto ed = crypto::ed25519_verify(*pub, as_bytes(text), *sig);
    auto pq = crypto::mldsa_verify_hex(as_bytes(text), t["dilithium_sig_hex"].get<std::string>(),
                                       t["dilithium_pubkey_hex"].get<std::string>());
    // The payload was signed as received, so it is also compared with the expected node id. `ed &&
    // *ed` asks first that the check ran, then that the signature matched.
    verified = ed && *ed && pq && *pq && t["payload"] == nlohmann::json{{"node_id", node}};
    res.status = verified ? 200 : 400;
    res.set_content(verified ? "accepted" : "rejected", "text/plain");
  });

  Pane pane;
  pane.start(ZUB_E2E_CLI, "validator-deregister --node-id " + node + " --api " + chain->base_url());
  ASSERT_TRUE(pane.wait_for("owner/founder ZUB Wallet recovery key:")) << pane.screen();
  pane.paste(recovery_key + "\n");
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  std::string screen = pane.screen();
  EXPECT_NE(screen.find("status: 200 OK\n  accepted\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find(pane.exited(0)), std::string::npos) << screen;
  // Twelve characters are enough to show a leak, and a short prefix is less likely than the whole
  // key to be split by a row's end.
  EXPECT_EQ(screen.find(recovery_key.substr(0, 12)), std::string::npos) << screen;
  EXPECT_TRUE(verified);
  pane.expect_sane_terminal();
}

}  // namespace
}  // namespace zub::test
