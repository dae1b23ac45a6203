/*
 * Checks how the node client parses control tokens, settles its two server URLs and its token,
 * joins request paths and reads replies. The configuration tests change environment variables
 * through scoped objects and then call node_client_config() again, since a config already built
 * keeps what it read. The NodeCalls fixture adds two local HTTP servers, one behind each URL, and
 * sends real requests to them. Many error texts are compared exactly, so rewording a message in
 * the client means changing its expectation here.
 */
#include "node_client/node_client.hpp"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/env.hpp"
#include "support/http_server.hpp"

namespace zub::node_client {
namespace {

using zub::test::SandboxDataDir;
using zub::test::ScopedEnv;
using zub::test::TestServer;

// The shortest valid token form, 64 hex digits. The upper-case twin uses F, the last hex digit, to
// show that letter case does not matter there.
const std::string kHex64(64, 'a');
const std::string kHex64Upper(64, 'F');

// Every variable the node client reads, cleared for the test; the data folder is a fresh one.
struct NodeEnv {
  // Members are destroyed in reverse order, so the variables are put back before the sandbox
  // folder goes away.
  SandboxDataDir sandbox;
  ScopedEnv node{"ZUB_NODE_URL", std::nullopt};
  ScopedEnv admin{"ZUB_ADMIN_URL", std::nullopt};
  ScopedEnv key{"ZUB_CLI_AUTH_KEY", std::nullopt};
  ScopedEnv key_path{"ZUB_CLI_AUTH_KEY_PATH", std::nullopt};
  ScopedEnv node_data{"ZUB_NODE_DATA_DIR", std::nullopt};
};

// Folds success and failure into one string, so a table can state either outcome and compare it
// with a single EXPECT_EQ. A config that loads gives "<ok>".
std::string render_error(const Result<NodeClientConfig>& config) {
  return config ? std::string("<ok>") : config.error().render();
}

TEST(ControlToken, Forms) {
  // The counter must be positive and fit a signed 64-bit integer: 9223372036854775807 passes and
  // one more is refused. A plus sign is taken, but a blank before the digit is not. The longer
  // form adds a second positive number and a scope, which may be neither blank nor hold a dot.
  // Blanks around the whole token are dropped, while the prefix must match in case.
  const std::pair<std::string, bool> cases[] = {
      {kHex64, true},
      {kHex64Upper, true},
      {"  " + kHex64 + "\n", true},
      {std::string(63, 'a'), false},
      {std::string(65, 'a'), false},
      {std::string(63, 'a') + "g", false},
      {"zub-admin-v1.1." + kHex64, true},
      {"zub-admin-v1.+7." + kHex64, true},
      {"zub-admin-v1.9223372036854775807." + kHex64, true},
      {"zub-admin-v1.9223372036854775808." + kHex64, false},
      {"zub-admin-v1.0." + kHex64, false},
      {"zub-admin-v1.-1." + kHex64, false},
      {"zub-admin-v1.." + kHex64, false},
      {"zub-admin-v1. 1." + kHex64, false},
      {"zub-admin-v1.1.2.scope." + kHex64, true},
      {"zub-admin-v1.1.2. ." + kHex64, false},
      {"zub-admin-v1.1.2.." + kHex64, false},
      {"zub-admin-v1.1.0.scope." + kHex64, false},
      {"zub-admin-v1.1.2.a.b." + kHex64, false},
      {"zub-admin-v2.1." + kHex64, false},
      {"ZUB-ADMIN-V1.1." + kHex64, false},
      {"", false},
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(text);
    auto status = parse_cli_auth_token(text);
    EXPECT_EQ(status.has_value(), valid);
    // The error is read for refused texts alone, because a valid result holds none. The expected
    // message is the same for each refused form and repeats nothing of the input.
    if (!valid) {
      EXPECT_EQ(status.error().render(), "is not a control token (64 hex digits, or zub-admin-v1.<counter>.<64 hex digits>)");
    }
  }
}

// Tells three outcomes apart: a read or format error, a file that yields no token, and a token.
// The outer result has to be tested first, since looking into it is valid only on success.
std::string token_text(const std::filesystem::path& path) {
  auto token = read_cli_auth_key(path);
  if (!token) return "<error>";
  if (!token->has_value()) return "<none>";
  return std::string((*token)->text());
}

TEST(ControlToken, KeyFiles) {
  zub::test::TempDir dir;
  // A missing file and a file of blanks both mean "no token" and not an error, which lets a search
  // go on to its next source.
  EXPECT_EQ(token_text(dir / "missing"), "<none>");
  EXPECT_EQ(token_text(dir.write("blank", " \n\t")), "<none>");
  EXPECT_EQ(token_text(dir.write("good", kHex64 + "\n")), kHex64);

  const auto short_path = dir.write("short", std::string(63, 'a'));
  auto short_token = read_cli_auth_key(short_path);
  EXPECT_EQ(short_token.error().render(), "'" + short_path.string() + "': " "is not a control token (64 hex digits, or zub-admin-v1.<counter>.<64 hex digits>)");
  // 300 bytes is over the reader's limit of 256. message() gives just the outermost step, "read
  // <path>", whereas render() joins the causes behind it.
  auto big = dir.write("big", std::string(300, 'a'));
  auto too_big = read_cli_auth_key(big);
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error().message(), "read " + big.string());
  // In UTF-8 the byte E9 opens a three-byte sequence, and here the text ends right after it, so
  // decoding fails before the token format is looked at.
  auto latin1 = dir.write("latin1", "caf\xE9");
  EXPECT_EQ(read_cli_auth_key(latin1).error().render(),
            "read " + latin1.string() + ": read utf-8 " + latin1.string());
}

TEST(NodeConfig, DefaultsAndUrlRules) {
  NodeEnv env;
  auto config = node_client_config();
  ASSERT_TRUE(config.has_value()) << config.error().render();
  // href() is the normalized URL with its trailing slash; the two text helpers below give the same
  // URL without it.
  EXPECT_EQ(config->node_url.href(), "http://127.0.0.1:9091/");
  EXPECT_EQ(config->admin_url.href(), "http://127.0.0.1:9092/");
  EXPECT_EQ(node_url_text(*config), "http://127.0.0.1:9091");
  EXPECT_EQ(admin_url_text(*config), "http://127.0.0.1:9092");
  EXPECT_FALSE(config->control_token.has_value());
  EXPECT_EQ(cli_auth_key_location_text(*config), "cli_auth.key not found");
  EXPECT_EQ(config->client.timeout(), kNodeTimeout);

  // A null node or admin leaves that variable unset, so its default applies and an expected
  // message can come only from the other one.
  struct Case {
    const char* node;
    const char* admin;
    const char* error;  // nullptr: accepted
  };
  // The node URL may be https to any host, or http to this machine; the admin URL must be http to
  // this machine, so even https is refused there. "node:9091" parses as a URL whose scheme is
  // "node" and fails on the scheme, while a text starting with a digit cannot be a scheme and
  // fails as no URL at all. Of the host names, LOCALHOST passes in capitals, but localhost with a
  // trailing dot does not.
  const Case cases[] = {
      // Set but blank: refused as empty, as every command that reads the variable refuses it.
      {"  \t", nullptr,
       "ZUB_NODE_URL is empty: give the server's URL (https://..., or http:// to this machine), or "
       "unset it to use the default"},
      {"https://node.example.com:8443", nullptr, nullptr},
      {"http://localhost:9091", "http://[::1]:9092", nullptr},
      {nullptr, "http://LOCALHOST:1", nullptr},
      {"ftp://127.0.0.1", nullptr,
       "ZUB_NODE_URL 'ftp://127.0.0.1': is refused: only https:// URLs (or http:// to this machine) are taken"},
      {"node:9091", nullptr,
       "ZUB_NODE_URL 'node:9091': is refused: only https:// URLs (or http:// to this machine) are taken"},
      {"127.0.0.1:9091", nullptr, "ZUB_NODE_URL '127.0.0.1:9091': is not a URL: relative URL without a base"},
      {"http://192.168.1.5:9091", nullptr,
       "ZUB_NODE_URL 'http://192.168.1.5:9091': is refused: plain http:// goes only to this machine "
       "(localhost, 127.0.0.1, [::1]); use https://"},
      {nullptr, "https://127.0.0.1:9092",
       "ZUB_ADMIN_URL 'https://127.0.0.1:9092': must be http:// to this machine (127.0.0.1, localhost or [::1])"},
      {nullptr, "http://127.0.0.2:9092", "ZUB_ADMIN_URL 'http://127.0.0.2:9092': must point to this machine (127.0.0.1, localhost or [::1])"},
      {nullptr, "http://192.168.1.5:9092", "ZUB_ADMIN_URL 'http://192.168.1.5:9092': must point to this machine (127.0.0.1, localhost or [::1])"},
      {nullptr, "http://localhost.:9092", "ZUB_ADMIN_URL 'http://localhost.:9092': must point to this machine (127.0.0.1, localhost or [::1])"},
      {nullptr, "http://:9092", "ZUB_ADMIN_URL 'http://:9092': is not a URL: empty host"},
      {nullptr, "http://127.0.0.1:9092 /x",
       "ZUB_ADMIN_URL 'http://127.0.0.1:9092 /x': is refused: it holds a blank or a control character"},
      // The client adds each call's path to both: a query or a fragment would take it in.
      {"http://127.0.0.1:9091/?x=1", nullptr,
       "ZUB_NODE_URL 'http://127.0.0.1:9091/?x=1': is refused: a server's URL takes no query ('?') or "
       "fragment ('#'), since the client adds each request's path to it"},
      {nullptr, "http://127.0.0.1:9092#a",
       "ZUB_ADMIN_URL 'http://127.0.0.1:9092#a': is refused: a server's URL takes no query ('?') or "
       "fragment ('#'), since the client adds each request's path to it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.node ? c.node : "-") + " / " + (c.admin ? c.admin : "-"));
    // Both variables are scoped to the loop body, so a value from one case is gone before the next
    // case runs. The explicit optional gives the two arms of the conditional a common type.
    ScopedEnv node("ZUB_NODE_URL", c.node ? std::optional<std::string>(c.node) : std::nullopt);
    ScopedEnv admin("ZUB_ADMIN_URL", c.admin ? std::optional<std::string>(c.admin) : std::nullopt);
    EXPECT_EQ(render_error(node_client_config()), c.error ? c.error : "<ok>");
  }
}

TEST(NodeConfig, ProfileSuppliesFallbacks) {
  NodeEnv env;
  zub::test::TempDir keys;
  auto key = keys.write("profile.key", kHex64);
  // An ofstream does not create missing folders, so the data folder has to exist before the
  // profile is written into it.
  std::filesystem::create_directories(env.sandbox.data_dir());
  // The temporary stream is closed at the end of this statement, so the profile is complete on
  // disk before the config is read. The blanks around node_url are deliberate input: the href
  // checked below has none.
  std::ofstream(env.sandbox.data_dir() / "mining_profile.json")
      << R"({"node_url":" https://n.example/api/ ","admin_url":"http://localhost:7","cli_auth_key_path":")"
      << key.string() << R"(","reward_address":"","mode":"Server"})";
  auto config = node_client_config();
  ASSERT_TRUE(config.has_value()) << config.error().render();
  EXPECT_EQ(config->node_url.href(), "https://n.example/api/");
  EXPECT_EQ(config->admin_url.href(), "http://localhost:7/");
  EXPECT_EQ(config->cli_auth_key_path, key);

