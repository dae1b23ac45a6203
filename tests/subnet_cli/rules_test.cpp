// Rules decisions against a fake subnet API that rebuilds the signed payload from the body it
// receives and checks both operator signatures before it accepts.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/mldsa65.hpp"
#include "crypto/pq.hpp"
#include "server/aliases.hpp"
#include "subnet_cli/console_output.hpp"
#include "subnet_cli/subnet_command.hpp"
#include "support/env.hpp"
#include "support/fake_terminal.hpp"
#include "support/http_server.hpp"
#include "core/peer_marks.hpp"

namespace zub::subnet_cli {
namespace {

// 64 hex digits, 32 bytes. The tests rely on its first eight digits as the typed confirmation, on
// its first sixteen in the diff, and on its last byte being ff.
const std::string kHash = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Hex text, ready for the environment variables. seed_hex is the Ed25519 seed, while pub_hex and
// secret_hex belong to the ML-DSA pair and have nothing to do with that seed.
struct OperatorKeys {
  std::string seed_hex;
  std::string pub_hex;
  std::string secret_hex;
};

OperatorKeys make_keys() {
  // Fixed seeds give the same keys on every run.
  Bytes seed(32, 7), xi(32, 9);
  crypto::mldsa65::KeyPair pair = crypto::mldsa65::keygen(xi);
  return {codec::hex_encode(seed), codec::hex_encode(pair.public_key),
          codec::hex_encode(pair.secret_key.view())};
}

// What the fake saw of one decision POST.
struct Seen {
  nlohmann::json body;
  // Kept beside the parsed body because parsing loses the order of the keys as they were sent.
  std::string raw;
  // Both flags start as false, so a signature that is absent or cannot be decoded counts as
  // failed.
  bool ed25519_ok = false;
  bool mldsa_ok = false;
};

// Member order matters: keys_ has to come before seed_env_ and secret_env_, whose initialisers
// read it. The token variable is unset, so the token can only come from the command words.
class RulesDecision : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server::server_add("fake", server_->base_url(), std::nullopt, std::nullopt));
    for (const char* path : {"/subnet/rule/accept", "/subnet/rule/reject"})
      server_->on("POST", path, [this](const httplib::Request& req, httplib::Response& res) {
        // Runs before the reply is set, so seen_ is already filled when the command gets its
        // answer and returns.
        check(req.body);
        res.set_content(R"({"recorded":true})", "application/json");
      });
  }

  void check(const std::string& raw) {
    Seen seen;
    seen.raw = raw;
    seen.body = nlohmann::json::parse(raw);
    // Removing the five signature fields leaves what was signed. dump() writes it compact with
    // sorted keys, so both signatures are checked over bytes rebuilt here and not over the bytes
    // received.
    nlohmann::json payload = seen.body;
    for (const char* key : {"dilithium_pubkey_hex", "dilithium_sig_hex", "participant_signature",
                            "sig_alg_id", "sig_alg_version"})
      payload.erase(key);
    std::string message = payload.dump();
    // The Ed25519 public key is part of the signed payload, as the base58 sender; the ML-DSA
    // public key is one of the fields removed above.
    auto sender = codec::base58_decode(payload.value("sender", ""), 64);
    auto sig = codec::hex_decode(seen.body.value("participant_signature", ""));
    if (sender && sig) {
      auto ok = crypto::ed25519_verify(*sender, as_bytes(message), *sig);
      seen.ed25519_ok = ok && *ok;
    }
    auto pq = crypto::mldsa_verify_hex(as_bytes(message), seen.body.value("dilithium_sig_hex", ""),
                                       seen.body.value("dilithium_pubkey_hex", ""));
    seen.mldsa_ok = pq && *pq;
    seen_ = std::move(seen);
  }

  test::SandboxDataDir data_;
  std::unique_ptr<test::TestServer> server_ = test::TestServer::http();
  OperatorKeys keys_ = make_keys();
  // The prefix and the blanks are there to be tolerated: the decisions below must still verify
  // with this seed.
  test::ScopedEnv seed_env_{"ZUB_SUBNET_OPERATOR_SIGNING_KEY_HEX", " 0x" + keys_.seed_hex + " "};
  test::ScopedEnv pub_env_{"ZUB_SUBNET_OPERATOR_DILITHIUM_PUBKEY_HEX", std::nullopt};
  test::ScopedEnv secret_env_{"ZUB_SUBNET_OPERATOR_DILITHIUM_SECRET_HEX", keys_.secret_hex};
  test::ScopedEnv token_env_{"ZUB_CONTROL_TOKEN", std::nullopt};
  std::optional<Seen> seen_;
};

