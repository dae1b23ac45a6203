/*
 * Checks the server alias store: the alias and URL rules as plain calls, then add, use, find and
 * remove against a JSON file on disk. Tests that touch the store build a StoreEnv first, which
 * ties the file to a sandboxed data folder. Within such a test the steps build on each other
 * through that file, so their order matters. Error texts are compared as rendered, so a change of
 * wording in the server code shows up here.
 */
#include "server/aliases.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "server/api_base.hpp"
#include "support/env.hpp"

namespace zub::server {
namespace {

using zub::test::SandboxDataDir;
using zub::test::ScopedEnv;

// Binary mode keeps line ends as they were written. A file that cannot be opened gives an empty
// string, so a missing store appears as a text mismatch.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The override variable is held at nullopt here, so a value from the caller's environment cannot
// lead these tests to another servers file.
struct StoreEnv {
  SandboxDataDir sandbox;
  ScopedEnv file{"ZUB_CLI_SERVERS_FILE", std::nullopt};
  std::filesystem::path store() const { return sandbox.data_dir() / "servers.json"; }
};

TEST(ServerAliases, AliasRules) {
  EXPECT_EQ(check_alias("  prod-1_A \t").value(), "prod-1_A");
  EXPECT_EQ(check_alias(std::string(64, 'a')).value(), std::string(64, 'a'));
  // 64 characters pass and 65 fail; the message gives both the limit and the length found.
  EXPECT_EQ(check_alias(std::string(65, 'a')).error().render(),
            "invalid alias '" + std::string(65, 'a') + "': an alias is at most 64 characters long, this one has 65");
  // The alias counts as empty once trimmed, yet the message quotes the three blanks as they were
  // typed.
  EXPECT_EQ(check_alias("   ").error().render(), "invalid alias '   ': an alias is empty");
  EXPECT_EQ(check_alias("a.b").error().render(), "alias 'a.b' contains unsupported characters");
  // A letter outside ASCII is refused, but being printable it is quoted unescaped.
  EXPECT_EQ(check_alias("s\xC3\xA9rver").error().render(), "alias 's\xC3\xA9rver' contains unsupported characters");
}

TEST(ServerAliases, UrlRules) {
  struct Case {
    std::string input;
    std::string result;  // the accepted text, or the rendered error
    bool ok;
  };
  // Accepted URLs are trimmed, not normalized: the first row loses its blanks and three slashes
  // but keeps its capitals. The NUL row passes its length, 13, because a plain C string would end
  // at the NUL. Literals such as "\x9b" "2J" are split so that the hex escape does not swallow the
  // 2. The long row is 10 + 2040 = 2050 bytes, over the 2048 limit, and its message shows the
  // first 10 + 246 = 256 characters and an ellipsis.
  const Case cases[] = {
      {"  https://Api.Example.com/// ", "https://Api.Example.com", true},
      {"https://api.example.com/v1/", "https://api.example.com/v1", true},
      {"http://127.0.0.1:9091", "http://127.0.0.1:9091", true},
      {"http://[::1]:8080/", "http://[::1]:8080", true},
      {"http://192.168.1.5:8080", "server URL 'http://192.168.1.5:8080': is refused: plain http:// goes only to this machine (localhost, 127.0.0.1, [::1]); use https://", false},
      {"https://h/?", "server URL 'https://h/?': is refused: a server's URL takes no query ('?') or fragment "
       "('#'), since the client adds each request's path to it", false},
      {"https://h/#x", "server URL 'https://h/#x': is refused: a server's URL takes no query ('?') or fragment "
       "('#'), since the client adds each request's path to it", false},
      {"https://user:pw@h",
       "server URL 'https://\u2026@h': is refused: a server's URL takes no user name or password (they "
       "would be sent to the server and shown wherever the URL is named)",
       false},
      {"https://h/a b", "server URL 'https://h/a b': is refused: it holds a blank or a control character",
       false},
      {"https://h/a\tb", "server URL 'https://h/a\\tb': is refused: it holds a blank or a control character",
       false},
      {std::string("https://h/a\0b", 13),
       "server URL 'https://h/a\\0b': is refused: it holds a blank or a control character", false},
      // Whatever steers a terminal is refused, not cleaned as the URL parser would clean it: the
      // URL is stored as typed and shown again.
      {"http://127.0.0.1:1/\x1b[2J",
       "server URL 'http://127.0.0.1:1/\\u{1b}[2J': is refused: it holds a blank or a control character", false},
      {"https://h/\a\rFORGED",
       "server URL 'https://h/\\u{7}\\rFORGED': is refused: it holds a blank or a control character", false},
      {"https://h/\xc2\x9b" "2J",
       "server URL 'https://h/\\u{9b}2J': is refused: it holds a blank or a control character", false},
      {"https://h/\xe2\x80\xae" "ab",
       "server URL 'https://h/\\u{202e}ab': is refused: it holds a blank or a control character", false},
      {"https://h/" + std::string(2040, 'a'),
       "server URL 'https://h/" + std::string(246, 'a') +
           "\u2026': is refused: a server's URL is at most 2048 bytes long",
       false},
      {"api.example.com", "server URL 'api.example.com': is not a URL: relative URL without a base", false},
      {"ftp://127.0.0.1",
       "server URL 'ftp://127.0.0.1': is refused: only https:// URLs (or http:// to this machine) are taken",
       false},
      {"  ", "server URL is empty: give the server's URL (https://..., or http:// to this machine)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = validate_server_url(c.input);
    EXPECT_EQ(url.has_value(), c.ok);
    // One column serves both outcomes: the accepted text on success, the rendered error otherwise.
    EXPECT_EQ(url ? *url : url.error().render(), c.result);
  }
}

TEST(ServerAliases, AddUseRemoveKeepTheFileConsistent) {
  StoreEnv env;
  EXPECT_FALSE(std::filesystem::exists(env.store()));
  ASSERT_TRUE(server_add(" main ", "https://a.example.com/ ", std::nullopt, "  Main  "));
  // A label of blanks alone trims to nothing and is stored as no label, checked below.
  ASSERT_TRUE(server_add("backup", "http://127.0.0.1:9091", std::string_view("secret"), "  "));

  // Loaded back from disk, so the checks below cover what was saved and not just what was passed
  // in.
  auto store = server_store_load().value();
  EXPECT_EQ(store.active_alias, "main");  // the first alias added stays in use
  ASSERT_EQ(store.servers.size(), 2u);
  EXPECT_EQ(store.servers[0].url, "https://a.example.com");
  EXPECT_EQ(store.servers[0].label, "Main");
  EXPECT_FALSE(store.servers[0].token_fingerprint.has_value());
  // The clock's exact value cannot be predicted, so a lower bound stands in for it.
  EXPECT_GT(store.servers[0].added_at, 1600000000u);
  // The token passed to server_add comes back as a sha256 fingerprint; the entry added without one
  // has none.
  EXPECT_EQ(store.servers[1].token_fingerprint,
            "sha256:2bb80d537b1da3e38bd30361aa855686bde0eacd7162fef6a25fe97bf527a25b");
  EXPECT_FALSE(store.servers[1].label.has_value());

  const std::string text = read_file(env.store());
  // Pins the key order and the two-blank indent of the saved text. Below, a missing label must be
  // written as null rather than left out, and the text must end without a newline.
  EXPECT_TRUE(text.starts_with("{\n  \"active_alias\": \"main\",\n  \"servers\": [\n    {\n"))
      << text;
  EXPECT_NE(text.find("\"label\": null"), std::string::npos);
  EXPECT_FALSE(text.ends_with("\n"));

  // Adding a name again replaces it and moves it to the end.
  ASSERT_TRUE(server_add("main", "https://b.example.com", std::nullopt, std::nullopt));
  store = server_store_load().value();
  ASSERT_EQ(store.servers.size(), 2u);
  EXPECT_EQ(store.servers[1].alias, "main");
  EXPECT_EQ(store.servers[1].url, "https://b.example.com");
  // Replacing the active entry leaves it active, and the lookup follows the alias to the new URL.
  EXPECT_EQ(active_server().value().url, "https://b.example.com");

  ASSERT_TRUE(server_use("backup"));
  EXPECT_EQ(active_server().value().alias, "backup");
  // Aliases match by exact case.
  EXPECT_EQ(server_use("Backup").error().render(), "server alias 'Backup' not found");
  EXPECT_EQ(server_find("main").value().url, "https://b.example.com");
  EXPECT_EQ(server_find("nope").error().render(), "server alias 'nope' not found");

  // Removing the active alias makes the first remaining one active; removing the last leaves none.
  ASSERT_TRUE(server_remove("backup"));
  EXPECT_EQ(server_store_load().value().active_alias, "main");
  // Removing an alias that is already gone is an error, not a silent success.
  EXPECT_EQ(server_remove("backup").error().render(), "server alias 'backup' not found");
  ASSERT_TRUE(server_remove("main"));
  // The emptied store stays on disk as a file with a null alias and an empty list. The refusals
  // below compare against this same text.
  EXPECT_EQ(read_file(env.store()), "{\n  \"active_alias\": null,\n  \"servers\": []\n}");
  EXPECT_EQ(active_server().value().alias, "default");

  // Nothing is written when a check fails; a control character in the alias, the URL or the
  // label is refused, not stored to be shown later.
  struct Refused {
    std::string alias, url;
    std::optional<std::string> label;
    std::string error;
  };
  // The fault sits in the URL twice, then in the alias, then in the label, so each argument's
  // check is reached.
  const Refused refused[] = {
      {"x", "http://10.0.0.1", std::nullopt, "server URL 'http://10.0.0.1': is refused: plain http:// goes only to this machine (localhost, 127.0.0.1, [::1]); use https://"},
      {"a", "http://127.0.0.1:18300/\x1b[2J", std::nullopt,
       "server URL 'http://127.0.0.1:18300/\\u{1b}[2J': is refused: it holds a blank or a control character"},
      {"b\x1b]0;T\a", "https://a.example.com", std::nullopt, "alias 'b\\u{1b}]0;T\\u{7}' contains unsupported characters"},
      {"c", "https://a.example.com", "Main\rFORGED",
       "server label 'Main\\rFORGED' holds a control character"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.error);
    std::optional<std::string_view> label;
    // The view borrows from r, which outlives the call. A row without a label passes nullopt on.
    if (r.label) label = *r.label;
    EXPECT_EQ(server_add(r.alias, r.url, std::nullopt, label).error().render(), r.error);
    EXPECT_EQ(read_file(env.store()), "{\n  \"active_alias\": null,\n  \"servers\": []\n}");
  }
}

// Text of plain characters is shown bare. A blank or a control character brings quotes and
// escapes, and an empty value becomes '' so that it does not vanish from the output.
TEST(ServerAliases, StoredValuesAreShownEscaped) {
  EXPECT_EQ(shown_stored("https://a.example.com/v1"), "https://a.example.com/v1");
  EXPECT_EQ(shown_stored("prod-1_A"), "prod-1_A");
  EXPECT_EQ(shown_stored("http://127.0.0.1:1/\x1b[2J\rFORGED"), "'http://127.0.0.1:1/\\u{1b}[2J\\rFORGED'");
  EXPECT_EQ(shown_stored("b\x1b]0;T\a"), "'b\\u{1b}]0;T\\u{7}'");
  EXPECT_EQ(shown_stored("a b"), "'a b'");
  EXPECT_EQ(shown_stored(""), "''");
  EXPECT_EQ(shown_stored("x\xff"), "'x\\x{ff}'");
}

TEST(ServerAliases, ActiveServerFallsBackToTheBuiltInBase) {
  StoreEnv env;
  // No store file exists yet, so this entry is built in: it has no fingerprint and an added_at of
  // 0.
  auto fallback = active_server().value();
  EXPECT_EQ(fallback.alias, "default");
  EXPECT_EQ(fallback.url, public_api_base());
  EXPECT_EQ(fallback.label, "ZUB default");
  EXPECT_FALSE(fallback.token_fingerprint.has_value());
  EXPECT_EQ(fallback.added_at, 0u);
  EXPECT_TRUE(public_api_base().starts_with("https://"));
  // Without a trailing slash, the built-in base has the same form validate_server_url gives.
  EXPECT_FALSE(public_api_base().ends_with("/"));

  // An ofstream creates the file but not its folder, and no save has made the folder yet.
  std::filesystem::create_directories(env.sandbox.data_dir());
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next read. Its active alias names no entry, which counts as having none.
  std::ofstream(env.store()) << R"({"active_alias":"gone","servers":[]})";
  EXPECT_EQ(active_server().value().alias, "default");

  // A stored URL that no longer passes makes the lookup fail rather than fall back.
  std::ofstream(env.store(), std::ios::trunc)
      << R"({"active_alias":"lan","servers":[{"alias":"lan","url":"http://10.0.0.1","token_fingerprint":null,"label":null,"added_at":1}]})";
  // The stored URL goes through the same rules as a typed one, but the message also names the
  // alias it belongs to.
  EXPECT_EQ(active_server().error().render(),
            "server 'lan' URL 'http://10.0.0.1': is refused: plain http:// goes only to this machine "
            "(localhost, 127.0.0.1, [::1]); use https://");
}

TEST(ServerAliases, StoreFileReading) {
  StoreEnv env;
  std::filesystem::create_directories(env.sandbox.data_dir());
  // The fields are out of order, some optional ones are absent and two are unknown; the file must
  // still load.
  std::ofstream(env.store())
      << R"({"servers":[{"url":"https://x","alias":"x","added_at":5,"extra":[1]}],"more":true})";
  auto store = server_store_load();
  ASSERT_TRUE(store.has_value()) << store.error().render();
  EXPECT_FALSE(store->active_alias.has_value());
  ASSERT_TRUE(server_use("x"));
  // server_use saves the store again from the fields it knows, so the unknown ones are dropped.
  EXPECT_EQ(read_file(env.store()).find("extra"), std::string::npos);

  // Every fault of the file names the file, over the reader's own message.
  const std::string named = "read " + env.store().string() + ": ";
  std::ofstream(env.store(), std::ios::trunc) << R"({"active_alias":null})";
  // Column 21 is the closing brace, where the object ends without the field.
  EXPECT_EQ(server_store_load().error().render(), named + "missing field `servers` at line 1 column 21");
  std::ofstream(env.store(), std::ios::trunc) << R"({"servers":[],"servers":[]})";
  // The 26 characters are the length of the expected text, final blank included; the position
  // after it is left unchecked.
  EXPECT_EQ(server_store_load().error().render().substr(0, named.size() + 26),
            named + "duplicate field `servers` ");
  std::ofstream(env.store(), std::ios::trunc) << R"({"servers":[)";
  // The text stops right after the bracket, its 12th character.
  EXPECT_EQ(server_store_load().error().render(), named + "EOF while parsing a list at line 1 column 12");

  // One byte over the cap is enough to be refused.
  std::ofstream(env.store(), std::ios::trunc) << std::string(kServerStoreCap + 1, ' ');
  auto too_big = server_store_load();
  ASSERT_FALSE(too_big.has_value());
  // message() gives the outer text without the cause that render() appends after a colon.
  EXPECT_EQ(too_big.error().message(), "read " + env.store().string());

  // ZUB_CLI_SERVERS_FILE names another file; the first save creates it.
  zub::test::TempDir other;
  ScopedEnv file("ZUB_CLI_SERVERS_FILE", (other / "mine.json").string());
  EXPECT_EQ(server_store_path().value(), other / "mine.json");
  // A file that does not exist loads as an empty store, not as an error.
  EXPECT_TRUE(server_store_load().value().servers.empty());
  ASSERT_TRUE(server_add("a", "https://a", std::nullopt, std::nullopt));
  EXPECT_TRUE(std::filesystem::exists(other / "mine.json"));
}

TEST(ServerAliases, ControlTokenArgument) {
  // Starts without the variable, so the first checks see the arguments alone.
  ScopedEnv env("ZUB_CONTROL_TOKEN", std::nullopt);
  using W = std::vector<std::string>;
  EXPECT_EQ(control_token_arg(W{"x", "--token", " abc "}), "abc");
  EXPECT_EQ(control_token_arg(W{"--token=abc"}), "abc");
  // A flag with no word after it yields no token.
  EXPECT_EQ(control_token_arg(W{"--token"}), std::nullopt);
  EXPECT_EQ(control_token_arg(W{}), std::nullopt);
  ScopedEnv set("ZUB_CONTROL_TOKEN", "  fromenv ");
  EXPECT_EQ(control_token_arg(W{}), "fromenv");
  // A flag that is present decides, even when its value is blank: the result is no token, not
  // "fromenv".
  EXPECT_EQ(control_token_arg(W{"--token", "  "}), std::nullopt);
  EXPECT_EQ(control_token_arg(W{"--token="}), std::nullopt);
}

TEST(ServerAliases, EventText) {
  nlohmann::json fields = {{"alias", "main"}, {"url", "https://a"}, {"ok", false}};
  // With true, the result is a single JSON object: kind and schema are added to the caller's
  // fields, and the keys come out sorted by name.
  EXPECT_EQ(server_event_text(true, "server_added", fields).value(),
            "{\n  \"alias\": \"main\",\n  \"kind\": \"server_added\",\n  \"ok\": false,\n"
            "  \"schema\": 1,\n  \"url\": \"https://a\"\n}\n");
  // With false, the kind moves to a headline and the JSON below holds just the caller's fields,
  // without kind or schema.
  EXPECT_EQ(server_event_text(false, "server_removed", {{"alias", "main"}}).value(),
            "server_removed: OK\n{\n  \"alias\": \"main\"\n}\n");
}

}  // namespace
}  // namespace zub::server