  // The environment outranks the profile: with the same profile still on disk, the variable's URL
  // is the one used.
  ScopedEnv node("ZUB_NODE_URL", "http://127.0.0.1:1");
  EXPECT_EQ(node_client_config()->node_url.href(), "http://127.0.0.1:1/");
}

// Gives each key file its own repeated letter, so the token that comes back tells which source was
// used.
TEST(NodeConfig, TokenSourcesInOrder) {
  NodeEnv env;
  zub::test::TempDir dir;
  const std::string other(64, 'b');
  auto from_path = dir.write("a.key", other);
  auto node_data = dir.write("node/cli_auth.key", std::string(64, 'c'));
  dir.write("data/cli_auth.key", std::string(64, 'd'));
  std::filesystem::create_directories(env.sandbox.data_dir());
  std::ofstream(env.sandbox.data_dir() / "cli_auth.key") << std::string(64, 'e');

  // Builds a new config on each call, so it sees the variables as they are at that moment. It uses
  // EXPECT because ASSERT cannot be used in a function that returns a value. A config without a
  // token gives an empty string.
  auto token_of = [] {
    auto config = node_client_config();
    EXPECT_TRUE(config.has_value()) << config.error().render();
    return config && config->control_token ? std::string(config->control_token->text()) : "";
  };
  // This holds only while the working folder has no zub_data/cli_auth.key, which would be found
  // first, as the last block shows.
  EXPECT_EQ(token_of(), std::string(64, 'e'));  // the data folder
  {
    // The variable names a folder, in which cli_auth.key is looked up, and the trailing blank is
    // dropped. From here on each added variable outranks the ones before it, which stay set.
    ScopedEnv data("ZUB_NODE_DATA_DIR", (dir / "node").string() + " ");
    EXPECT_EQ(token_of(), std::string(64, 'c'));
    ScopedEnv path("ZUB_CLI_AUTH_KEY_PATH", from_path.string());
    EXPECT_EQ(token_of(), other);
    EXPECT_EQ(cli_auth_key_location_text(node_client_config().value()), from_path.string());
    ScopedEnv key("ZUB_CLI_AUTH_KEY", " " + kHex64 + " ");
    EXPECT_EQ(token_of(), kHex64);
    // A token given directly in ZUB_CLI_AUTH_KEY has no file behind it, so no path is recorded
    // even though ZUB_CLI_AUTH_KEY_PATH is still set.
    EXPECT_FALSE(node_client_config()->cli_auth_key_path.has_value());
    // A malformed value is an error naming the variable. The search does not fall back to the good
    // key files that are still in reach.
    ScopedEnv bad_key("ZUB_CLI_AUTH_KEY", "not-a-token");
    EXPECT_EQ(render_error(node_client_config()), "ZUB_CLI_AUTH_KEY: " "is not a control token (64 hex digits, or zub-admin-v1.<counter>.<64 hex digits>)");
  }
  {
    // A blank key file counts as absent; a bad one ends the search with its error.
    ScopedEnv path("ZUB_CLI_AUTH_KEY_PATH", dir.write("blank.key", "  \n").string());
    EXPECT_EQ(token_of(), std::string(64, 'e'));
    auto big = dir.write("big.key", std::string(300, 'a'));
    ScopedEnv big_path("ZUB_CLI_AUTH_KEY_PATH", big.string());
    EXPECT_EQ(render_error(node_client_config()),
              "read " + big.string() + ": file too large: 300 > 256");
  }
  {
    // ./zub_data comes before the data folder.
    char old_cwd[4096];
    // The working folder belongs to the whole process, so it is saved here and put back at the end
    // for the tests that follow.
    ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
    dir.write("cwd/zub_data/cli_auth.key", std::string(64, 'f'));
    ASSERT_EQ(::chdir((dir / "cwd").c_str()), 0);
    // A mismatch here is an EXPECT failure, so the test still goes on to the chdir that restores
    // the old folder.
    EXPECT_EQ(token_of(), std::string(64, 'f'));
    ASSERT_EQ(::chdir(old_cwd), 0);
  }
}

