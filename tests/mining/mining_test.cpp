/*
 * Table-driven tests for the mining helpers: the reward address rule, the cabinet host and link,
 * the guard switch, micro amounts and the saved profile. A table row pairs an input with its exact
 * result or error text, and a trace or message names the row that failed. Settings read from the
 * environment are set through ScopedEnv, and the profile test works inside a SandboxDataDir, so
 * both tests control what the helpers see.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "mining/profile.hpp"
#include "mining/reward.hpp"
#include "support/env.hpp"

namespace zub::mining {
namespace {

using zub::test::SandboxDataDir;
using zub::test::ScopedEnv;

// Forty lower-case hex digits, the exact length an address needs after its prefix.
const std::string kHex40 = "0123456789abcdef0123456789abcdef01234567";

// Blanks around the address are tolerated, but the prefix and the digits are case-sensitive.
// Replacing the fortieth digit with "A" or "g" keeps the length right, so those rows fail on the
// character alone.
TEST(RewardAddress, Rule) {
  const std::pair<std::string, bool> cases[] = {
      {"zub1" + kHex40, true},
      {"  zub1" + kHex40 + "\t", true},
      {"zub1" + kHex40.substr(0, 39) + "A", false},
      {"zub1" + kHex40.substr(0, 39), false},
      {"zub1" + kHex40 + "0", false},
      {"zub2" + kHex40, false},
      {"ZUB1" + kHex40, false},
      {"zub1" + kHex40.substr(0, 39) + "g", false},
      {"", false},
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_valid_reward_address(text), valid);
  }
}

// Folds both outcomes into one string, so a table needs a single column for a host or a refusal.
std::string host_or_error(const std::optional<std::string>& explicit_host, std::string_view fallback) {
  auto host = cabinet_host(explicit_host, fallback);
  return host ? *host : "error: " + host.error().render();
}

constexpr std::string_view kNameRule =
    "a host name is labels of 1 to 63 letters, digits and hyphens (none at a label's ends) joined by "
    "dots, 253 characters at most, or an IP address";
// Refusal for text that does not split into host and port at all, as opposed to a host that breaks
// the name rule.
constexpr std::string_view kShape =
    "a cabinet host is a host name and an optional port (cabinet.example.org, "
    "https://cabinet.example.org:8443), nothing more";

TEST(CabinetHost, ChoiceAndRules) {
  {
    ScopedEnv env("ZUB_CABINET_HOST", " cabinet.example.org// ");
    EXPECT_EQ(host_or_error(std::nullopt, "http://127.0.0.1:9091"), "https://cabinet.example.org");
    // The explicit host wins, even when it is blank.
    EXPECT_EQ(host_or_error("   ", "x"), "error: --host '   ': cabinet host must not be empty");
  }
  // Unset for the rest of the test, or a value from the caller's shell would win over the fallback
  // in the check after the table.
  ScopedEnv env("ZUB_CABINET_HOST", std::nullopt);
  // Errors quote the host as it was given, slash included, but cut a very long one: of 100000
  // letters, 256 and an ellipsis remain. The label of 64 letters is one over the limit.
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:9091", "http://127.0.0.1:9091"},
      {"http://localhost:8080/", "http://localhost:8080"},
      {"http://[::1]:1", "http://[::1]:1"},
      {"http://cabinet.example.org",
       "error: --host 'http://cabinet.example.org': is refused: a public cabinet host must use https://"},
      {"https://Cabinet.Example.org", "https://Cabinet.Example.org"},
      {"https://xn--bcher-kva.example:8443", "https://xn--bcher-kva.example:8443"},
      {"10.0.0.7:8443", "https://10.0.0.7:8443"},
      // A host name and a port as the name system and the network know them; refused as given.
      {"h:", "error: --host 'h:': is refused: a port is a number from 1 to 65535"},
      {"https://h:0/", "error: --host 'https://h:0/': is refused: a port is a number from 1 to 65535"},
      {"h:99999", "error: --host 'h:99999': is refused: a port is a number from 1 to 65535"},
      {"h:+80", "error: --host 'h:+80': is refused: a port is a number from 1 to 65535"},
      {"-h", "error: --host '-h': is refused: " + std::string(kNameRule)},
      {"h-.example.org", "error: --host 'h-.example.org': is refused: " + std::string(kNameRule)},
      {"a..b", "error: --host 'a..b': is refused: " + std::string(kNameRule)},
      {std::string(64, 'l') + ".org", "error: --host '" + std::string(64, 'l') + ".org': is refused: " + std::string(kNameRule)},
      {std::string(100000, 'l'), "error: --host '" + std::string(256, 'l') + "\u2026': is refused: " + std::string(kNameRule)},
      {"1.2.3.256", "error: --host '1.2.3.256': is refused: " + std::string(kNameRule)},
      {"[::1", "error: --host '[::1': is refused: " + std::string(kShape)},
      {"[::1]x", "error: --host '[::1]x': is refused: " + std::string(kShape)},
  };
  for (const auto& [given, expected] : cases) {
    SCOPED_TRACE(given);
    EXPECT_EQ(host_or_error(given, "unused"), expected);
  }
  EXPECT_EQ(host_or_error(std::nullopt, "http://127.0.0.1:9091/"), "http://127.0.0.1:9091");
  EXPECT_FALSE(cabinet_host("https://exa mple.org", "unused"));
}

// The route id is trimmed and percent-encoded into the path, so " r/1 " becomes r%2F1 and adds no
// path segment. The token and nonce follow the #, a part browsers do not send to the server.
TEST(CabinetLink, EncodesAndRequiresMembers) {
  auto link = cabinet_link("https://c.example.org/",
                           {{"route_id", " r/1 "}, {"mining_token", "abc-XYZ_0.~"}, {"nonce", "n&1#"}});
  ASSERT_TRUE(link) << link.error().render();
  EXPECT_EQ(*link, "https://c.example.org/c/r%2F1#k=abc-XYZ_0.~&n=n%261%23");

  // A member of the wrong type, an empty one and a blank one all count as missing. A reply that is
  // no object reports route_id, the first member checked.
  const std::pair<nlohmann::json, std::string> bad[] = {
      {{{"mining_token", "t"}, {"nonce", "n"}}, "node response missing route_id"},
      {{{"route_id", "r"}, {"mining_token", 5}, {"nonce", "n"}}, "node response missing mining_token"},
      {{{"route_id", "r"}, {"mining_token", "t"}, {"nonce", ""}}, "node response missing nonce"},
      {{{"route_id", "r"}, {"mining_token", "t"}, {"nonce", "  "}}, "node response missing nonce"},
      {nlohmann::json::array(), "node response missing route_id"},
  };
  for (const auto& [reply, message] : bad) {
    SCOPED_TRACE(reply.dump());
    auto result = cabinet_link("https://h", reply);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().render(), message);
  }
}

// Case and surrounding blanks are ignored. Other values, among them "2" and the empty string,
// leave the guard off.
TEST(GuardMode, Switch) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {" TRUE ", true}, {"1", true}, {"on", true}, {"Yes", true},
      {"2", false},     {"", false}, {std::nullopt, false},
  };
  for (const auto& [value, guard] : cases) {
    ScopedEnv env("ZUB_USE_GUARD", value);
    EXPECT_EQ(use_guard_mode(), guard) << value.value_or("<unset>");
  }
}

TEST(MicroAmounts, FormatAndParse) {
  // One unit is 100000000 micro units, so 150000000 gives 1.5. Trailing zeros are dropped, and the
  // point too when no fraction is left.
  EXPECT_EQ(format_micro_zub(150000000), "1.5");
  EXPECT_EQ(format_micro_zub(5), "0.00000005");
  EXPECT_EQ(format_micro_zub(100000000), "1");
  EXPECT_EQ(format_micro_zub(0), "0");
  const unsigned __int128 max = ~static_cast<unsigned __int128>(0);
  EXPECT_EQ(format_micro_zub(max), "3402823669209384634633746074317.68211455");

  EXPECT_EQ(json_micro_amount("+250000000"), std::optional<unsigned __int128>(250000000));
  EXPECT_EQ(json_micro_amount("340282366920938463463374607431768211455"), max);
  // One above the 128-bit maximum: the parser must give no value rather than wrap to 0.
  EXPECT_FALSE(json_micro_amount("340282366920938463463374607431768211456"));
  EXPECT_FALSE(json_micro_amount("1.5"));
  EXPECT_FALSE(json_micro_amount("+"));
  EXPECT_FALSE(json_micro_amount(-1));
  // A JSON float is refused even when its value is whole; the integer 7 below is accepted.
  EXPECT_FALSE(json_micro_amount(1.0));
  EXPECT_EQ(json_micro_amount(7), std::optional<unsigned __int128>(7));
}

// A file that cannot be opened reads as an empty string, so it shows up as a content mismatch.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MiningProfileFile, SaveAndLoad) {
  SandboxDataDir sandbox;
  const auto path = sandbox.data_dir() / "mining_profile.json";
  MiningProfile profile;
  profile.node_url = "https://node.example.org";
  profile.reward_address = "zub1" + kHex40;
  profile.mode = MiningMode::Server;
  ASSERT_TRUE(save_mining_profile(profile));
  // Pins the member order, the two-space indent and the lack of a final newline. The admin_url and
  // the empty key path are the profile's defaults, since the test sets only the other three
  // members.
  EXPECT_EQ(read_file(path),
            "{\n  \"node_url\": \"https://node.example.org\",\n"
            "  \"admin_url\": \"http://127.0.0.1:9092\",\n  \"cli_auth_key_path\": \"\",\n"
            "  \"reward_address\": \"zub1" + kHex40 + "\",\n  \"mode\": \"Server\"\n}");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const MiningProfile loaded = load_mining_profile();
  EXPECT_EQ(loaded.node_url, "https://node.example.org");
  EXPECT_EQ(loaded.mode, MiningMode::Server);

  // A damaged profile loads as the defaults (a lower-case mode, a missing member).
  for (const std::string text :
       {R"({"node_url":"x","admin_url":"y","cli_auth_key_path":"","reward_address":"","mode":"server"})",
        R"({"node_url":"x","admin_url":"y","cli_auth_key_path":"","mode":"Server"})"}) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the load.
    std::ofstream(path) << text;
    const MiningProfile fallback = load_mining_profile();
    // The defaults replace the whole profile: the readable node_url "x" is dropped along with the
    // bad member.
    EXPECT_EQ(fallback.node_url, "http://127.0.0.1:9091") << text;
    EXPECT_EQ(fallback.mode, MiningMode::Local) << text;
  }

  // The target is never written through a symbolic link.
  std::filesystem::remove(path);
  // The link dangles, so a save that followed it would create elsewhere.json, which the last check
  // looks for.
  std::filesystem::create_symlink(sandbox.data_dir() / "elsewhere.json", path);
  EXPECT_FALSE(save_mining_profile(profile));
  EXPECT_FALSE(std::filesystem::exists(sandbox.data_dir() / "elsewhere.json"));
}

}  // namespace
}  // namespace zub::mining
