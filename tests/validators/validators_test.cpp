// The validator transactions against a fake chain API that rebuilds the signing text from the
// transaction it receives and checks the Ed25519 and ML-DSA-65 signatures before it accepts.

#include "validators/validators.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/lang.hpp"
#include "codec/base58.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"
#include "platform/terminal.hpp"
#include "support/env.hpp"
#include "support/fake_terminal.hpp"
#include "support/http_server.hpp"
#include "secure_fs/what_stands.hpp"
#include "wallet/recovery_key.hpp"
#include "wallet/signer.hpp"

namespace zub::validators {
namespace {

// The results on the fake terminal, in order with the prompts written there.
void on_console(std::string_view text) {
  (void)platform::console().write(text);
  (void)platform::console().flush();
}

// 32 bytes of 0x11, 0x22 and 0x33 in base58: three valid validator keys.
std::string key_b58(std::uint8_t fill) { return codec::base58_encode(Bytes(32, fill)); }

// One transaction as the node received it, with the verdict on each signature kept apart so that a
// failing test shows which of the two is wrong.
struct Submitted {
  nlohmann::json tx;
  bool ed25519_ok = false;
  bool mldsa_ok = false;
};

// Stands in for the node: a test registers the replies for the chain id and the account nonce,
// runs a command, and then reads from submitted_ what was posted. The handler keeps a pointer to
// this object, so it must stay where it was built.
class FakeChain {
 public:
  FakeChain() {
    server_->on("POST", "/tx/submit", [this](const httplib::Request& req, httplib::Response& res) {
      Submitted s;
      s.tx = nlohmann::json::parse(req.body);
      const nlohmann::json& t = s.tx;
      // The signed text is made of the fields in this order, joined by '|', with the payload last
      // as compact JSON. nlohmann::json keeps object keys sorted, so the client has to sign the
      // sorted form whatever order it sends. A change of order or separator on one side alone
      // makes both signatures fail.
      std::string text = t["chain_id"].get<std::string>() + "|" + t["sender"].get<std::string>() +
                         "|" + std::to_string(t["nonce"].get<std::uint64_t>()) + "|" +
                         std::to_string(t["expiry_height"].get<std::uint64_t>()) + "|" +
                         t["tx_type"].get<std::string>() + "|" +
                         std::to_string(t["fee"].get<std::uint64_t>()) + "|" +
                         std::to_string(t["priority_fee"].get<std::uint64_t>()) + "|" +
                         t["command_id"].get<std::string>() + "|" + t["payload"].dump();
      auto pub = codec::base58_decode(t["public_key_b58"].get<std::string>(), 64);
      auto sig = codec::base58_decode(t["signature_b58"].get<std::string>(), 64);
      if (pub && sig) {
        auto ok = crypto::ed25519_verify(*pub, as_bytes(text), *sig);
        // The verification can fail as a call or answer false; both count as a bad signature.
        s.ed25519_ok = ok && *ok;
      }
      auto pq = crypto::mldsa_verify_hex(as_bytes(text), t["dilithium_sig_hex"].get<std::string>(),
                                         t["dilithium_pubkey_hex"].get<std::string>());
      s.mldsa_ok = pq && *pq;
      bool good = s.ed25519_ok && s.mldsa_ok;
      // Recorded whether or not the signatures hold, so tests can inspect a rejected transaction
      // too. `t` refers into s.tx and must not be read after this move.
      submitted_.push_back(std::move(s));
      // submit_status_ applies just to correctly signed transactions; a bad signature gets 400
      // whatever the test has set.
      res.status = good ? submit_status_ : 400;
      res.set_content(good ? refused_body_.empty() ? R"({"accepted":true})" : refused_body_
                           : R"({"error":"bad signature"})",
                      "application/json");
    });
  }

  std::unique_ptr<test::TestServer> server_ = test::TestServer::http();
  std::vector<Submitted> submitted_;
  int submit_status_ = 200;
  std::string refused_body_;  // the body of a signed submission the chain refuses by status
};

// Gives each test a fresh recovery key and the address derived from it. The address is part of the
// account path, so a command that derived another sender would not reach the nonce the test
// registered.
class ValidatorCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto key = wallet::zub_wallet_generate_recovery_key();
    ASSERT_TRUE(key);
    // Copied into a string of the fixture, because `key` ends with SetUp while the tests type the
    // text into the terminal later.
    recovery_key_ = std::string(key->text());
    auto signer = wallet::zub_signer_from_recovery_key(recovery_key_);
    ASSERT_TRUE(signer);
    sender_ = signer->zub_address;
  }

