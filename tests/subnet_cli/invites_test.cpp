// Subnet invites: created, stored, listed and revoked through the command words, the signature
// checked by rebuilding the signed payload independently of the client's writer.

#include "subnet_cli/invites.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "crypto/ed25519.hpp"
#include "subnet_cli/console_output.hpp"
#include "subnet_cli/subnet_command.hpp"
#include "support/env.hpp"
#include "support/fake_terminal.hpp"

namespace zub::subnet_cli {
namespace {

// Runs the invite commands in a data directory of their own. Members are built in order and torn
// down in reverse, so the environment is restored before the directory goes.
class Invites : public ::testing::Test {
 protected:
  // A file that does not exist reads as the empty string, which lets a test show that nothing was
  // written.
  std::string file_text() const {
    std::ifstream in(data_.data_dir() / "subnet_invites.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  nlohmann::json run_json(const std::vector<std::string>& words) {
    test::FakeTerminal term(200, 60);
    Status result = subnet_command(words, false, test::ask_on_console, test_output::on_console());
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
    // After a failure the parse below may throw, which also fails the test.
    EXPECT_TRUE(result) << result.error().render();
    return nlohmann::json::parse(term.plain());
  }

  test::SandboxDataDir data_;
  // Unset, so that a value from the caller's shell cannot lead the commands away from
  // subnet_invites.json in the sandbox.
  test::ScopedEnv file_env_{"ZUB_CLI_SUBNET_INVITES_FILE", std::nullopt};
  // 64 hex digits, a 32-byte seed of 0xaa; the signature test derives the expected public key from
  // the same string.
  test::ScopedEnv key_env_{"ZUB_SUBNET_OPERATOR_SIGNING_KEY_HEX", std::string(64, 'a')};
};

// A broken invites file is reported with its name, and left as it is.
TEST_F(Invites, ABrokenInvitesFileIsNamed) {
  const auto path = data_.data_dir() / "subnet_invites.json";
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // command reads it.
  std::ofstream(path) << "{\"invites\": [";
  test::FakeTerminal term(200, 60);
  Status listed = subnet_command({"invite"}, false, test::ask_on_console, test_output::on_console());
  ASSERT_FALSE(listed);
  // Only the start is fixed; what follows the colon is the detail of the parse failure.
  EXPECT_TRUE(listed.error().render().starts_with("invalid invites file '" + path.string() + "': "))
      << listed.error().render();
  EXPECT_EQ(file_text(), "{\"invites\": [");
}

TEST_F(Invites, CreatedInvitesAreSignedStoredListedAndRevoked) {
  // No file exists yet, and that counts as an empty list, unlike a file that lacks the invites
  // field.
  EXPECT_EQ(run_json({"invite"}), nlohmann::json::parse(R"({"invites":[]})"));
  // The two calls cover both ways to name the subnet, --limit=100 against --ttl 604800, and the
  // defaults for what the second call leaves out.
  nlohmann::json first =
      run_json({"invite", "create", "my-subnet", "--limit=100", "--ttl", "604800"});
  nlohmann::json second =
      run_json({"invite", "create", "--subnet", "other.net", "--issuer", "zub1abc"});

  for (const nlohmann::json* inv : {&first, &second}) {
    // The signed payload is the printed invite without its mutable state and signature fields,
    // plus a version. Adding the version last does no harm: nlohmann::json keeps its keys sorted,
    // so dump() gives the same bytes in whatever order they were set.
    nlohmann::json payload = *inv;
    for (const char* key : {"used", "revoked", "issuer_pubkey_b58", "issuer_signature_b58"})
      payload.erase(key);
    payload["version"] = 1;
    std::string message = payload.dump();
    auto pub = codec::base58_decode((*inv)["issuer_pubkey_b58"].get<std::string>(), 64);
    auto sig = codec::base58_decode((*inv)["issuer_signature_b58"].get<std::string>(), 64);
    ASSERT_TRUE(pub && sig);
    auto ok = crypto::ed25519_verify(*pub, as_bytes(message), *sig);
    // The outer value says whether the check could be carried out, the inner one whether the
    // signature matched; both are needed.
    EXPECT_TRUE(ok && *ok) << message;
    auto expected_pub = crypto::ed25519_keypair_from_seed(*codec::hex_decode(std::string(64, 'a')));
    EXPECT_EQ(*pub, Bytes(expected_pub->public_key.begin(), expected_pub->public_key.end()));
    auto nonce = codec::base58_decode((*inv)["nonce"].get<std::string>(), 64);
    ASSERT_TRUE(nonce);
    ASSERT_EQ(nonce->size(), 24u);
    // The id is not independent of the nonce: it is the base58 form of the first 8 of its 24
    // bytes.
    EXPECT_EQ((*inv)["invite_id"], "inv-" + codec::base58_encode(ByteView(nonce->data(), 8)));
    EXPECT_EQ((*inv)["scopes"], nlohmann::json({"subnet:read", "subnet:message"}));
    EXPECT_EQ((*inv)["used"], 0);
    EXPECT_EQ((*inv)["revoked"], false);
  }
  EXPECT_NE(first["nonce"], second["nonce"]);
  EXPECT_EQ(first["limit"], 100);
  // The difference is the ttl that was asked for, so the check does not depend on the clock.
  EXPECT_EQ(first["expires_at"].get<std::uint64_t>() - first["created_at"].get<std::uint64_t>(),
            604800u);
  EXPECT_EQ(second["issuer_zub_address"], "zub1abc");
  EXPECT_EQ(second["issuer_node_id"], "node-cli");

  // The file keeps declaration order; the printed form is sorted.
  std::string text = file_text();
  EXPECT_TRUE(text.starts_with("{\n  \"invites\": [\n    {\n      \"invite_id\": ")) << text;
  EXPECT_NE(text.back(), '\n');

  const std::string id = first["invite_id"].get<std::string>();
  // Revoking twice gives the same answer both times, and the invite stays in the list, marked as
  // revoked.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(run_json({"invite", "revoke", id}), nlohmann::json({{"ok", true}, {"revoked", id}}));
  nlohmann::json listed = run_json({"invite", "list"});
  ASSERT_EQ(listed["invites"].size(), 2u);
  EXPECT_EQ(listed["invites"][0]["revoked"], true);
  EXPECT_EQ(listed["invites"][1]["revoked"], false);

  // Taken after the revocations, so the comparison below shows that an unknown id leaves the file
  // as it was, byte for byte.
  std::string before = file_text();
  test::FakeTerminal term;
  Status missing = subnet_command({"invite", "revoke", "inv-none"}, false, test::ask_on_console, test_output::on_console());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().render(), "invite not found");
  EXPECT_EQ(file_text(), before);
}

TEST_F(Invites, CreateRefusesBadValuesBeforeSigningAndWritesNothing) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  // The values sit just outside their limits: 101, 604801 and 129 characters. 4294967296 is 2^32,
  // one more than 32 unsigned bits hold, so it fails as a number before the 1..100 check; -1
  // likewise fails against the 64-bit range before the ttl check.
  const std::vector<Case> cases = {
      {{"create", "sub", "--limit", "0"}, "limit must be 1..100"},
      {{"create", "sub", "--limit", "101"}, "limit must be 1..100"},
      {{"create", "sub", "--limit", "4294967296"}, "--limit '4294967296': number too large to fit in target type"},
      {{"create", "sub", "--ttl", "-1"}, "invalid --ttl: -1 is out of range (0..=18446744073709551615)"},
      {{"create", "sub", "--ttl", "0"}, "ttl must be 1..604800 seconds"},
      {{"create", "sub", "--ttl", "604801"}, "ttl must be 1..604800 seconds"},
      {{"create", "ab"}, "invalid subnet_id"},
      {{"create", "a b c"}, "subnet_id contains unsupported characters"},
      {{"create", std::string(129, 's')}, "invalid subnet_id"},
      {{"create", "sub", "--issuer-node", "n/1"}, "issuer_node_id contains unsupported characters"},
      {{"create", "sub", "--issuer", "  "}, "invalid issuer_zub_address"},
      {{"create"}, "usage: zub_cli subnet invite create --subnet <id>"},
      {{"revoke"}, "usage: zub_cli subnet invite revoke <invite_id>"},
      {{"Create"}, "unknown subnet invite command: 'Create'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> words = {"invite"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    test::FakeTerminal term;
    Status result = subnet_command(words, false, test::ask_on_console, test_output::on_console());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().render(), c.error);
  }
  // The cases share one sandbox, so a single look at the end covers them together.
  EXPECT_EQ(file_text(), "");
  // 62 digits after the 0x make 31 bytes, one short of a key.
  test::ScopedEnv short_key("ZUB_SUBNET_OPERATOR_SIGNING_KEY_HEX", " 0x" + std::string(62, 'a'));
  // Called directly with values at the edge of what is allowed: 128 characters is one below the
  // refused 129, and limit and ttl are at their minimum. That leaves the key as the reason for the
  // error.
  auto invite = subnet_invite_create(std::string(128, 's'), "node-cli", "zub-cli-owner", 1, 1);
  ASSERT_FALSE(invite);
  EXPECT_EQ(invite.error().render(), "operator signing key must be 32 bytes");
}

TEST_F(Invites, AFileWithoutInvitesFailsEveryCommand) {
  test::TempDir dir;
  // Valid JSON without the invites array. Creating must fail here too, since it reads the stored
  // invites before it adds one.
  test::ScopedEnv file("ZUB_CLI_SUBNET_INVITES_FILE", dir.write("inv.json", "{}").string());
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"invite"}, {"invite", "revoke", "x"}, {"invite", "create", "sub"}}) {
    test::FakeTerminal term;
    Status result = subnet_command(words, false, test::ask_on_console, test_output::on_console());
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().render().find("missing field `invites`"), std::string::npos)
        << result.error().render();
  }
}

}  // namespace
}  // namespace zub::subnet_cli
