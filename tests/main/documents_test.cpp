// The fixed documents and the error report texts.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "main/errors.hpp"
#include "main/help.hpp"

namespace zub::cli {
namespace {

// Counts newlines, so a text whose last line is not ended gives one less than its number of lines.
std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The message mixes quotes, a backslash, a newline and two Cyrillic letters in UTF-8. A newline
// written unescaped would push the count from 6 to 7, so the count checks the escaping as well.
TEST(ErrorDocument, SevenLinesInKeyOrderWithEscapes) {
  std::string message = "bad \"quote\" \\ back\nslash \xd0\xbe\xd1\x88";
  std::string doc = json_error_document("STORAGE_ERROR", message);
  EXPECT_EQ(line_count(doc), 6u) << doc;  // seven lines, the last without its newline
  EXPECT_EQ(doc.substr(0, 2), "{\n");
  // A missing key gives npos, which passes on the right-hand side but fails as the left-hand side
  // of the next comparison; "schema", the last one, is covered by the exact match below.
  EXPECT_LT(doc.find("\"code\""), doc.find("\"kind\""));
  EXPECT_LT(doc.find("\"kind\""), doc.find("\"message\""));
  EXPECT_LT(doc.find("\"message\""), doc.find("\"ok\""));
  EXPECT_LT(doc.find("\"ok\""), doc.find("\"schema\""));
  EXPECT_NE(doc.find("  \"ok\": false,\n"), std::string::npos);
  EXPECT_NE(doc.find("  \"schema\": 1\n}"), std::string::npos);
  // Non-ASCII text is written unchanged.
  EXPECT_NE(doc.find("\xd0\xbe\xd1\x88"), std::string::npos);
  auto parsed = nlohmann::json::parse(doc);
  // Reading the message back shows that the escapes restore the exact input.
  EXPECT_EQ(parsed["message"], message);
  EXPECT_EQ(parsed["kind"], "zub_cli_error");
}

// The flag picks the language: true gives English, false gives Russian.
TEST(FailureLabels, BothLanguages) {
  EXPECT_EQ(failure_label_text(FailureLabel::integrity_error, true), "integrity error");
  EXPECT_EQ(failure_label_text(FailureLabel::integrity_error, false),
            "ошибка проверки подлинности");
  EXPECT_EQ(failure_label_text(FailureLabel::terminal_error, false), "ошибка терминала");
  EXPECT_EQ(failure_label_text(FailureLabel::update_error, false), "ошибка обновления");
  EXPECT_EQ(failure_label_text(FailureLabel::error, false), "ошибка");
}

// The indexes count from zero, so inserting or removing a command ahead of an entry shifts it and
// breaks these checks along with the total.
TEST(HelpDocument, FixedListOf97) {
  std::string text = help_document_text();
  ASSERT_TRUE(text.ends_with("}\n"));
  auto doc = nlohmann::json::parse(text);
  ASSERT_EQ(doc["commands"].size(), 97u);
  EXPECT_EQ(doc["commands"][2], "verify <path>");
  EXPECT_EQ(doc["commands"][44], "mining cabinet --ttl-secs <n> [--one-time] [--host <domain>]");
  EXPECT_EQ(doc["flags"], nlohmann::json({"--json", "--non-interactive", "--help", "--version"}));
  EXPECT_EQ(doc["kind"], "zub_cli_help");
  EXPECT_FALSE(doc.contains("error"));
  // Keys in ascending order.
  EXPECT_LT(text.find("\"commands\""), text.find("\"flags\""));
  // Order is tested on the raw text because nlohmann::json sorts object keys when it parses.
  EXPECT_LT(text.find("\"ok\""), text.find("\"schema\""));
}

TEST(AreaStatus, TextAndJson) {
  // The first flag is the wallet, the second the profile and the last one selects JSON. The two
  // existence flags differ in both calls, so swapping them would show.
  EXPECT_EQ(area_status_text("profile", false, true, false),
            "zub_cli profile: status\n  profile: exists\n  wallet : missing\n"
            "  mode   : zub-args machine command\n");
  auto doc = nlohmann::json::parse(area_status_text("miner", true, false, true));
  EXPECT_EQ(doc, nlohmann::json({{"area", "miner"},
                                 {"interactive_menu_available", true},
                                 {"kind", "zub_cli_area_status"},
                                 {"machine_cli", "zub-args"},
                                 {"ok", true},
                                 {"profile_exists", false},
                                 {"schema", 1},
                                 {"wallet_exists", true}}));
}

}  // namespace
}  // namespace zub::cli