// Paths are resolved like relative links: a base ending in "/api" loses that last segment, and one
// ending in "/api/" keeps it. Leading slashes of the path are removed first; otherwise
// "/node/status" would replace the base's whole path.
TEST(NodeEndpoint, ResolvesPaths) {
  auto base = [](const char* text) { return secure_http::parse_url(text).value(); };
  EXPECT_EQ(node_endpoint_url(base("http://127.0.0.1:9091/"), "/node/status")->href(),
            "http://127.0.0.1:9091/node/status");
  EXPECT_EQ(node_endpoint_url(base("http://h/api"), "/node/status")->href(),
            "http://h/node/status");
  EXPECT_EQ(node_endpoint_url(base("http://h/api/"), "///node/status")->href(),
            "http://h/api/node/status");
  // Under the usual URL rules a reference starting with two slashes names a new host. With the
  // slashes stripped it stays a path on the base's host, so a request cannot be steered elsewhere.
  EXPECT_EQ(node_endpoint_url(base("http://h/"), "//evil.example/x")->href(), "http://h/evil.example/x");
}

class NodeCalls : public ::testing::Test {
 protected:
  // The servers must be up before the variables are set, because their base URLs are known only
  // then. One URL is given without a trailing slash and the other with it, so both spellings are
  // used.
  void SetUp() override {
    node_ = TestServer::http();
    admin_ = TestServer::http();
    node_env_ = std::make_unique<ScopedEnv>("ZUB_NODE_URL", node_->base_url());
    admin_env_ = std::make_unique<ScopedEnv>("ZUB_ADMIN_URL", admin_->base_url() + "/");
  }
  // Built on demand and not in SetUp, so a test can set a token variable first and then ask for a
  // config that holds it.
  NodeClientConfig config() {
    auto config = node_client_config();
    EXPECT_TRUE(config.has_value()) << config.error().render();
    return std::move(*config);
  }

