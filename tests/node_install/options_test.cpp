/*
 * Pins down how command-line words become install options and which URLs an install may download
 * from. A source is normalized and checked first, the parser applies that rule to the --host and
 * --source values, and later each URL from a release record is resolved against the chosen source
 * and held to its origin. Most tests are tables that compare the full result or the full error
 * text, so both the rule and its wording are fixed here.
 */
#include <gtest/gtest.h>

#include "node_install/options.hpp"
#include "server/api_base.hpp"

namespace zub::node_install {
namespace {

struct SourceCase {
  const char* input;
  bool allow_insecure;
  const char* expected;  // normalized text, or the error text
  bool ok;
};

TEST(NodeInstallOptions, SourceRule) {
  const SourceCase cases[] = {
      {"  https://rel.example.org/// ", false, "https://rel.example.org", true},
      {"rel.example.org/", false, "https://rel.example.org", true},
      {"Rel.Example.org:8443", false, "https://Rel.Example.org:8443", true},
      {"http://LOCALHOST:9000", false, "http://LOCALHOST:9000", true},
      {"http://127.0.0.1:9000", false, "http://127.0.0.1:9000", true},
      {"http://[::1]:9000", false, "http://[::1]:9000", true},
      {"http://abcdef.onion", false, "http://abcdef.onion", true},
      {"http://127.0.0.2", false,
       "node source 'http://127.0.0.2': plain-http node source rejected; use https, loopback/.onion, or --allow-insecure-source",
       false},
      {"http://10.0.0.5", false,
       "node source 'http://10.0.0.5': plain-http node source rejected; use https, loopback/.onion, or --allow-insecure-source",
       false},
      // Named as given, without the blanks around it.
      {" http://10.0.0.5/ ", false,
       "node source 'http://10.0.0.5/': plain-http node source rejected; use https, loopback/.onion, or --allow-insecure-source",
       false},
      {"http://10.0.0.5", true, "http://10.0.0.5", true},
      {" /// ", false, "node source ' /// ': node source must not be empty", false},
      {"https://exa mple.org", false,
       "node source 'https://exa mple.org': is refused: it holds a blank or a control character", false},
      {"http://127.0.0.1:9000 /x", false,
       "node source 'http://127.0.0.1:9000 /x': is refused: it holds a blank or a control character", false},
      {"https://rel.example.org/a\r\nX: 1", false,
       "node source 'https://rel.example.org/a\\r\\nX: 1': is refused: it holds a blank or a control character", false},
      {"https://u:pw@rel.example.org", false,
       "node source 'https://\u2026@rel.example.org': is refused: a server's URL takes no user name or password "
       "(they would be sent to the server and shown wherever the URL is named)", false},
      {"https://rel.example.org:99999", false,
       "node source 'https://rel.example.org:99999': is not a URL: invalid port number", false},
      // A scheme in any letter case is the scheme, never a host behind an added "https://".
      {"HTTP://127.0.0.1:9000", false, "http://127.0.0.1:9000", true},
      {"Https://Rel.Example.org", false, "https://Rel.Example.org", true},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = check_node_source(c.input, c.allow_insecure);
    if (c.ok) {
      ASSERT_TRUE(r) << r.error().render();
      EXPECT_EQ(*r, c.expected);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().render(), c.expected);
    }
  }
}

TEST(NodeInstallOptions, WordsBecomeOneRecord) {
  using W = std::vector<std::string>;
  // Sources: host values first, then source values; duplicates after normalization dropped.
  auto o = parse_node_install_options(W{"--source", "https://rel.example.org/", "--host",
                                        "rel.example.org", "--host", "second.example.org"});
  ASSERT_TRUE(o) << o.error().render();
  EXPECT_EQ(o->sources, (W{"https://rel.example.org", "https://second.example.org"}));
  EXPECT_EQ(o->install_dir, "zub_node_install");
  EXPECT_EQ(o->node_data_dir, "zub_node_data");
  EXPECT_EQ(o->config_path, fs::path("zub_node_install") / "zub_node.toml");
  EXPECT_FALSE(o->reward_address);

  // A trailing option word is no option; the default source stands in.
  o = parse_node_install_options(W{"--install-dir", "a_zub", "--install-dir", "b_zub", "--source"});
  ASSERT_TRUE(o);
  // The default goes through the same check as a given source, so it is compared in its normalized
  // form.
  EXPECT_EQ(o->sources, W{*check_node_source(server::public_api_base(), false)});
  // The first of two --install-dir values wins, and the default config path follows it.
  EXPECT_EQ(o->install_dir, "a_zub");
  EXPECT_EQ(o->config_path, fs::path("a_zub") / "zub_node.toml");
  o = parse_node_install_options(W{"--install-dir"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->install_dir, "zub_node_install");

  // A value is taken whatever it looks like; "--opt=value" is not the option.
  o = parse_node_install_options(
      W{"--config", "--no-run", "--data-dir=x", "--mint", "--dry-run", "--systemd",
        "--allow-existing-zub", "--mining-token", "tok"});
  ASSERT_TRUE(o);
  // --config takes the next word even though it looks like an option. --data-dir=x is passed over
  // without an error, so the data folder keeps its default.
  EXPECT_EQ(o->config_path, "--no-run");
  EXPECT_EQ(o->node_data_dir, "zub_node_data");
  EXPECT_TRUE(o->mint && o->no_run && o->systemd && o->allow_existing_zub);
  EXPECT_EQ(o->mining_token, "tok");

  // The insecure switch counts anywhere in the words.
  EXPECT_TRUE(parse_node_install_options(W{"--host", "http://10.0.0.5", "--allow-insecure-source"}));
  auto bad = parse_node_install_options(W{"--host", "http://10.0.0.5"});
  ASSERT_FALSE(bad);
  // The error names the option the value came with, where check_node_source alone says "node
  // source".
  EXPECT_EQ(bad.error().render(), "--host 'http://10.0.0.5': plain-http node source rejected; use https, loopback/.onion, or --allow-insecure-source");
}

TEST(NodeInstallOptions, RewardAddressRule) {
  const std::string hex40 = "0123456789abcdef0123456789abcdef01234567";
  std::string upper = hex40;
  // toupper is undefined for negative values, hence the cast to unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The refused values each break one part of the rule: uppercase digits, 39 or 41 digits instead
  // of 40, a wrong prefix letter, and a g among the hex digits.
  const struct {
    std::string value;
    bool ok;
  } cases[] = {
      {"zub1" + hex40, true},
      {"  zub1" + hex40 + " ", true},
      {"zub1" + upper, false},
      {"zub1" + hex40.substr(1), false},
      {"zub1" + hex40 + "0", false},
      {"zuB1" + hex40, false},
      {"zub1" + hex40.substr(1) + "g", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto o = parse_node_install_options({"--reward-address", c.value});
    if (c.ok) {
      ASSERT_TRUE(o);
      // Blanks around the address are ignored by the check but kept in the record, so code that
      // uses the value has to trim it.
      EXPECT_EQ(o->reward_address, c.value);  // stored as given
    } else {
      ASSERT_FALSE(o);
      EXPECT_EQ(o.error().render(), "reward address must be zub1 + 40 hex chars");
    }
  }
}

// The URL is resolved first, then scheme, host and port must match the source. Port 443 is the
// https default, so naming it changes nothing and it is dropped from the result, while 8443 is
// another origin. Resolving first is what exposes //evil.example.org/x, which looks like a path
// but becomes a full URL on another host.
TEST(NodeInstallOptions, DownloadUrlsStayOnTheSourceOrigin) {
  const struct {
    const char* source;
    const char* url;
    const char* expected;
    bool ok;
  } cases[] = {
      {"https://rel.example.org", "/api/m.json", "https://rel.example.org/api/m.json", true},
      {"https://rel.example.org/base/", "m.json", "https://rel.example.org/base/m.json", true},
      {"https://rel.example.org", "https://rel.example.org:443/x", "https://rel.example.org/x", true},
      {"https://rel.example.org", "http://rel.example.org/x",
       "release URL origin mismatch: source=https://rel.example.org url=http://rel.example.org/x",
       false},
      {"https://rel.example.org", "https://evil.example.org/x",
       "release URL origin mismatch: source=https://rel.example.org url=https://evil.example.org/x",
       false},
      {"https://rel.example.org", "https://rel.example.org:8443/x",
       "release URL origin mismatch: source=https://rel.example.org "
       "url=https://rel.example.org:8443/x",
       false},
      // A scheme-relative reference names another host.
      {"https://rel.example.org", "//evil.example.org/x",
       "release URL origin mismatch: source=https://rel.example.org url=https://evil.example.org/x",
       false},
      {"https://rel.example.org", "file:///etc/passwd", "download URL must be http/https", false},
      {"http://127.0.0.1:8080", "/d/x", "http://127.0.0.1:8080/d/x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = check_download_url(c.source, c.url);
    if (c.ok) {
      ASSERT_TRUE(r) << r.error().render();
      EXPECT_EQ(*r, c.expected);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().render(), c.expected);
    }
  }
}

TEST(NodeInstallOptions, RecordUrls) {
  release::ReleaseLatestRecord record;
  record.artifact_path = "//node/zub_blockchain_node";
  auto url = release_latest_artifact_url("https://rel.example.org/api", record);
  ASSERT_TRUE(url);
  // Leading slashes of artifact_path are dropped and the rest goes under /downloads/ at the root
  // of the origin, so the source's own /api path is not part of the result.
  EXPECT_EQ(*url, "https://rel.example.org/downloads/node/zub_blockchain_node");
  record.artifact_url = "  ";
  // A blank artifact_url counts as missing, and artifact_path is used instead.
  EXPECT_TRUE(release_latest_artifact_url("https://rel.example.org", record));
  record.artifact_url = "https://cdn.example.org/n";
  // A filled artifact_url takes precedence and must be on the source's origin. The call fails
  // rather than fall back to artifact_path, which is still set and would work.
  EXPECT_FALSE(release_latest_artifact_url("https://rel.example.org", record));
  record = {};
  EXPECT_EQ(release_latest_artifact_url("https://rel.example.org", record).error().render(),
            "release latest missing artifact_url/path");
  // The last argument only names the field in the error; a blank URL counts as missing.
  EXPECT_EQ(release_latest_required_url("https://rel.example.org", " ", "genesis_url")
                .error()
                .render(),
            "release latest missing required genesis_url");

  // The segment is returned without percent-decoding, and a path that ends in a slash has none.
  EXPECT_EQ(url_last_segment("https://h/a/zub%20node"), "zub%20node");
  EXPECT_EQ(url_last_segment("https://h/a/"), std::nullopt);
  EXPECT_EQ(url_last_segment("not a url"), std::nullopt);
  // The first word is the option, the second its value, and the third has no value after it, so
  // one value results.
  EXPECT_EQ(collect_option_values({"--host", "--host", "--host"}, "--host"),
            std::vector<std::string>{"--host"});
}

}  // namespace
}  // namespace zub::node_install