TEST_F(RulesDecision, SignedDecisionsVerifyAtTheFakeAndConfirmationGatesTheSend) {
  std::string upper_pub = keys_.pub_hex;
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : upper_pub) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::string info;
    std::vector<std::string> words;
    std::string pub_env;
    std::string typed;
    const char* error;  // nullptr: success
    // Separate from error, since a declined reject succeeds and yet sends nothing.
    bool sent;
  };
  const std::string info = R"({"rules_hash":")" + kHash + R"("})";
  // Accept wants exactly the first eight digits of the hash, in the same case; blanks around them
  // are dropped, but a ninth digit is refused although it continues the hash correctly. Reject
  // takes Y, while "yes" counts as a no. In the last case the secret key signs, but the signature
  // does not verify under the foreign public key, and the command stops before the POST.
  const std::vector<Case> cases = {
      {"accept with the prefix typed between blanks",
       info,
       {"accept", "--subnet", "s1", "--version", "+3", "--token", "tok"},
       keys_.pub_hex,
       "  00112233 ",
       nullptr,
       true},
      {"accept with the prefix in another case",
       R"({"rules_hash":"AABBCCDD"})",
       {"accept", "--subnet", "s1", "--version", "3", "--token", "tok"},
       keys_.pub_hex,
       "aabbccdd",
       "Hash mismatch. Accept cancelled.",
       false},
      {"accept with nine characters",
       info,
       {"accept", "--subnet", "s1", "--version", "3", "--token", "tok"},
       keys_.pub_hex,
       "001122334",
       "Hash mismatch. Accept cancelled.",
       false},
      {"reject, public key with 0x in upper case",
       info,
       {"reject", "s1", "--version", "4", "--reason", "too strict", "--token=tok"},
       "0x" + upper_pub,
       "Y",
       nullptr,
       true},
      {"reject declined",
       info,
       {"reject", "s1", "--version", "4", "--token", "tok"},
       keys_.pub_hex,
       "yes",
       nullptr,
       false},
      {"accept without a rules hash",
       "{}",
       {"accept", "s1", "--version", "1", "--token", "tok"},
       keys_.pub_hex,
       "y",
       "rules_hash from node has wrong length: 0 bytes (expected 32)",
       false},
      {"accept, ML-DSA public key of another pair",
       info,
       {"accept", "s1", "--version", "1", "--token", "tok"},
       codec::hex_encode(crypto::mldsa65::keygen(Bytes(32, 1)).public_key),
       "00112233",
       "DILITHIUM_SELF_VERIFY_FAILED",
       false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both resets matter: an old decision would pass for a new one, and old requests would spoil
    // the count of two below.
    seen_.reset();
    server_->clear_requests();
    // The fake keeps its first reply per path: each case has a subnet of its own.
    const std::string id = "s" + std::to_string(++index);
    server_->reply("GET", "/subnet/" + id + "/info", 200, c.info);
    // Lives for one turn of the loop and then puts back the unset state from the fixture.
    test::ScopedEnv pub("ZUB_SUBNET_OPERATOR_DILITHIUM_PUBKEY_HEX", c.pub_env);
    test::FakeTerminal term;
    // The answer has to be waiting before the command runs, because the command asks for it while
    // it runs.
    term.line(c.typed);
    std::vector<std::string> words = {"rules"};
    // "s1" in the case table is a placeholder for the subnet of this case.
    for (const std::string& w : c.words) words.push_back(w == "s1" ? id : w);
    Status result = subnet_command(words, false, test::ask_on_console, test_output::on_console());
    if (c.error == nullptr) {
      EXPECT_TRUE(result) << result.error().render();
    } else {
      ASSERT_FALSE(result);
      EXPECT_NE(result.error().render().find(c.error), std::string::npos)
          << result.error().render();
    }
    // The main check: a refused or declined decision must not reach the server, whatever the
    // command returned.
    EXPECT_EQ(seen_.has_value(), c.sent);
    if (!seen_) continue;
    EXPECT_TRUE(seen_->ed25519_ok);
    EXPECT_TRUE(seen_->mldsa_ok);
    const nlohmann::json& body = seen_->body;
    // The second sent case gave the key as 0x and upper case, so this also shows that it is
    // normalised to plain lower case.
    EXPECT_EQ(body["dilithium_pubkey_hex"], keys_.pub_hex);
    EXPECT_EQ(body["sig_alg_id"], "ed25519+mldsa65");
    // The hash travels as an array of 32 numbers, not as hex text.
    EXPECT_EQ(body["rules_hash"].size(), 32u);
    EXPECT_EQ(body["rules_hash"][31], 0xff);
    EXPECT_EQ(body["subnet_id"], id);
    EXPECT_EQ(body["fee_micro"], 0);
    auto requests = server_->requests();
    // The GET for the info comes first and the POST second, so the token is looked for in
    // requests[1].
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("x-control-token"), "tok");
    if (c.words[0] == "accept") {
      EXPECT_EQ(body["accepted_rule_version"], 3);
      // Checked on the raw text, as the parsed body would look sorted whatever was sent.
      EXPECT_TRUE(seen_->raw.starts_with(R"({"accepted_rule_version":3,"dilithium_pubkey_hex":)"));
      EXPECT_NE(term.plain().find("\u2713 Accept signal sent"), std::string::npos);
    } else {
      EXPECT_EQ(body["rejected_rule_version"], 4);
      EXPECT_EQ(body["reason"], "too strict");
      EXPECT_NE(term.plain().find("\u2713 Reject signal sent"), std::string::npos);
    }
  }
}