  // Declared first, hence destroyed last: the two URL overrides below are undone first, back to
  // the cleared state, and then this member restores what was there before the test.
  NodeEnv env_;
  std::unique_ptr<TestServer> node_;
  std::unique_ptr<TestServer> admin_;
  std::unique_ptr<ScopedEnv> node_env_;
  std::unique_ptr<ScopedEnv> admin_env_;
};

TEST_F(NodeCalls, StatusWithoutTokenAndAuthenticatedCalls) {
  node_->reply("GET", "/node/status", 200, R"({"synced":true,"height":7})");
  // Labelled text/plain on purpose: the reply is still read as JSON, so the content type of a
  // successful reply does not decide.
  admin_->reply("GET", "/miner/status", 200, R"({"miner":{"running":false}})", "text/plain");
  admin_->on("POST", "/miner/enroll", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body, "application/json");
  });

  auto without = config();
  EXPECT_EQ(node_get_status(without).value()["height"], 7);
  EXPECT_FALSE(node_->requests().at(0).header("x-control-token").has_value());
  // Without a token the call fails before anything is sent, which the request count of 0 confirms.
  auto refused = node_authed_get(without, "/miner/status");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().render(),
            "cli_auth.key not found. Start the node once: it creates zub_data/cli_auth.key");
  EXPECT_EQ(admin_->request_count(), 0u);

  ScopedEnv key("ZUB_CLI_AUTH_KEY", kHex64 + "\n");
  // A second config is needed, since the first was built while the variable was unset. The newline
  // in the variable is trimmed, and the header checked below holds the bare 64 digits.
  auto with = config();
  EXPECT_EQ(node_authed_get(with, "/miner/status").value()["miner"]["running"], false);
  auto echoed = node_authed_post(with, "/miner/enroll", {{"reward_address", "zub1x"}, {"storage_gb", 5}});
  ASSERT_TRUE(echoed.has_value()) << echoed.error().render();
  EXPECT_EQ((*echoed)["storage_gb"], 5);
  auto requests = admin_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("x-control-token"), kHex64);
  EXPECT_EQ(requests[1].body, R"({"reward_address":"zub1x","storage_gb":5})");
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
}

