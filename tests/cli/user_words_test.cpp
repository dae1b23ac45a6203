// The real binary shows the user's own paths and words, whatever they hold, without handing the
// terminal a control: a folder the user named with an escape sequence, a bell, a C1 control, a
// line separator, a direction override or mark is printed through the control filter in text and
// escaped in --json, where the path reads back to the exact bytes typed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/text_lines.hpp"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// What a name may hold that a terminal takes as a command, a line's end or a turn of direction:
// ESC [2J (clear the screen), BEL, U+2028, U+009B (the one-byte CSI), U+202E, U+200F.
const std::string kHostile = "\x1b[2J\a\xe2\x80\xa8\xc2\x9b\xe2\x80\xae\xe2\x80\x8f";
// The same as the control filter leaves it.
const std::string kShown = "[2J";
const std::vector<std::string> kRaw = {"\x1b", "\a", "\xe2\x80\xa8", "\xc2\x9b", "\xe2\x80\xae", "\xe2\x80\x8f"};

TEST(UserWords, APathOrWordOfTheUsersReachesNoTerminalAsAControl) {
  CliSandbox box;
  const fs::path root = fs::canonical(box.root());
  const fs::path dir = root / ("e" + kHostile + "z");
  fs::create_directories(dir);
  write_file(dir / "f.bin", std::string(2048, 'x'));
  write_file(dir / "a", "artifact");
  // SHA-256 of "artifact".
  write_file(dir / "a.sha256", "c7c5c1d70c5dec4416ab6158afd0b223ef40c29b1dc1f97ed9428b94d4cadb1c\n");
  const std::string shown_dir = (root / ("e" + kShown + "z")).string();
  const std::string typed_word = "tr" + kHostile + "ans";

  const struct {
    std::string name;
    std::vector<std::string> args;
    int exit_code;
    bool on_stderr;
    std::string shown;    // a line of text that must be there, or with --json the path read back
    bool json = false;
  } cases[] = {
      {"transfer send Path", {"transfer", "send", (dir / "f.bin").string()}, 0, false,
       "Path:     " + shown_dir + "/f.bin"},
      {"verify", {"verify", (dir / "a").string()}, 0, false, "  path: " + shown_dir + "/a"},
      {"--json verify", {"--json", "verify", (dir / "a").string()}, 0, false, (dir / "a").string(), true},
      {"usage error", {typed_word}, 2, true, "error: unrecognized subcommand 'tr" + kShown + "ans'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = box.run(zub_cli_binary(), c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    for (const std::string* stream : {&r.out, &r.err})
      for (const std::string& raw : kRaw) EXPECT_EQ(stream->find(raw), std::string::npos) << testing::PrintToString(*stream);
    const std::string& shown = c.on_stderr ? r.err : r.out;
    if (c.json) {
      const nlohmann::json doc = nlohmann::json::parse(shown, nullptr, false);
      ASSERT_TRUE(doc.is_object()) << shown;
      EXPECT_EQ(doc.value("path", std::string()), c.shown);
    } else {
      const std::vector<std::string> lines = lines_of(shown);
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.shown), lines.end()) << testing::PrintToString(shown);
    }
  }
}

// A server's alias and URL are stored as typed and shown again: `server add` refuses a control in
// them, and `server list` shows a hand-edited servers.json escaped, never raw.
TEST(UserWords, AServerIsStoredWithoutAControlAndShownEscaped) {
  CliSandbox box;
  const ProcessResult added = box.run(zub_cli_binary(), {"server", "add", "a", "http://127.0.0.1:18300/\x1b[2J"});
  EXPECT_EQ(added.exit_code, 1);
  EXPECT_EQ(added.out, "");
  EXPECT_EQ(added.err,
            "zub_cli SERVER_ERROR: invalid server URL 'http://127.0.0.1:18300/\\u{1b}[2J': it holds a blank or "
            "a control character\n");
  EXPECT_FALSE(fs::exists(box.data_dir() / "servers.json"));

  fs::create_directories(box.data_dir());
  write_file(box.data_dir() / "servers.json",
             R"({"active_alias":"b\u001b]0;T\u0007","servers":[)"
             R"({"alias":"b\u001b]0;T\u0007","url":"http://127.0.0.1:1/\u001b[2J\rFORGED","added_at":1},)"
             R"({"alias":"plain","url":"https://a.example.com\u2028\u202e\u009b2J","added_at":2}]})");
  const ProcessResult listed = box.run(zub_cli_binary(), {"server", "list"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "ZUB servers:\n"
            "* 'b\\u{1b}]0;T\\u{7}' 'http://127.0.0.1:1/\\u{1b}[2J\\rFORGED'           token:no\n"
            "  plain            'https://a.example.com\\u{2028}\\u{202e}\\u{9b}2J'  token:no\n");
  for (const std::string& raw : kRaw) EXPECT_EQ(listed.out.find(raw), std::string::npos);
  EXPECT_EQ(listed.out.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace zub::test