TEST_F(RulesDecision, DiffShowsTheLastFiveChangesNewestFirst) {
  nlohmann::json log = nlohmann::json::array();
  // Oldest first, so the command has to turn the order round. v7 gets a hash of three digits to
  // show that a short one is printed whole, while v6 is cut to sixteen.
  for (int v = 1; v <= 7; ++v)
    log.push_back({{"new_rule_version", v},
                   {"activation_epoch", v * 10},
                   {"new_rules_hash_hex", v == 7 ? "abc" : kHash}});
  // The info reply has no rules_hash and the rules reply has one, so "none" below shows that the
  // hash is taken from the info reply.
  server_->reply("GET", "/subnet/s2/info", 200, R"({"rule_version":7})");
  server_->reply("GET", "/subnet/s2/rules", 200,
                 nlohmann::json({{"changelog", log}, {"rules_hash", "ignored"}}).dump());
  test::FakeTerminal term(200, 40);
  ASSERT_TRUE(subnet_command({"rules", "diff", "s2"}, false, test::ask_on_console, test_output::on_console()));
  std::string text = term.plain();
  EXPECT_NE(text.find("  Rules hash:      none\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    v7 (epoch 70) hash: abc\n    v6 (epoch 60) hash: 0011223344556677\n"),
            std::string::npos)
      << text;
  // Five entries from v7 downwards end at v3, so v2 is the first one left out.
  EXPECT_NE(text.find("v3 (epoch 30)"), std::string::npos);
  EXPECT_EQ(text.find("v2 (epoch 20)"), std::string::npos);
  EXPECT_NE(text.find("zub_cli subnet rules accept --subnet s2 --version 7\n"), std::string::npos);

  // With --json the document is all there is.
  test::FakeTerminal json_term(200, 40);
  ASSERT_TRUE(subnet_command({"rules", "diff", "s2"}, true, test::ask_on_console, test_output::on_console()));
  const std::string& only_json = json_term.transcript();
  // parse() throws on text before or after the document, so stray output would fail the test.
  nlohmann::json parsed = nlohmann::json::parse(only_json);
  EXPECT_EQ(parsed["rules_hash"], "none");
  EXPECT_EQ(parsed["version"], 7);
  EXPECT_EQ(parsed["subnet_id"], "s2");
  // The limit of five applies to the text view; JSON carries the whole log.
  EXPECT_EQ(parsed["changelog"].size(), 7u);

  // The info request succeeds here, so the error must come from the rules request.
  server_->reply("GET", "/subnet/s3/info", 200, "{}");
  server_->reply("GET", "/subnet/s3/rules", 404, "nope");
  Status failed = subnet_command({"rules", "diff", "--subnet", "s3"}, false, test::ask_on_console, test_output::on_console());
  ASSERT_FALSE(failed);
  EXPECT_EQ(without_marks(failed.error().render()),
            "cannot fetch subnet rules for 's3': node request failed: 404 Not Found nope");

  Status usage = subnet_command({"rules"}, false, test::ask_on_console, test_output::on_console());
  ASSERT_FALSE(usage);
  EXPECT_EQ(usage.error().render(), "usage: zub_cli subnet rules diff --subnet <id>");

  // A word the subnet commands do not know is quoted whole, a control in it escaped.
  const struct {
    // The last word ends in the UTF-8 bytes of U+202E, which reverses the text after it on a
    // terminal; it must be escaped like the control characters.
    std::vector<std::string> words;
    std::string error;
  } unknown[] = {
      {{"rules", "x\x1b[2J y"}, "unknown subnet rules command: 'x\\u{1b}[2J y'. try: diff | accept | reject"},
      {{"invite", "x\x07"}, "unknown subnet invite command: 'x\\u{7}'"},
      {{"x\xe2\x80\xae"}, "unknown subnet command: 'x\\u{202e}'"},
  };
  for (const auto& c : unknown) {
    const Status refused = subnet_command(c.words, false, test::ask_on_console, test_output::on_console());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().render(), c.error);
  }
}

}  // namespace
}  // namespace zub::subnet_cli