TEST_F(NodeCalls, ReplyChecks) {
  // 2013 bytes in all, well over the 1024 characters an error message examines. The replacement
  // swaps two x bytes for one two-byte character, so the length in bytes stays the same.
  std::string html = "<html>" + std::string(2000, 'x') + "</html>";
  html.replace(10, 2, "\xC3\xA9");  // a non-ASCII character, left out of the message
  node_->reply("GET", "/node/status", 500, html, "text/html");
  auto cfg = config();
  auto failed = node_get_status(cfg);
  ASSERT_FALSE(failed.has_value());
  const std::string text = failed.error().render();
  const std::string prefix = "node returned 500 Internal Server Error; content-type: text/html; body: ";
  ASSERT_TRUE(text.starts_with(prefix)) << text;
  const std::string shown = text.substr(prefix.size());
  EXPECT_EQ(shown.size(), 1023u);  // 1024 characters examined, the é dropped
  EXPECT_EQ(shown.find('\xC3'), std::string::npos);

  auto server = TestServer::http();
  server->reply("GET", "/empty", 200, "", "application/json");
  // A content type holding a control character shows up as empty in the message.
  server->reply("GET", "/teapot", 418, "", "\x01weird");
  server->reply("GET", "/odd", 599, "x", "text/plain");
  // Announces a body larger than the limit of 2097152 bytes, which is 2 x 1024 x 1024. The message
  // quotes the announced length.
  server->announce_length("GET", "/huge", 3000000, 500);
  // value() requires the request itself to succeed, so the errors checked below come from
  // node_read_json.
  auto read = [&](const std::string& path) {
    return node_read_json(cfg.client.request("GET", server->url(path)).value());
  };
  EXPECT_EQ(read("/empty").error().message(), "node returned non-JSON response");
  EXPECT_EQ(read("/teapot").error().render(), "node returned 418 I'm a teapot; content-type: ; body: ");
  EXPECT_EQ(read("/odd").error().render(),
            "node returned 599 <unknown status code>; content-type: text/plain; body: x");
  EXPECT_EQ(read("/huge").error().render(), "response body too large: 3000000 > 2097152");

  // Nesting far beyond any reply, inside the size limit, stops at the reader's limit.
  const std::size_t levels = 400000;
  // 800000 bytes of brackets, under the size limit of 2097152, so the nesting check is what has to
  // stop it. It does so at the 128th opening bracket, hence column 128.
  server->reply("GET", "/deep", 200, std::string(levels, '[') + std::string(levels, ']'));
  EXPECT_EQ(read("/deep").error().render(),
            "node returned non-JSON response: recursion limit exceeded at line 1 column 128");
}

}  // namespace
}  // namespace zub::node_client