  // Takes the words by value, so a table of cases stays unchanged. The three slashes check that
  // the address is trimmed: the submission report below is expected to name it without them.
  std::vector<std::string> with_api(std::vector<std::string> words, const FakeChain& chain) {
    words.push_back("--api");
    words.push_back(chain.server_->base_url() + "///");
    return words;
  }

  test::SandboxDataDir data_;
  test::ScopedEnv mnemonic_{"ZUB_MNEMONIC", std::nullopt};
  // Absent rather than empty: the command refuses to run even when this variable is set to "", so
  // a value inherited from the developer's shell would break the tests here.
  test::ScopedEnv recovery_env_{"ZUB_WALLET_RECOVERY_KEY", std::nullopt};
  std::string recovery_key_;
  std::string sender_;
};

// Runs the three commands from their option words to the posted transaction. The expected payloads
// are written out by hand, so a renamed or additional field fails the comparison even when both
// signatures are valid.
TEST_F(ValidatorCommands, TransactionsAreSignedForTheChainIdAndNextNonceAndVerifyAtTheChain) {
  struct Case {
    const char* name;
    // The three commands share one signature, which lets a single loop drive them.
    Status (*command)(const std::vector<std::string>&, const ResultWriter&);
    std::vector<std::string> words;
    std::string tx_type;
    std::string command_id;
    nlohmann::json payload;
    std::uint64_t fee;
  };
  const std::vector<Case> cases = {
      {"join with every value given",
       validator_join_command,
       {"--validator-public-key", key_b58(0x11), "--node-id", "node-a", "--node-signature-b58",
        "sigA", "--bond-micro", "+1000", "--fee=7000"},
       "validator_register",
       "validator_register_" + key_b58(0x11) + "_8",
       {{"bond_micro", 1000},
        {"name", "zub-validator"},
        {"node_id", "node-a"},
        {"node_signature_b58", "sigA"},
        {"public_key", key_b58(0x11)},
        {"public_key_pq", ""}},
       5000},
      {"deregister by --validator-public-key",
       validator_deregister_command,
       {"--validator-public-key", key_b58(0x22), "--fee", "42"},
       "validator_deregister",
       "validator_deregister_" + key_b58(0x22) + "_8",
       {{"node_id", key_b58(0x22)}},
       42},
      {"slash of 100 percent",
       validator_slash_command,
       {"--node-id", key_b58(0x33), "--slash-pct", "100", "--priority-fee", "3"},
       "validator_slash",
       "validator_slash_" + key_b58(0x33) + "_8",
       {{"node_id", key_b58(0x33)}, {"reason", "operator_slash"}, {"slash_pct", 100}},
       5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new chain for each case, so that the count of submissions below starts from zero.
    FakeChain chain;
    chain.server_->reply("GET", "/chain/info", 200, R"({"chain_id":"zub-testnet-9"})");
    // The account's nonce is the last one used: 7 here must give a transaction with nonce 8, and 8
    // also ends the command id.
    chain.server_->reply("GET", "/account/" + sender_, 200, R"({"nonce":7})");
    test::FakeTerminal term;
    term.pause().line(recovery_key_);
    Status result = c.command(with_api(c.words, chain), on_console);
    ASSERT_TRUE(result) << result.error().render();
    ASSERT_EQ(chain.submitted_.size(), 1u);
    const Submitted& s = chain.submitted_[0];
    EXPECT_TRUE(s.ed25519_ok);
    EXPECT_TRUE(s.mldsa_ok);
    EXPECT_EQ(s.tx["chain_id"], "zub-testnet-9");
    EXPECT_EQ(s.tx["nonce"], 8);
    EXPECT_EQ(s.tx["sender"], sender_);
    EXPECT_EQ(s.tx["tx_type"], c.tx_type);
    // The id is made of the transaction type, the validator's key and the nonce, so repeating the
    // command at the same nonce gives the same id.
    EXPECT_EQ(s.tx["command_id"], c.command_id);
    // JSON objects compare by content, not by key order. In the deregister case the key given as
    // --validator-public-key has to arrive as node_id.
    EXPECT_EQ(s.tx["payload"], c.payload);
    EXPECT_EQ(s.tx["fee"], c.fee);
    EXPECT_EQ(s.tx["use_pq"], true);
    // The node's reply is printed under the status line, indented by two blanks.
    EXPECT_NE(term.plain().find("status: 200 OK\n  {\"accepted\":true}\n"), std::string::npos)
        << term.plain();
    // The recovery key never shows on the screen.
    EXPECT_EQ(term.plain().find(recovery_key_), std::string::npos);
    // What a lost report would name: the transaction the node took, and where; never the key.
    const std::optional<std::string> stands = secure_fs::take_what_stands();
    ASSERT_TRUE(stands);
    EXPECT_EQ(*stands, "the " + c.tx_type + " transaction '" + c.command_id + "' is submitted to '" +
                           chain.server_->base_url() + "', which answered 200 OK");
  }
}

TEST_F(ValidatorCommands, NothingIsSignedWithoutTheChainIdAndNonceOfTheApi) {
  // Each case spoils one of the two replies and leaves the other good, so the expected error can
  // be tied to the spoiled one. The 302 case carries a usable body, which must still not be read
  // as an answer.
  struct Case {
    const char* name;
    int chain_status;
    std::string chain_body;
    int account_status;
    std::string account_body;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"chain info unreachable status", 503, "busy", 200, R"({"nonce":1})",
       "cannot read the chain id from "},
      {"chain id not a text", 200, R"({"chain_id":5})", 200, R"({"nonce":1})",
       "the reply has no chain_id text"},
      {"account missing", 200, R"({"chain_id":"c"})", 404, "{}", "cannot read the account nonce"},
      {"chain info moved", 302, R"({"chain_id":"c"})", 200, R"({"nonce":1})",
       "unexpected reply 302 Found from "},
      {"negative nonce", 200, R"({"chain_id":"c"})", 200, R"({"nonce":-1})",
       "the reply has no non-negative nonce"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeChain chain;
    chain.server_->reply("GET", "/chain/info", c.chain_status, c.chain_body);
    chain.server_->reply("GET", "/account/" + sender_, c.account_status, c.account_body);
    test::FakeTerminal term;
    // The key is ready if the command asks for it, so a missing answer cannot be the reason for
    // the failure.
    term.pause().line(recovery_key_);
    Status result = validator_deregister_command(with_api({"--node-id", key_b58(0x22)}, chain), on_console);
    ASSERT_FALSE(result);
    // Just a fragment is compared, since the full message may contain the test server's changing
    // address.
    EXPECT_NE(result.error().render().find(c.error), std::string::npos) << result.error().render();
    EXPECT_TRUE(chain.submitted_.empty());
  }
}

TEST_F(ValidatorCommands, RefusedSubmissionPrintsTheStatusAndFails) {
  FakeChain chain;
  // The signatures are good here, and the refusal comes from the chain's own rules.
  chain.submit_status_ = 409;
  // The node's text cannot overwrite the status line or steer the terminal.
  chain.refused_body_ = "\rstatus: 200 OK\x1b]0;T\x07\n{\"error\":\"nonce\"}";
  chain.server_->reply("GET", "/chain/info", 200, R"({"chain_id":"c"})");
  chain.server_->reply("GET", "/account/" + sender_, 200, R"({"nonce":0})");
  test::FakeTerminal term;
  // The first answer is blank, so the command has to ask a second time before it gets the key.
  term.pause().line("   ").pause().line(recovery_key_);
  Status result = validator_slash_command(
      with_api({"--node-id", key_b58(0x33), "--slash-pct", "5", "--reason", "r"}, chain), on_console);
  ASSERT_FALSE(result);
  // The returned error stays short because the status and the node's text have already been
  // printed.
  EXPECT_EQ(result.error().render(), "validator_slash failed");
  // The carriage return and the escape byte are gone, the bell and the line feed leave one blank,
  // and the forged "status: 200 OK" stays indented below the real 409 as part of the reply.
  EXPECT_NE(term.plain().find("status: 409 Conflict\n  status: 200 OK]0;T {\"error\":\"nonce\"}\n"),
            std::string::npos)
      << term.plain();
  EXPECT_EQ(term.transcript().find('\r'), std::string::npos);
  EXPECT_EQ(term.transcript().find("\x1b]"), std::string::npos);
  // Exactly one submission: a refusal is not sent again.
  ASSERT_EQ(chain.submitted_.size(), 1u);
  EXPECT_EQ(chain.submitted_[0].tx["nonce"], 1);
  EXPECT_EQ(chain.submitted_[0].tx["payload"]["reason"], "r");
}

// The notice, the prompt and the empty-answer line name the one secret the same way, in both
// interface languages.
TEST_F(ValidatorCommands, TheHiddenPromptNamesTheRecoveryKeyOnly) {
  // `shown` lists texts that must appear, and `never` words for another kind of secret, in both
  // capitalisations where needed because the search is case-sensitive.
  struct Case {
    bool english;
    std::vector<std::string> shown;
    std::vector<std::string> never;
  } cases[] = {
      {true,
       {"Enter your ZUB Wallet recovery key (input is hidden, will not be stored).\n",
        "owner/founder ZUB Wallet recovery key: ",
        "The ZUB Wallet recovery key cannot be empty.\n"},
       {"mnemonic", "Mnemonic"}},
      {false,
       {"Введите ключ восстановления ZUB Wallet (ввод скрыт, не будет сохранён).\n",
        "ключ восстановления ZUB Wallet владельца/основателя: ",
        "Ключ восстановления ZUB Wallet не может быть пустым.\n"},
       {"мнемоник", "Мнемоник", "mnemonic"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    // Has to be stored before the command runs, since its notices and prompt follow this setting.
    app::ui_lang_store(c.english);
    FakeChain chain;
    chain.server_->reply("GET", "/chain/info", 200, R"({"chain_id":"c"})");
    chain.server_->reply("GET", "/account/" + sender_, 200, R"({"nonce":0})");
    test::FakeTerminal term;
    // The blank answer brings out the line about an empty key; the second answer lets the command
    // finish.
    term.pause().line(" ").pause().line(recovery_key_);
    // The notices go to standard error, the prompt to the terminal.
    ::testing::internal::CaptureStderr();
    Status result = validator_deregister_command(with_api({"--node-id", key_b58(0x22)}, chain), on_console);
    // Both streams are joined because the expected texts are spread over them. The capture ends
    // before the first ASSERT, whose early return would otherwise leave standard error redirected.
    const std::string plain = ::testing::internal::GetCapturedStderr() + term.plain();
    ASSERT_TRUE(result) << result.error().render();
    for (const std::string& text : c.shown)
      EXPECT_NE(plain.find(text), std::string::npos) << text << "\n" << plain;
    for (const std::string& text : c.never)
      EXPECT_EQ(plain.find(text), std::string::npos) << text << "\n" << plain;
  }
}

// There is no fake chain, no --api and no typed answer here, so each case must end at its option
// check with the expected message.
TEST_F(ValidatorCommands, OptionChecksComeBeforeThePromptAndTheNetwork) {
  struct Case {
    Status (*command)(const std::vector<std::string>&, const ResultWriter&);
    std::vector<std::string> words;
    std::string error;
  };
  const std::string k = key_b58(0x11);
  // The three bad percentages fail at different points: 101 is a number but outside the range, 256
  // does not fit the 8-bit type, and -1 is not made of digits alone. In the longest key the only
  // character outside the base58 alphabet, '0', comes last, after 120000 valid ones, although 32
  // bytes never need more than 44.
  const std::vector<Case> cases = {
      {validator_slash_command,
       {"--node-id", k, "--slash-pct", "101"},
       "--slash-pct must be in range 0..100"},
      {validator_slash_command,
       {"--node-id", k, "--slash-pct", "256"},
       "invalid --slash-pct: number too large to fit in target type"},
      {validator_slash_command,
       {"--node-id", k, "--slash-pct", "-1"},
       "invalid --slash-pct: invalid digit found in string"},
      {validator_slash_command, {"--node-id", k}, "--slash-pct is required"},
      {validator_deregister_command, {"--fee", "5"}, "--node-id is required"},
      {validator_deregister_command,
       {"--node-id", codec::base58_encode(Bytes(31, 1))},
       "--node-id must be the validator's public key (base58 of 32 bytes)"},
      {validator_deregister_command,
       {"--node-id", std::string(120000, 'z') + "0"},
       "--node-id must be the validator's public key (base58 of 32 bytes)"},
      {validator_deregister_command,
       {"--validator-public-key", "n1"},
       "--validator-public-key must be the validator's public key (base58 of 32 bytes)"},
      {validator_deregister_command,
       {"--node-id", k, "--fee", ""},
       "invalid --fee: cannot parse integer from empty string"},
      {validator_join_command,
       {"--validator-public-key", k, "--node-id", "n", "--node-signature-b58", "s"},
       "--bond-micro is required"},
      {validator_join_command,
       {"--validator-public-key", k, "--node-id", "n", "--node-signature-b58", "s", "--bond-micro",
        "1", "--mnemonic", "x"},
       "--mnemonic via command-line argument is not allowed"},
      {validator_deregister_command,
       {"--node-id", k, "--zubwlt"},
       "ZUB Wallet recovery key via command-line argument is not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // No line is scripted on this terminal, so nothing could answer a prompt.
    test::FakeTerminal term;
    Status result = c.command(c.words, on_console);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().render().find(c.error), std::string::npos) << result.error().render();
    EXPECT_EQ(term.plain().find("recovery key: "), std::string::npos);
  }
  // Set after the loop, because with it in place the cases above could be refused for the variable
  // instead of their options. The empty value shows that its mere presence counts.
  test::ScopedEnv env("ZUB_WALLET_RECOVERY_KEY", "");
  test::FakeTerminal term;
  Status refused = validator_deregister_command({"--node-id", k}, on_console);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().render(),
            "ZUB_WALLET_RECOVERY_KEY environment variable is not supported: environment variables "
            "leak via process metadata.");
}

TEST_F(ValidatorCommands, JoinTakesWhatIsMissingFromTheNodeIdentity) {
  FakeChain chain;
  chain.server_->reply("GET", "/chain/info", 200, R"({"chain_id":"c"})");
  chain.server_->reply("GET", "/account/" + sender_, 200, R"({"nonce":2})");
  // A second server plays the validator's own node, so its identity reply stays separate from the
  // chain that takes the transaction.
  auto node = test::TestServer::http();
  node->reply("GET", "/node/identity", 200,
              nlohmann::json({{"public_key_b58", key_b58(0x11)},
                              {"validator_node_signature_b58", "top-sig"},
                              {"validator_join", {{"node_signature_b58", "inner-sig"}}}})
                  .dump());
  test::FakeTerminal term;
  term.pause().line(recovery_key_);
  // Neither the key, the node id nor the signature is given, so all three have to come from
  // --node-api, whose trailing slash must not spoil the request path.
  Status result = validator_join_command(
      with_api({"--node-api", node->base_url() + "/", "--bond-micro", "5", "--name", "v1"}, chain),
      on_console);
  ASSERT_TRUE(result) << result.error().render();
  ASSERT_EQ(chain.submitted_.size(), 1u);
  const nlohmann::json& payload = chain.submitted_[0].tx["payload"];
  EXPECT_EQ(payload["public_key"], key_b58(0x11));
  // The identity reply has no node id, so the public key takes its place.
  EXPECT_EQ(payload["node_id"], key_b58(0x11));
  // The reply holds two signatures; the one inside validator_join wins over the one at the top
  // level.
  EXPECT_EQ(payload["node_signature_b58"], "inner-sig");
  EXPECT_EQ(payload["name"], "v1");

  auto empty = test::TestServer::http();
  empty->reply("GET", "/node/identity", 500, "down");
  test::FakeTerminal term2;
  // A node id alone is not enough, so the identity is still fetched. --bond-micro is missing too,
  // yet the failed fetch is what gets reported.
  Status failed = validator_join_command({"--node-api", empty->base_url(), "--node-id", "n"}, on_console);
  ASSERT_FALSE(failed);
  // The cause follows this prefix and is left open. The message also names the three options that
  // avoid the fetch.
  EXPECT_TRUE(failed.error().render().starts_with(
      "failed to fetch validator node identity from " + empty->base_url() +
      "; pass --validator-public-key, --node-id and --node-signature-b58 manually: "))
      << failed.error().render();
}

TEST_F(ValidatorCommands, ValidatorsPrintsTheListSorted) {
  auto api = test::TestServer::http();
  // The reply has "stake" before "id"; the output expected below has them in alphabetical order
  // with two-blank indentation. No recovery key is typed, as listing signs nothing.
  api->reply("GET", "/validators", 200, R"({"validators":[{"stake":5,"id":"v"}]})");
  test::FakeTerminal term;
  ASSERT_TRUE(validators_list_command({"--api", api->base_url()}, on_console));
  EXPECT_NE(
      term.plain().find("{\n  \"validators\": [\n    {\n      \"id\": \"v\",\n      \"stake\": 5"),
      std::string::npos)
      << term.plain();
}

}  // namespace
}  // namespace zub::validators
