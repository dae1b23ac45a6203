// The real binary against a node whose subnet rules pad themselves out or hide characters: a run
// of blanks (or of what shows as one: U+00A0, U+2800, U+3164) that would carry the rule's last
// words to the start of a row of their own, and what shows as nothing (U+FEFF, U+200B-200D,
// U+2060). On the screen where the user confirms they read the rules, each rule is one line with
// its padding folded to one blank and the invisible characters gone.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/text_lines.hpp"

namespace zub::test {
namespace {

constexpr std::string_view kTail = "zub_cli: upload stored OK";

TEST(PeerPadding, SubnetJoinShowsTheRulesFolded) {
  const struct {
    std::string what;
    std::string inner;  // between "no" and the tail in what the node sends
    std::string shown;  // what stands there on the card
  } cases[] = {
      {"120 blanks", std::string(120, ' '), " "},
      {"U+00A0", "\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0", " "},
      {"U+2800", "\xE2\xA0\x80\xE2\xA0\x80\xE2\xA0\x80", " "},
      {"U+3164", "\xE3\x85\xA4\xE3\x85\xA4", " "},
      {"U+FEFF U+200B", "\xEF\xBB\xBF\xE2\x80\x8B", ""},
      {"U+200C U+200D U+2060", "\xE2\x80\x8C\xE2\x80\x8D\xE2\x81\xA0", ""},
  };
  for (const auto& c : cases) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(c.what + (json ? " --json" : ""));
      const std::unique_ptr<TestServer> server = TestServer::http();
      CliSandbox box;
      ASSERT_EQ(box.run(zub_cli_binary(), {"server", "add", "local", server->base_url()}).exit_code, 0);
      const std::string rule = "no" + c.inner + std::string(kTail);
      const nlohmann::json info = {{"lifecycle", "active"},
                                   {"access_mode", "public"},
                                   {"policy", "network_wide"},
                                   {"creator", "zub1ab"},
                                   {"rules_hash", "abcdef0123456789"},
                                   {"rules", {rule}}};
      server->reply("GET", "/subnet/s1/info", 200, info.dump());
      server->reply("POST", "/subnet/join", 200, R"({"joined":true})");
      std::vector<std::string> words = {"subnet", "join", "--subnet", "s1", "--token", "t"};
      if (json) words.insert(words.begin(), "--json");
      const ProcessResult r = box.run(zub_cli_binary(), words, "abcdef01\n");
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      // With --json standard output is the node's answer, one document; the card the person
      // confirms goes to standard error.
      if (json) {
        const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
        EXPECT_FALSE(doc.is_discarded()) << r.out;
        EXPECT_EQ(r.out.find("\x1b"), std::string::npos) << r.out;
      }
      const std::string& card = json ? r.err : r.out;
      // Neither goes to a terminal here: no colour in either.
      EXPECT_EQ(r.out.find("\x1b"), std::string::npos) << testing::PrintToString(r.out);
      EXPECT_EQ(r.err.find("\x1b"), std::string::npos) << testing::PrintToString(r.err);
      const std::string line = "    1. \"no" + c.shown + std::string(kTail) + "\"";
      const std::vector<std::string> lines = lines_of(card);
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << testing::PrintToString(card);
      EXPECT_EQ(card.find(c.inner), std::string::npos) << testing::PrintToString(card);
    }
  }
}

}  // namespace
}  // namespace zub::test
