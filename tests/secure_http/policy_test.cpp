#include "secure_http/policy.hpp"

#include <gtest/gtest.h>

#include "support/env.hpp"

namespace zub::secure_http {
namespace {

using Words = std::vector<std::string>;
using zub::test::ScopedEnv;

struct FlagCase {
  Words words;
  Words left;                        // the words after the pass (on failure: unchanged)
  std::optional<std::string> proxy;  // the proxy of the resulting policy
  const char* error = nullptr;       // the rendered error, when the pass fails
};

TEST(NetworkFlags, TakeTheSwitchesOutOfTheWords) {
  const FlagCase cases[] = {
      {{"--proxy", "http://127.0.0.1:8080", "status"}, {"status"}, "http://127.0.0.1:8080/"},
      {{"--proxy=https://proxy.example.com:443"}, {}, "https://proxy.example.com/"},
      {{"--proxy=HTTPS://Proxy.Example.COM:8443/p"}, {}, "https://proxy.example.com:8443/p"},
      {{"--proxy=http://[::1]:3128"}, {}, "http://[::1]:3128/"},
      {{"--proxy=http://localhost:3128"}, {}, "http://localhost:3128/"},
      {{"--proxy"}, {"--proxy"}, std::nullopt, "--proxy requires a URL"},
      {{"status", "--proxy="}, {"status", "--proxy="}, std::nullopt, "invalid --proxy URL: : relative URL without a base"},
      {{"--proxy", "--json"}, {"--proxy", "--json"}, std::nullopt,
       "invalid --proxy URL: --json: relative URL without a base"},
      {{"--proxy", "http://192.168.1.10:3128"}, {"--proxy", "http://192.168.1.10:3128"},
       std::nullopt, "http:// proxy is allowed only for loopback hosts"},
      {{"--proxy", "socks5://127.0.0.1:1080"}, {"--proxy", "socks5://127.0.0.1:1080"},
       std::nullopt, "--proxy supports only http:// or https://"},
      {{"--proxy", "http://user@127.0.0.1:8080"}, {"--proxy", "http://user@127.0.0.1:8080"},
       std::nullopt, "--proxy credentials in argv are rejected"},
      {{"--proxy", "http://:pw@127.0.0.1:8080"}, {"--proxy", "http://:pw@127.0.0.1:8080"},
       std::nullopt, "--proxy credentials in argv are rejected"},
      {{"--proxy", "http://127.0.0.1:8080?"}, {"--proxy", "http://127.0.0.1:8080?"},
       std::nullopt, "--proxy URL must not contain query or fragment"},
      {{"--proxy", "http://127.0.0.1:8080/#"}, {"--proxy", "http://127.0.0.1:8080/#"},
       std::nullopt, "--proxy URL must not contain query or fragment"},
      // Each switch once, as every option: a second one, or --proxy beside --no-proxy, is refused
      // whatever the order, and the words stay as they were.
      {{"--proxy", "http://127.0.0.1:1", "--proxy=http://127.0.0.1:2"},
       {"--proxy", "http://127.0.0.1:1", "--proxy=http://127.0.0.1:2"}, std::nullopt,
       "the argument '--proxy <URL>' cannot be used multiple times"},
      {{"--proxy", "http://127.0.0.1:1", "--proxy", "http://127.0.0.1:2"},
       {"--proxy", "http://127.0.0.1:1", "--proxy", "http://127.0.0.1:2"}, std::nullopt,
       "the argument '--proxy <URL>' cannot be used multiple times"},
      {{"--proxy=http://127.0.0.1:1", "status", "--proxy", "http://127.0.0.1:2"},
       {"--proxy=http://127.0.0.1:1", "status", "--proxy", "http://127.0.0.1:2"}, std::nullopt,
       "the argument '--proxy <URL>' cannot be used multiple times"},
      {{"--proxy=http://127.0.0.1:1", "--proxy=http://127.0.0.1:2"},
       {"--proxy=http://127.0.0.1:1", "--proxy=http://127.0.0.1:2"}, std::nullopt,
       "the argument '--proxy <URL>' cannot be used multiple times"},
      {{"--proxy", "http://127.0.0.1:1", "--no-proxy"}, {"--proxy", "http://127.0.0.1:1", "--no-proxy"},
       std::nullopt, "the argument '--proxy <URL>' cannot be used with '--no-proxy'"},
      {{"--no-proxy", "--proxy", "http://127.0.0.1:1"}, {"--no-proxy", "--proxy", "http://127.0.0.1:1"},
       std::nullopt, "the argument '--proxy <URL>' cannot be used with '--no-proxy'"},
      {{"--no-proxy", "status", "--no-proxy"}, {"--no-proxy", "status", "--no-proxy"}, std::nullopt,
       "the argument '--no-proxy' cannot be used multiple times"},
      // Switches anywhere, also after a command word or "--"; other spellings stay.
      {{"node", "status", "--", "--proxy", "http://127.0.0.1:9"}, {"node", "status", "--"},
       "http://127.0.0.1:9/"},
      {{"--PROXY", "x", "--no-proxy=1", "--insecure=1"}, {"--PROXY", "x", "--no-proxy=1", "--insecure=1"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    Words words = c.words;
    auto policy = take_network_flags(words);
    if (c.error) {
      ASSERT_FALSE(policy.has_value());
      EXPECT_EQ(policy.error().render(), c.error);
    } else {
      ASSERT_TRUE(policy.has_value()) << policy.error().render();
      EXPECT_EQ(policy->proxy, c.proxy);
      EXPECT_FALSE(policy->insecure_tls);
    }
    EXPECT_EQ(words, c.left);
  }
}

TEST(NetworkFlags, InsecureNeedsTheEnvironmentSwitch) {
  const char* kRefused =
      "--insecure is disabled for normal CLI use; set ZUB_CLI_ALLOW_INSECURE_TLS=1 only for "
      "local development";
  const std::optional<std::string> refused[] = {std::nullopt, "", "0", "no", "2", "truee", "y"};
  for (const auto& value : refused) {
    SCOPED_TRACE(value.value_or("<unset>"));
    ScopedEnv env("ZUB_CLI_ALLOW_INSECURE_TLS", value);
    Words words{"status", "--insecure"};
    auto policy = take_network_flags(words);
    ASSERT_FALSE(policy.has_value());
    EXPECT_EQ(policy.error().render(), kRefused);
    EXPECT_EQ(words, (Words{"status", "--insecure"}));
  }
  for (const char* value : {"1", "on", "YES", " True\t", "oN"}) {
    SCOPED_TRACE(value);
    ScopedEnv env("ZUB_CLI_ALLOW_INSECURE_TLS", value);
    Words words{"status", "--insecure"};
    auto policy = take_network_flags(words);
    ASSERT_TRUE(policy.has_value());
    EXPECT_TRUE(policy->insecure_tls);
    EXPECT_EQ(words, Words{"status"});
    // Once, as every switch.
    Words twice{"--insecure", "status", "--insecure"};
    auto refused_twice = take_network_flags(twice);
    ASSERT_FALSE(refused_twice.has_value());
    EXPECT_EQ(refused_twice.error().render(), "the argument '--insecure' cannot be used multiple times");
    EXPECT_EQ(twice, (Words{"--insecure", "status", "--insecure"}));
  }
}

// The process-wide cell: set once, first value wins, a failed pass leaves it unset. Each case runs
// in a child process so that the cell starts empty.
void set_once_then_kept() {
  Words bad{"--proxy", "ftp://x"};
  bool failed = !extract_network_flags(bad).has_value();
  Words words{"--proxy", "http://127.0.0.1:8080", "status"};
  bool ok = extract_network_flags(words).has_value();
  Words again{"--no-proxy"};
  (void)extract_network_flags(again);
  bool kept = network_policy().proxy == "http://127.0.0.1:8080/" && words == Words{"status"} &&
              again.empty();
  std::exit(failed && ok && kept ? 0 : 1);
}

void first_read_fixes_the_default() {
  bool defaults = !network_policy().proxy && !network_policy().insecure_tls;
  Words words{"--proxy", "http://127.0.0.1:8080"};
  bool ok = extract_network_flags(words).has_value();
  std::exit(defaults && ok && !network_policy().proxy && words.empty() ? 0 : 1);
}

TEST(NetworkPolicyDeathTest, IsSetOnceForTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(set_once_then_kept(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(first_read_fixes_the_default(), ::testing::ExitedWithCode(0), "");
}

TEST(UrlPolicy, AllowsHttpsAnywhereAndHttpOnlyToLoopback) {
  struct Case {
    const char* url;
    const char* error;  // nullptr: allowed
  };
  const Case cases[] = {
      {"https://example.com/x", nullptr},
      {"https://192.168.1.1:8443/", nullptr},
      {"https://[2001:db8::1]/", nullptr},
      {"http://127.0.0.1:9091/node/status", nullptr},
      {"http://127.1/", nullptr},
      {"http://127.255.0.9:80/", nullptr},
      {"http://LOCALHOST:9093/", nullptr},
      {"http://localhost./", nullptr},
      {"http://localhost../", nullptr},
      {"http://[::1]:9091/", nullptr},
      {"http://[0:0::1]/", nullptr},
      {"http://[::ffff:127.0.0.1]/",
       "insecure URL scheme/host rejected by CLI network policy: http://[::ffff:7f00:1]"},
      {"http://192.168.1.10:8080/x",
       "insecure URL scheme/host rejected by CLI network policy: http://192.168.1.10"},
      {"http://192.0.2.7/chat/?node=n",
       "insecure URL scheme/host rejected by CLI network policy: http://192.0.2.7"},
      {"http://localhost.example/",
       "insecure URL scheme/host rejected by CLI network policy: http://localhost.example"},
      {"http://0.0.0.0/", "insecure URL scheme/host rejected by CLI network policy: http://0.0.0.0"},
      {"ftp://127.0.0.1/", "insecure URL scheme/host rejected by CLI network policy: ftp://127.0.0.1"},
      {"file:///etc/passwd", "insecure URL scheme/host rejected by CLI network policy: file://"},
      {"ws://127.0.0.1/", "insecure URL scheme/host rejected by CLI network policy: ws://127.0.0.1"},
      {"not a url", "invalid URL: not a url: relative URL without a base"},
      {"", "invalid URL: : relative URL without a base"},
      {"http://127.0.0.1:99999/", "invalid URL: http://127.0.0.1:99999/: invalid port number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto status = check_url_policy(c.url);
    if (c.error == nullptr) {
      EXPECT_TRUE(status.has_value()) << status.error().render();
    } else {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().render(), c.error);
    }
  }
}

TEST(UrlPolicy, LoopbackHosts) {
  auto loopback = [](const char* url) { return is_loopback_host(parse_url(url).value()); };
  EXPECT_TRUE(loopback("http://127.0.0.1/"));
  EXPECT_TRUE(loopback("http://2130706433/"));
  EXPECT_TRUE(loopback("https://[::1]/"));
  EXPECT_TRUE(loopback("http://LocalHost/"));
  EXPECT_FALSE(loopback("http://128.0.0.1/"));
  EXPECT_FALSE(loopback("http://[::2]/"));
  EXPECT_FALSE(loopback("http://[::ffff:127.0.0.1]/"));
  EXPECT_FALSE(loopback("http://localhost.localdomain/"));
  EXPECT_FALSE(loopback("file:///x"));
  EXPECT_FALSE(loopback("mailto:localhost"));
  EXPECT_FALSE(loopback("x://localhost/"));  // an opaque host is no domain
}

// A URL an error quotes never shows its user name or password, in whatever form the parser would
// read one, nor one the parser does not read as such (a password holding "#", "/" or "?" ends the
// host part for the parser): what stands before its first "@" is masked, or before the last "@" of
// the host part that begins there; an "@" in the path, query or fragment hides nothing of the host
// or path; a URL without "@" is shown as it is.
TEST(UrlPolicy, AQuotedUrlHidesItsPassword) {
  const struct {
    std::string url;
    std::string shown;
    bool has_password;  // as the parser reads it: refused as a base URL
  } cases[] = {
      {"http://u:pw@127.0.0.1:9", "'http://\u2026@127.0.0.1:9'", true},
      {"HTTPS://:pw@h/a", "'HTTPS://\u2026@h/a'", true},
      {"http:u:pw@h", "'http:\u2026@h'", true},
      {"http:\\\\u:pw@h", "'http:\\\\\\\\\u2026@h'", true},
      {"https://a@b:pw@h", "'https://\u2026@h'", true},
      {" http://u:pw@h/ ", "' http://\u2026@h/ '", true},
      // Read as the scheme "u" by the parser: the password is hidden all the same.
      {"u:pw@h:9/x", "'u:\u2026@h:9/x'", false},
      // Read as a host and a bad port by the parser.
      {"http://u:pw#x@127.0.0.1:9", "'http://\u2026@127.0.0.1:9'", false},
      {"http://u:pw/x@127.0.0.1:9", "'http://\u2026@127.0.0.1:9'", false},
      {"http://u:pw?x@127.0.0.1:9", "'http://\u2026@127.0.0.1:9'", false},
      // Read as a host, a port and a path: "123/x" may be the password all the same.
      {"http://u:123/x@h", "'http://\u2026@h'", false},
      // A raw "@" in the password: the parser's user name and password end at the last "@" of
      // the host part.
      {"https://u:pw@pw@h/", "'https://\u2026@h/'", true},
      {"http://u:pw@pw@pw@127.0.0.1:9?q", "'http://\u2026@127.0.0.1:9?q'", true},
      // An "@" after the host part (in the path, the query, the fragment) masks nothing of the
      // host, port or path: only what stands before the first "@".
      {"http://u:pw@127.0.0.1:9/x@", "'http://\u2026@127.0.0.1:9/x@'", true},
      {"https://u:pw@h/users/@me?to=a@b#c@d", "'https://\u2026@h/users/@me?to=a@b#c@d'", true},
      {"http://u:pw/x@127.0.0.1:9/y@z", "'http://\u2026@127.0.0.1:9/y@z'", false},
      {"https://h/p@q?x=a@b#c@d", "'https://\u2026@q?x=a@b#c@d'", false},
      {"https://h?u@v", "'https://\u2026@v'", false},
      {"https://h/p?x#y", "'https://h/p?x#y'", false},
      {"https://h", "'https://h'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(shown_url(c.url), c.shown);
    EXPECT_EQ(shown_value(masked_url(c.url)), c.shown);
    // Wherever a base URL is read, its refusal shows no password, whatever the reason.
    if (auto parsed = parse_base_url("--api", c.url); !parsed) {
      EXPECT_EQ(parsed.error().render().find("pw"), std::string::npos) << parsed.error().render();
    }
    if (auto checked = check_url_policy(c.url); !checked) {
      EXPECT_EQ(checked.error().render().find("pw"), std::string::npos) << checked.error().render();
    }
    if (!c.has_password) continue;
    // And the one rule refuses it wherever a base URL is read, without showing it.
    auto parsed = parse_base_url("--api", c.url);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().render().find("pw"), std::string::npos) << parsed.error().render();
  }
}

// A host typed bare is taken as https; a scheme in any letter case is a scheme.
TEST(UrlPolicy, ADefaultSchemeOnlyForABareHost) {
  const std::pair<std::string, std::string> cases[] = {
      {"rel.example.org", "https://rel.example.org"},
      {"rel.example.org:8443/x", "https://rel.example.org:8443/x"},
      {"HTTP://127.0.0.1:9", "HTTP://127.0.0.1:9"},
      {"hTTpS://h", "hTTpS://h"},
      {"ftp://h", "ftp://h"},
      {"localhost:9091", "https://localhost:9091"},
  };
  for (const auto& [given, taken] : cases) EXPECT_EQ(with_default_scheme(given), taken) << given;
}

TEST(NetworkPolicySummary, HasFiveSortedMembers) {
  auto summary = network_policy_summary(network_policy_summary_of(NetworkPolicy{}));
  EXPECT_EQ(summary.dump(),
            R"({"ambient_proxy_disabled_by_default":true,"https_only_except_loopback":true,)"
            R"("insecure_tls":false,"proxy_configured":false,)"
            R"("redirects_disabled_for_sensitive_clients":true})");
  auto with_proxy = network_policy_summary_of(NetworkPolicy{"http://127.0.0.1:1/", true});
  EXPECT_TRUE(with_proxy.proxy_configured);
  EXPECT_TRUE(with_proxy.insecure_tls);
}

}  // namespace
}  // namespace zub::secure_http
