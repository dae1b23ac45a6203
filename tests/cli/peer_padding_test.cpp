// The real binary against a node whose subnet rules pad themselves out or hide characters: a run
// of blanks (or of what shows as one: U+00A0, U+2800, U+3164) that would carry the rule's last
// words to the start of a row of their own, and what shows as nothing (U+FEFF, U+200B-200D,
// U+2060, and every other format or default-ignorable character). On the screen where the user
// confirms they read the rules, each rule is one line with its padding folded to one blank and the
// invisible characters gone; in the --json document they stand as \u escapes.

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
    std::string inner;    // between "no" and the tail in what the node sends
    std::string shown;    // what stands there on the card
    std::string escaped;  // what stands there in the --json document
  } cases[] = {
      {"120 blanks", std::string(120, ' '), " ", std::string(120, ' ')},
      {"U+00A0", "\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0", " ", "\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0"},
      {"U+2800", "\xE2\xA0\x80\xE2\xA0\x80\xE2\xA0\x80", " ", "\xE2\xA0\x80\xE2\xA0\x80\xE2\xA0\x80"},
      {"U+3164", "\xE3\x85\xA4\xE3\x85\xA4", " ", R"(\u3164\u3164)"},
      {"U+FEFF U+200B", "\xEF\xBB\xBF\xE2\x80\x8B", "", R"(\ufeff\u200b)"},
      {"U+200C U+200D U+2060", "\xE2\x80\x8C\xE2\x80\x8D\xE2\x81\xA0", "", R"(\u200c\u200d\u2060)"},
      // The rest of what draws nothing: the invisible operators, the deprecated format controls,
      // the annotation marks, the tags, the grapheme joiner, the soft hyphen, the variation and
      // Mongolian selectors.
      {"U+2061-2064", "\xE2\x81\xA1\xE2\x81\xA2\xE2\x81\xA3\xE2\x81\xA4", "", R"(\u2061\u2062\u2063\u2064)"},
      {"U+206A-206F", "\xE2\x81\xAA\xE2\x81\xAB\xE2\x81\xAC\xE2\x81\xAD\xE2\x81\xAE\xE2\x81\xAF", "",
       R"(\u206a\u206b\u206c\u206d\u206e\u206f)"},
      {"U+FFF9-FFFB", "\xEF\xBF\xB9\xEF\xBF\xBA\xEF\xBF\xBB", "", R"(\ufff9\ufffa\ufffb)"},
      {"U+E0001 U+E0041 U+E007F", "\xF3\xA0\x80\x81\xF3\xA0\x81\x81\xF3\xA0\x81\xBF", "",
       R"(\udb40\udc01\udb40\udc41\udb40\udc7f)"},
      {"U+034F U+00AD", "\xCD\x8F\xC2\xAD", "", R"(\u034f\u00ad)"},
      {"U+FE0F U+E0100", "\xEF\xB8\x8F\xF3\xA0\x84\x80", "", R"(\ufe0f\udb40\udd00)"},
      {"U+180B U+180E", "\xE1\xA0\x8B\xE1\xA0\x8E", "", R"(\u180b\u180e)"},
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
      // The node's answer carries the rule too: with --json it is the document on standard output.
      server->reply("POST", "/subnet/join", 200, nlohmann::json{{"joined", true}, {"note", rule}}.dump());
      std::vector<std::string> words = {"subnet", "join", "--subnet", "s1", "--token", "t"};
      if (json) words.insert(words.begin(), "--json");
      const ProcessResult r = box.run(zub_cli_binary(), words, "abcdef01\n");
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      // The card the person confirms, then the node's answer as a document: standard output is
      // a pipe here, so it holds the document alone, the card and the question going to
      // standard error, with --json or without.
      constexpr std::string_view kQuestion = "to confirm you've read the rules: ";
      const std::string card = r.err.substr(0, r.err.find(kQuestion));
      const std::string& document = r.out;
      const nlohmann::json doc = nlohmann::json::parse(document, nullptr, false);
      ASSERT_FALSE(doc.is_discarded()) << testing::PrintToString(r.out);
      // What draws nothing stands in the document as escapes, and reads back to the node's text.
      EXPECT_NE(document.find("\"no" + c.escaped + std::string(kTail) + "\""), std::string::npos)
          << testing::PrintToString(document);
      if (c.escaped != c.inner) {
        EXPECT_EQ(document.find(c.inner), std::string::npos) << testing::PrintToString(document);
      }
      EXPECT_EQ(doc.value("note", ""), rule);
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
